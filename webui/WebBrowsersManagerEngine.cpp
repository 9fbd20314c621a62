/*
 * Carries out view operations on the web engine, for views addressed by index. An index leads
 * either to an entry in views_ with a live web view, or to one in unmadeViews_ that records what
 * was asked while the engine can't make it; Make turns the second into the first and replays the
 * record. Engine notices arrive with a web view pointer, which is looked up in views_ to get the
 * index that the base class works with. Update drives the frame: queued page calls, failed loads,
 * the engine, waiting views, popups, then sizes. Popup menus are kept by parent web view and must
 * end before that parent does.
 */
#include "webui/WebBrowsersManagerEngine.h"

#include "base/DebugLog.h"
#include "base/HideQueryValues.h"
#include "base/LoggedPageText.h"
#include "base/TextConversion.h"
#include "engine/DocumentOrigin.h"
#include "engine/ScriptValueConversion.h"
#include "platform/SystemBrowser.h"
#include "webui/EngineListener.h"
#include "webui/HtmlDataUrl.h"
#include "webui/HtmlPopupMenuControl.h"
#include "webui/NX_CustomSurface.h"
#include "webui/WebBrowser.h"

#include <algorithm>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// Made with the first core and kept to the end of the process: surfaces of views may outlive a
// manager inside the core.
NX_CustomSurfaceFactory& ProcessSurfaceFactory()
{
    // A pointer that is not deleted, so no static destructor takes the factory away at exit.
    static NX_CustomSurfaceFactory* const factory = new NX_CustomSurfaceFactory;
    return *factory;
}

// The process's core, made with the first manager or before it.
Engine::WebCore& ProcessCore()
{
    // The configuration and the surface factory are set just when the core is made here; a core
    // that exists already is returned as it is.
    if (Engine::WebCore::Instance() == nullptr) {
        Engine::WebConfig config;
        config.logLevel = Engine::LogLevel::Verbose;
        Engine::WebCore::Initialize(config)->SetSurfaceFactory(&ProcessSurfaceFactory());
    }
    return *Engine::WebCore::Instance();
}

NativeCallSource SourceOf(const Engine::CallingDocument& document)
{
    // The values are passed by position, so their order has to match NativeCallSource: frame,
    // main-frame flag, origin, document id.
    return {document.frameId, document.isMainFrame, Engine::WebStringToString(document.origin), document.documentId};
}

} // namespace

std::unique_ptr<WebBrowsersManager> WebBrowsersManagerEngine::Create()
{
    return std::make_unique<WebBrowsersManagerEngine>();
}

// Needs no manager: ProcessCore makes the core when there is none, and a manager constructed later
// finds it and uses the same one.
void WebBrowsersManagerEngine::PrepareEngine()
{
    ProcessCore().Prepare();
}

WebBrowsersManagerEngine::WebBrowsersManagerEngine()
    : unmadeRefusals_("WebBrowsersManagerEngine: further calls for views that could not be made were refused")
{
    // Called for its effect. Make and Update dereference WebCore::Instance() without a check, so
    // the core has to exist before either runs.
    ProcessCore();
    listener_ = std::make_unique<EngineListener>(*this);
    fileChooser_ = std::make_unique<FileChooser>(*this);
}

WebBrowsersManagerEngine::~WebBrowsersManagerEngine()
{
    // The helpers are released by hand, so that they end before the core is shut down below and
    // not afterwards with the other members.
    fileChooser_.reset();
    // Popup menus end their own views, which needs the listener and the core.
    popups_.clear();
    listener_.reset();
    if (Engine::WebCore::Instance() != nullptr) {
        Engine::WebCore::Shutdown();
    }
}

UnmadeView* WebBrowsersManagerEngine::FindUnmade(int32_t view)
{
    // The cast back is sound because this overload runs on a manager that is not const, so the map
    // entry it finds is not const either.
    return const_cast<UnmadeView*>(std::as_const(*this).FindUnmade(view));
}

