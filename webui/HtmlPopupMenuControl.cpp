#include "webui/HtmlPopupMenuControl.h"

#include "engine/ScriptValueConversion.h"
#include "engine/WebCore.h"
#include "webui/EngineListener.h"
#include "webui/HtmlDataUrl.h"
#include "webui/MouseButtons.h"
#include "webui/NX_CustomSurface.h"
#include "webui/PageTexts.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t kMostRowsShown = 15;

int32_t NextId()
{
    static int32_t last = 0;
    last = last == INT32_MAX ? 1 : last + 1;
    return last;
}

String Decimal(int64_t number) { return String(std::to_string(number).c_str()); }

// A double as a text stream writes it by default: six significant digits, no trailing zeros.
String DefaultDouble(double number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", number);
    return String(text);
}

// Labels are page text: escaped, they can neither end the element nor add attributes.
String EscapedHtml(const String& text)
{
    return text.Replace(u"&", u"&amp;", false)
        .Replace(u"<", u"&lt;", false)
        .Replace(u">", u"&gt;", false)
        .Replace(u"\"", u"&quot;", false)
        .Replace(u"'", u"&#39;", false);
}

// The height of one row; a menu that gives none gets one from its font size.
int32_t RowHeight(const Engine::WebPopupMenuInfo& menu)
{
    if (menu.itemHeight > 0) {
        return menu.itemHeight;
    }
    return static_cast<int32_t>(std::clamp(std::lround(menu.itemFontSize * 1.25), 1L, 1000L));
}

Engine::WebPopupMenuInfo Fitted(Engine::WebPopupMenuInfo menu, int32_t roomWidth, int32_t roomHeight)
{
    Engine::Rect& bounds = menu.bounds;
    const auto rows = static_cast<int32_t>(std::min(menu.items.size(), kMostRowsShown));
    // One row more than the entries shown.
    bounds.height = RowHeight(menu) * (rows + 1);
    bounds.width = std::min(bounds.width, roomWidth);
    bounds.x = std::max(bounds.x, 0);
    if (bounds.x + bounds.width > roomWidth) {
        bounds.x = roomWidth - bounds.width;
    }
    bounds.height = std::min(bounds.height, roomHeight);
    bounds.y = std::max(bounds.y, 0);
    if (bounds.y + bounds.height > roomHeight) {
        bounds.y = roomHeight - bounds.height;
    }
    return menu;
}

String Template(std::string_view text) { return PageTexts::ToString(text); }

String OptionsText(const Engine::WebPopupMenuInfo& menu)
{
    static const String option = Template(PageTexts::popupMenuOption);
    static const String group = Template(PageTexts::popupMenuGroup);
    static const String groupEnd = Template(PageTexts::popupMenuGroupEnd);
    String options;
    bool inGroup = false;
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        const Engine::WebMenuItem& item = menu.items[i];
        String text;
        if (item.type == Engine::WebMenuItem::Type::Group) {
            if (inGroup) {
                options += groupEnd;
            }
            text = group;
            inGroup = true;
        } else if (item.type == Engine::WebMenuItem::Type::Option) {
            text = inGroup ? String(u"  ") + option : option;
        }
        text = text.Replace(u"{OPTION_SELECTED}", int64_t(i) == menu.selectedItem ? u" selected " : u" ", false)
                   .Replace(u"{OPTION_VALUE}", Decimal(int64_t(i)).CStr(), false)
                   .Replace(u"{OPTION_DISABLED}", item.enabled ? u" " : u" disabled ", false)
                   .Replace(u"{OPTION_HEIGHT}", Decimal(RowHeight(menu)).CStr(), false)
                   .Replace(u"{OPTION_RTL}", item.rightToLeft ? u"rtl" : u"ltr", false)
                   .Replace(u"{OPTION_LABEL}", EscapedHtml(Engine::WebStringToString(item.label)).CStr(), false);
        options += text;
    }
    if (inGroup) {
        options += groupEnd;
    }
    return options;
}

} // namespace

HtmlPopupMenuControl::HtmlPopupMenuControl() : id_(NextId()) {}

HtmlPopupMenuControl::~HtmlPopupMenuControl()
{
    if (!popupView_) {
        return;
    }
    if (auto* listener = dynamic_cast<WebBrowsersManagerEngine::EngineListener*>(popupView_->GetJSMethodHandler())) {
        listener->DetachFromWebView(popupView_);
    }
    popupView_->SetLoadListener(nullptr);
    popupView_->Destroy();
}