// Entries that still wait for the browser don't count. With view 3 waiting and view 5 refused the
// answer is true because of 5; with view 3 alone it is false.
bool WebBrowsersManagerEngine::HasUnmadeViews() const
{
    return std::any_of(unmadeViews_.begin(), unmadeViews_.end(),
                       [](const auto& unmade) { return !unmade.second.waiting; });
}

const UnmadeView* WebBrowsersManagerEngine::FindUnmade(int32_t view) const
{
    const auto found = unmadeViews_.find(view);
    return found == unmadeViews_.end() ? nullptr : &found->second;
}

// False for a waiting view, just as for a made or an unknown one.
bool WebBrowsersManagerEngine::IsUnmadeView(int32_t view) const
{
    const UnmadeView* unmade = FindUnmade(view);
    return unmade && !unmade->waiting;
}

// Tells whether the view is in unmadeViews_, waiting or refused, and logs the operation when it
// is. The message goes through unmadeRefusals_, which Update flushes, because a caller may repeat
// the operation frame after frame.
bool WebBrowsersManagerEngine::RefusedAsUnmade(const char* operation, int32_t view)
{
    const UnmadeView* unmade = FindUnmade(view);
    if (!unmade) {
        return false;
    }
    unmadeRefusals_.Write(std::string("WebBrowsersManagerEngine::") + operation + " refused: view " +
                          std::to_string(view) + (unmade->waiting ? " waits for the browser" : " could not be made"));
    return true;
}

// For operations that found no entry in views_. An unmade view is reported as such by
// RefusedAsUnmade; the message about a missing entry is left for an index that neither container
// knows.
void WebBrowsersManagerEngine::LogMissingView(const char* operation, int32_t view)
{
    if (!RefusedAsUnmade(operation, view)) {
        DebugLog("WebBrowsersManagerEngine::%s called for a non-existing ViewData entry!", operation);
    }
}

// The pointer leads into the vector: Make's push_back and DestroyView's erase can invalidate it,
// so it must not be kept across a call that may make or destroy views.
ViewData* WebBrowsersManagerEngine::FindView(int32_t view)
{
    const auto found =
        std::find_if(views_.begin(), views_.end(), [view](const ViewData& data) { return data.viewIndex == view; });
    return found == views_.end() ? nullptr : &*found;
}

const ViewData* WebBrowsersManagerEngine::FindView(int32_t view) const
{
    // Constness is cast away to share one search; the other overload changes nothing itself, and
    // the result is handed out as const again.
    return const_cast<WebBrowsersManagerEngine*>(this)->FindView(view);
}

// Null for a web view that is not in views_, such as a popup menu's own page, or a view that Make
// is still setting up.
ViewData* WebBrowsersManagerEngine::FindViewByWebView(const Engine::WebView* webView)
{
    const auto found = std::find_if(views_.begin(), views_.end(),
                                    [webView](const ViewData& data) { return data.webView == webView; });
    return found == views_.end() ? nullptr : &*found;
}

// Gives the index and not the entry, so the result stays usable when a notice handler makes or
// destroys views.
std::optional<int32_t> WebBrowsersManagerEngine::FindViewIndexByWebView(const Engine::WebView* webView) const
{
    const ViewData* data = const_cast<WebBrowsersManagerEngine*>(this)->FindViewByWebView(webView);
    return data ? std::optional<int32_t>(data->viewIndex) : std::nullopt;
}

WebBrowsersManagerEngine::PixelRect WebBrowsersManagerEngine::ViewPixels(const ViewData& data) const
{
    // The height comes first because a negative width takes it over. In a window of 1280 by 720, a
    // width of -1 and a height of 0.5 give 360 by 360 pixels; a width of 0.5 gives 640 by 360.
    // Nothing is stored, so a change of the window's size shows in the next call.
    const int32_t height = FractionToPixelsY(data.height);
    const int32_t width = data.width >= 0 ? FractionToPixelsX(data.width) : height;
    return {FractionToPixelsX(data.x), FractionToPixelsY(data.y), width, height};
}

void WebBrowsersManagerEngine::ConstructView(int32_t view, float x, float y, float width, float height,
                                             bool transparent)
{
    if (FindView(view)) {
        DebugLog("WebBrowsersManagerEngine::ConstructView called for an already constructed ViewData!");
        return;
    }
    // A view asked for again keeps what was asked of it before.
    const UnmadeView* known = FindUnmade(view);
    // One attempt per frame: KeepUnmade notes the frame of the last failed attempt, and a repeat
    // in that frame returns before the engine is asked again. Update raises the count, which opens
    // the next attempt.
    if (known && known->refusedFrame == updates_) {
        return;
    }
    DebugLog("WebBrowsersManagerEngine::ConstructView--------------ViewIndex : (%d)", view);
    // A copy, since Make erases or overwrites the map entry that known points to. The recorded
    // address, trusted origin and shown state carry over; place, size and transparency are
    // replaced by the new arguments.
    UnmadeView asked = known ? *known : UnmadeView{};
    asked.data.viewIndex = view;
    asked.data.x = x;
    asked.data.y = y;
    asked.data.width = width;
    asked.data.height = height;
    asked.transparent = transparent;
    Make(std::move(asked), "ConstructView");
}

// Asks the engine for the web view and returns whether it was made. The record is taken by value
// because MakeWaitingViews passes the map's own entry, which is erased on success.
bool WebBrowsersManagerEngine::Make(UnmadeView asked, const char* operation)
{
    const int32_t view = asked.data.viewIndex;
    const PixelRect pixels = ViewPixels(asked.data);
    Engine::WebCore& core = *Engine::WebCore::Instance();
    Engine::WebView* webView = core.CreateWebView(pixels.width, pixels.height);
    if (webView == nullptr) {
        // No web view while the engine is still starting its browser means the view waits;
        // otherwise it counts as refused.
        KeepUnmade(std::move(asked), core.StartsBrowser(), operation);
        return false;
    }
    // Must precede the replay below: SetViewTrustedOrigin, AddToView and LoadURLIntoView look in
    // unmadeViews_ first, and with the entry still there they would merely record the request
    // again.
    unmadeViews_.erase(view);
    webView->SetTransparent(asked.transparent);
    webView->SetZoom(100);
    // Out of the frame until shown, and hidden views cost no rendering.
    webView->PauseRendering();
    listener_->AttachToWebView(webView, false);
    ViewData data = asked.data;
    data.webView = webView;
    // Shown below, as it was asked.
    data.shown = false;
    // Entered before the replay, whose calls find the web view through FindView.
    views_.push_back(data);
    // What was asked of the view before it was made.
    if (asked.trustedOrigin) {
        // Set ahead of the load, so that the origin is in place before the page starts.
        SetViewTrustedOrigin(view, *asked.trustedOrigin);
    }
    if (asked.data.shown) {
        AddToView(view);
    }
    if (asked.load) {
        LoadURLIntoView(view, *asked.load);
    }
    return true;
}

void WebBrowsersManagerEngine::KeepUnmade(UnmadeView asked, bool waiting, const char* operation)
{
    const int32_t view = asked.data.viewIndex;
    // Logged on the change to refused, from new or from waiting. A view that was refused before
    // and is refused again adds no line.
    if (!waiting && !IsUnmadeView(view)) {
        // Every later operation on the view is refused; a page loaded into it fails.
        DebugLog("WebBrowsersManagerEngine::%s: the engine made no web view for view %d", operation, view);
    }
    // The failure is reported once: the address is dropped with it, so a later successful attempt
    // doesn't load the page by itself. Called from MakeWaitingViews, this comes after the frame's
    // failed loads were handed out, so the notice goes out in the next Update.
    if (!waiting && asked.load) {
        failedLoads_.push_back(view);
        asked.load.reset();
    }
    asked.waiting = waiting;
    asked.refusedFrame = updates_;
    unmadeViews_[view] = std::move(asked);
}