String HtmlPopupMenuControl::BuildPage(const Engine::WebPopupMenuInfo& menu)
{
    static const String page = Template(PageTexts::popupMenuPage);
    static const String script = Template(PageTexts::popupMenuScript);
    // The options enter last, so that no label is searched for placeholders.
    return page.Replace(u"{POPUP_JAVASCRIPT}", script.CStr(), false)
        .Replace(u"{POPUP_LISTBOXSIZE}", Decimal(menu.bounds.height / RowHeight(menu)).CStr(), false)
        .Replace(u"{POPUP_TEXT_ALIGN}", menu.rightAligned ? u"right" : u"left", false)
        .Replace(u"{POPUP_FONT_SIZE}", DefaultDouble(menu.itemFontSize).CStr(), false)
        .Replace(u"{POPUP_WIDTH}", Decimal(menu.bounds.width).CStr(), false)
        .Replace(u"{POPUP_HEIGHT}", Decimal(menu.bounds.height).CStr(), false)
        .Replace(u"{POPUP_OPTIONS}", OptionsText(menu).CStr(), false);
}

void HtmlPopupMenuControl::Show(Engine::WebView* parentView, const Engine::WebPopupMenuInfo& menu)
{
    const auto* surface = dynamic_cast<const NX_CustomSurface*>(parentView->GetSurface());
    parentView_ = parentView;
    menu_ = Fitted(menu, surface ? surface->Width() : INT32_MAX / 2, surface ? surface->Height() : INT32_MAX / 2);
    address_ = HtmlDataUrl(BuildPage(menu_));
    MakeView();
}

void HtmlPopupMenuControl::Update()
{
    if (!popupView_ && !address_.IsEmpty()) {
        MakeView();
    }
}

void HtmlPopupMenuControl::MakeView()
{
    Engine::WebCore* core = Engine::WebCore::Instance();
    popupView_ = core ? core->CreateWebView(menu_.bounds.width, menu_.bounds.height) : nullptr;
    if (!popupView_) {
        if (!core || !core->StartsBrowser()) {
            address_ = String();
        }
        return;
    }
    popupView_->SetTransparent(true);
    popupView_->SetZoom(100);
    if (auto* listener = dynamic_cast<WebBrowsersManagerEngine::EngineListener*>(parentView_->GetJSMethodHandler())) {
        const Engine::JSValue object = listener->AttachToWebView(popupView_, true);
        if (object.IsObject()) {
            nativeInterface_ = object.ToObject();
            nativeInterface_.SetProperty(u"popupMenuControl", id_);
        }
    }
    popupView_->SetLoadListener(this);
    popupView_->LoadURL(Engine::WebURL(Engine::StringToWebString(std::exchange(address_, String()))));
}

void HtmlPopupMenuControl::OnFinishLoadingFrame(Engine::WebView* caller, int64_t, bool isMainFrame,
                                                const Engine::WebURL& url)
{
    // The end of the blank page the view started with is not the end of the menu's page.
    if (!isMainFrame || url != caller->GetURL()) {
        return;
    }
    loaded_ = true;
    const Engine::Rect& bounds = menu_.bounds;
    rect_.Set(bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height);
}

void HtmlPopupMenuControl::Render(uint8_t* destination, int32_t width, int32_t height, int32_t offsetX,
                                  int32_t offsetY)
{
    const auto* surface = popupView_ ? dynamic_cast<const NX_CustomSurface*>(popupView_->GetSurface()) : nullptr;
    if (!loaded_ || !surface) {
        return;
    }
    IntRect target = rect_;
    target.Offset(offsetX, offsetY);
    target.ClipTo(0, 0, width, height);
    CopyPixelRect(destination, target, width, height, surface->Pixels(), IntRect(0, 0, target.Width(), target.Height()),
                  surface->Width(), surface->Height(), false);
}

void HtmlPopupMenuControl::InjectMouseMove(int32_t x, int32_t y)
{
    if (popupView_) {
        popupView_->InjectMouseMove(x - menu_.bounds.x, y - menu_.bounds.y);
    }
}

void HtmlPopupMenuControl::InjectMouseButton(int32_t button, bool pressed)
{
    if (popupView_) {
        popupView_->Focus();
        NexluminaBootStrapper::InjectMouseButton(*popupView_, button, pressed);
    }
}

void HtmlPopupMenuControl::InjectMouseWheel(int32_t delta)
{
    if (popupView_) {
        popupView_->Focus();
        popupView_->InjectMouseWheel(delta, 0);
    }
}

void HtmlPopupMenuControl::InjectKeyboardEvent(const Engine::WebKeyboardEvent& event)
{
    if (popupView_) {
        popupView_->Focus();
        popupView_->InjectKeyboardEvent(event);
    }
}

} // namespace NexluminaBootStrapper