void WebBrowsersManagerEngine::MakeWaitingViews()
{
    // The indices are gathered first because Make and KeepUnmade change unmadeViews_, which must
    // not happen while it is being walked.
    std::vector<int32_t> waiting;
    for (const auto& [view, unmade] : unmadeViews_) {
        if (unmade.waiting) {
            waiting.push_back(view);
        }
    }
    // One start of the browser serves them all: once one is made on it, so are the others. Once
    // the engine has stopped starting it without making one, none is asked for again until a
    // browser does so.
    bool made = false;
    for (const int32_t view : waiting) {
        // Looked up again, since making an earlier view may have led to this one being destroyed
        // or changed.
        const UnmadeView* unmade = FindUnmade(view);
        if (!unmade || !unmade->waiting) {
            continue;
        }
        if (made || Engine::WebCore::Instance()->StartsBrowser()) {
            // Make stands on the left so that it runs for each view; with made first, the short
            // circuit would skip it after the first success. With views 4 and 7 waiting and 4
            // made, 7 is tried even if StartsBrowser has turned false.
            made = Make(*unmade, "Update") || made;
        } else {
            // Turns the waiting view into a refused one, which also reports its recorded page as
            // failed.
            KeepUnmade(*unmade, false, "Update");
        }
    }
}

void WebBrowsersManagerEngine::DestroyView(int32_t view)
{
    DebugLog("WebBrowsersManagerEngine::DestroyView--------------ViewIndex : (%d)", view);
    // An unmade view has no web view, listener or popups, so removing its record is all there is
    // to do.
    if (unmadeViews_.erase(view) != 0) {
        return;
    }
    ViewData* data = FindView(view);
    if (!data) {
        LogMissingView("DestroyView", view);
        return;
    }
    Engine::WebView* webView = data->webView;
    // Done while the parent web view is alive, because DestroyPopupMenu asks it for its surface.
    DestroyPopupsOf(webView);
    // Removes the emptied list as well, so that no key is left for a pointer that is about to end
    // and whose address a later web view could get.
    popups_.erase(webView);
    listener_->DetachFromWebView(webView);
    webView->Destroy();
    // The pointer difference is the entry's position, 2 for the third one. It holds as long as
    // nothing above has added to or removed from views_.
    views_.erase(views_.begin() + (data - views_.data()));
}

void WebBrowsersManagerEngine::SetViewSize(int32_t view, float x, float y, float width, float height)
{
    if (UnmadeView* unmade = FindUnmade(view)) {
        unmade->data.x = x;
        unmade->data.y = y;
        unmade->data.width = width;
        unmade->data.height = height;
        return;
    }
    ViewData* data = FindView(view);
    if (!data) {
        LogMissingView("SetViewSize", view);
        return;
    }
    // Stores the fractions alone; Update compares the resulting pixels with the rendered size and
    // resizes the web view when they differ.
    data->x = x;
    data->y = y;
    data->width = width;
    data->height = height;
}

void WebBrowsersManagerEngine::AddToView(int32_t view)
{
    if (UnmadeView* unmade = FindUnmade(view)) {
        unmade->data.shown = true;
        return;
    }
    DebugLog("WebBrowsersManagerEngine::AddToView--------------ViewIndex : (%d)", view);
    ViewData* data = FindView(view);
    if (!data) {
        LogMissingView("AddToView", view);
        return;
    }
    const PixelRect pixels = ViewPixels(*data);
    // Uses the last rendered size, so it has to come before that size is zeroed below.
    AddDirtyRect(pixels.x, pixels.y, data->renderedWidth, data->renderedHeight);
    data->webView->ResumeRendering();
    // A rendered size of 0 by 0 differs from that of a view with an area, so Update resizes and
    // redraws it once it isn't loading.
    data->renderedWidth = 0;
    data->renderedHeight = 0;
    data->shown = true;
    data->needsRedraw = true;
}

void WebBrowsersManagerEngine::RemoveFromView(int32_t view)
{
    // A view hidden before it was made stays hidden: Make calls AddToView just when the record
    // says shown.
    if (UnmadeView* unmade = FindUnmade(view)) {
        unmade->data.shown = false;
        return;
    }
    DebugLog("WebBrowsersManagerEngine::RemoveFromView--------------ViewIndex : (%d)", view);
    ViewData* data = FindView(view);
    if (!data) {
        LogMissingView("RemoveFromView", view);
        return;
    }
    const PixelRect pixels = ViewPixels(*data);
    // The area that was drawn has to be redrawn without the view. Taken after the zeroing below,
    // the rectangle would be empty.
    AddDirtyRect(pixels.x, pixels.y, data->renderedWidth, data->renderedHeight);
    data->webView->PauseRendering();
    data->needsRedraw = true;
    data->shown = false;
    data->renderedWidth = 0;
    data->renderedHeight = 0;
}

// An unmade view gives an empty address too, even when a page is recorded for it.
String WebBrowsersManagerEngine::GetViewURL(int32_t view) const
{
    const ViewData* data = FindView(view);
    return data != nullptr ? Engine::WebStringToString(data->webView->GetURL().Spec()) : String();
}

void WebBrowsersManagerEngine::LoadURLIntoView(int32_t view, const String& url)
{
    const Engine::WebString address = Engine::StringToWebString(url);
    const auto script = Engine::ScriptOfAddress(Engine::ToUtf8(address));
    if (UnmadeView* unmade = FindUnmade(view)) {
        // A waiting view keeps one address, the last one asked for. A script is not kept, as it is
        // meant for the document shown and there is none yet, so it is logged as refused.
        if (unmade->waiting && !script) {
            // The view loads it once it is made.
            unmade->load = url;
            return;
        }
        RefusedAsUnmade("LoadURLIntoView", view);
        if (!unmade->waiting) {
            // Its browser shows that the page failed, from the next frame on.
            failedLoads_.push_back(view);
        }
        return;
    }
    DebugLog("WebBrowsersManagerEngine::LoadURLIntoView-----------------ViewIndex(%d)", view);
    ViewData* data = FindView(view);
    if (!data) {
        LogMissingView("LoadURLIntoView", view);
        return;
    }
    if (script) {
        const NativeCallSource shown = SourceOf(data->webView->TopLevelDocument());
        // A script address doesn't replace the page. PageCallDocument picks the document it may go
        // to, and the script is passed on with that document's id; without one it is dropped.
        if (const auto document = PageCallDocument(view, u"a javascript: address", shown)) {
            data->webView->ExecuteJavascript(Engine::WebStringFromUtf8(*script), *document);
        }
        return;
    }
    if (data->webView->IsLoading()) {
        data->webView->Stop();
    }
    data->webView->LoadURL(Engine::WebURL(address));
}

void WebBrowsersManagerEngine::LoadHTMLIntoView(int32_t view, const String& html)
{
    // The cache is keyed by the whole text, so the same HTML shown again skips the conversion and
    // any change in it makes a new entry.
    const std::u16string key(html.View());
    auto cached = dataUrlCache_.find(key);
    if (cached == dataUrlCache_.end()) {
        cached = dataUrlCache_.emplace(key, HtmlDataUrl(html)).first;
    }
    if (!FindUnmade(view)) {
        DebugLog("WebBrowsersManagerEngine::LoadHTMLIntoView-----------------ViewIndex(%d)", view);
    }
    // Goes on as an ordinary address, so waiting and refused views are handled in one place.
    LoadURLIntoView(view, cached->second);
}

// Unlike size or visibility, a move in the history is not recorded for an unmade view;
// LogMissingView reports it as refused. ViewGoForward and ViewReload do the same.
void WebBrowsersManagerEngine::ViewGoBack(int32_t view)
{
    if (ViewData* data = FindView(view)) {
        data->webView->GoBack();
    } else {
        LogMissingView("ViewGoBack", view);
    }
}

void WebBrowsersManagerEngine::ViewGoForward(int32_t view)
{
    if (ViewData* data = FindView(view)) {
        data->webView->GoForward();
    } else {
        LogMissingView("ViewGoForward", view);
    }
}

void WebBrowsersManagerEngine::ViewReload(int32_t view)
{
    if (ViewData* data = FindView(view)) {
        data->webView->Reload(false);
    } else {
        LogMissingView("ViewReload", view);
    }
}

void WebBrowsersManagerEngine::SetViewTransparent(int32_t view, bool transparent)
{
    if (UnmadeView* unmade = FindUnmade(view)) {
        unmade->transparent = transparent;
    } else if (ViewData* data = FindView(view)) {
        data->webView->SetTransparent(transparent);
    } else {
        LogMissingView("SetViewTransparent", view);
    }
}

void WebBrowsersManagerEngine::OpenURLInSystemBrowser(const String& url)
{
    // A named local, because the converted text is read again for the log line when the link
    // wasn't opened.
    const WideToAnsi link(url.CStr());
    if (!Os::OpenLinkInSystemBrowser(link.Get())) {
        // The address is logged with its query hidden, since a query can carry the user's own
        // values.
        DebugLog("WebBrowsersManagerEngine::OpenURLInSystemBrowser: not opened: %s",
                 HideAddressQuery(link.Get()).c_str());
    }
}

void WebBrowsersManagerEngine::Update()
{
    // Counted up first, so that views refused in the last frame may be asked for again by anything
    // that runs below.
    ++updates_;
    fileChooser_->Tick();
    WebBrowsersManager::Update();
    unmadeRefusals_.Flush();
    // The list is swapped for an empty one before it is walked. A handler that loads into a
    // refused view again adds to the new list, which keeps this loop valid and puts that failure
    // off to the next frame.
    for (const int32_t view : std::exchange(failedLoads_, {})) {
        OnViewFailedLoading(view);
    }
    Engine::WebCore::Instance()->Update();
    // Follows the engine's update, so that a browser which has become ready there can serve the
    // waiting views in the same frame.
    MakeWaitingViews();
    for (const auto& [parent, popups] : popups_) {
        for (const auto& popup : popups) {
            popup->Update();
        }
    }
    // Notices may have made or destroyed views: the list is walked by position.
    for (std::size_t i = 0; i < views_.size(); ++i) {
        ViewData& data = views_[i];
        const PixelRect pixels = ViewPixels(data);
        // A view half as wide as the window, rendered at 640 pixels, needs 800 once the window
        // goes from 1280 to 1600. While the page loads the change is put off, and a later frame
        // finds the same difference.
        if ((pixels.width != data.renderedWidth || pixels.height != data.renderedHeight) &&
            !data.webView->IsLoading()) {
            data.webView->Resize(pixels.width, pixels.height);
            data.needsRedraw = true;
            // Open menus were placed for the old size, so they are closed.
            DestroyPopupsOf(data.webView);
        }
        // An open menu lies over its parent, so the parent is redrawn in each frame while one is
        // open.
        if (NewestPopup(data.webView)) {
            data.needsRedraw = true;
        }
    }
}

void WebBrowsersManagerEngine::CallJavaScriptFunction(int32_t view, const String& objectName,
                                                      const String& functionName, const JsonMemberList* arguments)
{
    ViewData* data = FindView(view);
    if (!data) {
        LogMissingView("CallJavaScriptFunction", view);
        return;
    }
    const NativeCallSource shown = SourceOf(data->webView->TopLevelDocument());
    // Settled before the arguments are converted, so a call that no document may receive costs no
    // conversion.
    const auto document = PageCallDocument(view, String(u"the page function ") + functionName, shown);
    if (!document) {
        return;
    }
    Engine::JSArray values;
    Engine::JsonArrayToJSArray(arguments, values);
    data->webView->CallJavascriptFunction(Engine::StringToWebString(objectName),
                                          Engine::StringToWebString(functionName), values, *document);
}

void WebBrowsersManagerEngine::OnMethodCall(Engine::WebView* webView, const Engine::WebString& name,
                                            const Engine::JSArray& arguments, const Engine::CallingDocument& document)
{
    const String method = Engine::WebStringToString(name);
    // Empty for a popup's page, which has no index. The first two branches therefore need a view,
    // while the popup branches go by the web view itself.
    const auto view = FindViewIndexByWebView(webView);
    // A call is judged where it was made, and by the length of its argument text, before that text
    // is parsed or queued.
    const NativeCallSource source = SourceOf(document);
    if (method == String(u"SendFunctionCallToNativeJSON")) {
        const String function = Engine::WebStringToString(arguments[0].ToString());
        const Engine::WebString text = arguments[1].ToString();
        // The first argument names the function and the second holds the JSON text of its
        // arguments. The length is taken from the engine's string, so a text beyond the bound is
        // refused before it is even converted.
        if (view && AcceptsPageCall(*view, function, source, false, text.Length())) {
            QueueNativeCallJSON(*view, function, Engine::WebStringToString(text), source);
        }
    } else if (method == String(u"trace")) {
        const Engine::WebString text = arguments[0].ToString();
        // This call is handled here and not through a binding, so it is judged with the trusted
        // origin required.
        if (view && AcceptsPageCall(*view, method, source, true, text.Length())) {
            DebugLog("%s", LoggedPageText(text.View()).c_str());
        }
    } else if (!document.isMainFrame) {
        // The popup menus answer from the engine's own pages, from their top-level documents.
        return;
    } else if (method == String(u"OnPopupMenuItemSelected")) {
        if (IPopupMenuControl* popup = FindPopup(arguments[0].ToInteger(), webView)) {
            popup->GetParentView()->DidSelectPopupMenuItem(arguments[1].ToInteger());
            // Comes last, because it deletes the popup that the line above still uses.
            DestroyPopupMenu(popup);
        }
    } else if (method == String(u"OnPopupMenuDismissed")) {
        if (IPopupMenuControl* popup = FindPopup(arguments[0].ToInteger(), webView)) {
            popup->GetParentView()->DidCancelPopupMenu();
            DestroyPopupMenu(popup);
        }
    }
}

void WebBrowsersManagerEngine::OnDocumentChanged(Engine::WebView* webView)
{
    if (const auto view = FindViewIndexByWebView(webView)) {
        DropNativeCalls(*view);
    }
}

void WebBrowsersManagerEngine::SetViewTrustedOrigin(int32_t view, const String& origin)
{
    // The base class learns the origin whether or not the view is made. The page's property needs
    // a web view, so an unmade view keeps the origin in its record until Make sets it.
    WebBrowsersManager::SetViewTrustedOrigin(view, origin);
    if (UnmadeView* unmade = FindUnmade(view)) {
        unmade->trustedOrigin = origin;
    } else if (ViewData* data = FindView(view)) {
        listener_->SetNativeInterfaceProperty(data->webView, u"trustedOrigin", Engine::StringToJSValue(origin));
    }
}

void WebBrowsersManagerEngine::OnFinishLoading(Engine::WebView* webView, const std::string& url)
{
    DebugLog("WebBrowsersManagerEngine::OnFinishLoading-----------------");
    const auto view = FindViewIndexByWebView(webView);
    if (!view) {
        return;
    }
    const String finished(url.c_str());
    // A notice that names an address counts only if the view still shows it. If the view has gone
    // from page A to page B, a late notice for A is ignored; a notice without an address is
    // accepted.
    if (finished.IsEmpty() || finished == Engine::WebStringToString(webView->GetURL().Spec())) {
        DebugLog("WebBrowsersManagerEngine::OnFinishLoading-----------------(%d)", *view);
        OnViewFinishedLoading(*view);
    }
}

void WebBrowsersManagerEngine::OnErrorLoading(Engine::WebView* webView)
{
    DebugLog("WebBrowsersManagerEngine::OnErrorLoading-----------------");
    OnFailedLoad(webView);
}

void WebBrowsersManagerEngine::OnFailedLoad(Engine::WebView* webView)
{
    if (const auto view = FindViewIndexByWebView(webView)) {
        OnViewFailedLoading(*view);
    }
}

void WebBrowsersManagerEngine::OnWebViewCrashed(Engine::WebView* webView)
{
    const auto view = FindViewIndexByWebView(webView);
    if (!view) {
        DebugLog("WebBrowsersManagerEngine::OnWebViewCrashed called for a non-existing ViewData entry!");
        return;
    }
    DebugLog("WebBrowsersManagerEngine::OnWebViewCrashed0-----------------(%d)", 1);
    if (WebBrowser* browser = FindBrowserByViewIndex(*view)) {
        // The browser may destroy and construct views here, so nothing but the copied index is
        // used.
        browser->RecreateView(*view);
    }
}

void WebBrowsersManagerEngine::OnCursorChanged(Engine::WebView* webView, int32_t cursor)
{
    ViewData* data = FindViewByWebView(webView);
    // A hidden view's cursor change is dropped, so its entry keeps the cursor it had.
    if (data && data->shown) {
        data->cursor = cursor;
    }
}

void WebBrowsersManagerEngine::ShowFileChooser(Engine::WebView* webView, const String& defaultFileName)
{
    fileChooser_->Start(webView, defaultFileName);
}

void WebBrowsersManagerEngine::ShowPopupMenu(Engine::WebView* webView, const Engine::WebPopupMenuInfo& menu)
{
    auto popup = std::make_unique<HtmlPopupMenuControl>();
    popup->Show(webView, menu);
    // The list is keyed by the parent that the popup names once it is shown. The newest popup
    // stands last, which NewestPopup relies on.
    popups_[popup->GetParentView()].push_back(std::move(popup));
}

const WebBrowsersManagerEngine::PopupList* WebBrowsersManagerEngine::PopupsOf(const Engine::WebView* webView) const
{
    const auto found = popups_.find(webView);
    return found == popups_.end() ? nullptr : &found->second;
}

IPopupMenuControl* WebBrowsersManagerEngine::NewestPopup(const Engine::WebView* webView) const
{
    const PopupList* popups = PopupsOf(webView);
    // DestroyPopupMenu can leave an empty list behind, so finding a list doesn't mean that a menu
    // is open.
    return popups && !popups->empty() ? popups->back().get() : nullptr;
}

// Searches the menus of all parents, because an answer brings the menu's id and its own page but
// not the parent.
IPopupMenuControl* WebBrowsersManagerEngine::FindPopup(int32_t id, const Engine::WebView* popupView) const
{
    if (id == 0) {
        return nullptr;
    }
    for (const auto& [parent, popups] : popups_) {
        for (const auto& popup : popups) {
            // Only the popup's own page answers for it.
            if (popup->GetId() == id && popup->GetPopupView() == popupView) {
                return popup.get();
            }
        }
    }
    return nullptr;
}

void WebBrowsersManagerEngine::DestroyPopupMenu(IPopupMenuControl* popup)
{
    Engine::WebView* parent = popup->GetParentView();
    // The area under the menu is marked for redrawing while the popup can still give its
    // rectangle. Nothing is marked when the parent has no surface or one of another type.
    if (auto* surface = dynamic_cast<NX_CustomSurface*>(parent->GetSurface())) {
        surface->AddDirty(popup->GetRect());
    }
    PopupList& popups = popups_[parent];
    const auto found = std::find_if(popups.begin(), popups.end(),
                                    [popup](const auto& held) { return held.get() == popup; });
    if (found != popups.end()) {
        // Erasing the owner deletes the popup, so the caller's pointer is invalid from here on.
        popups.erase(found);
    }
}

void WebBrowsersManagerEngine::DestroyPopupsOf(const Engine::WebView* webView)
{
    // Closes from the newest to the oldest. The loop ends because DestroyPopupMenu takes the popup
    // out of the list of its parent, the same key under which ShowPopupMenu stored it.
    while (IPopupMenuControl* popup = NewestPopup(webView)) {
        DestroyPopupMenu(popup);
    }
}

} // namespace NexluminaBootStrapper
