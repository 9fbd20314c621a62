#include "tests/webui/ScriptedManagerFixture.h"
#include "webui/HtmlPopupMenuControl.h"

#include <regex>

namespace NexluminaBootStrapper {
namespace {

using Engine::ScriptedWebView;
using Engine::WebMenuItem;
using Engine::WebPopupMenuInfo;

WebMenuItem Item(const char16_t* label, WebMenuItem::Type type = WebMenuItem::Type::Option, bool enabled = true)
{
    return {type, Engine::WebString(label), false, enabled};
}

WebPopupMenuInfo Menu(std::vector<WebMenuItem> items, int32_t selected = -1, int32_t itemHeight = 20)
{
    WebPopupMenuInfo menu;
    menu.bounds = {10, 20, 120, 22};
    menu.itemHeight = itemHeight;
    menu.itemFontSize = 13.5;
    menu.selectedItem = selected;
    menu.items = std::move(items);
    return menu;
}

std::string Page(const WebPopupMenuInfo& menu)
{
    return Engine::ToUtf8(Engine::WebString(HtmlPopupMenuControl::BuildPage(menu).CStr()));
}

std::vector<std::string> Lines(const std::string& text, const std::string& containing)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        const std::string line = text.substr(start, end - start);
        if (line.find(containing) != std::string::npos) {
            lines.push_back(line);
        }
        start = end + 1;
    }
    return lines;
}

TEST(HtmlPopupMenuPage, ListsTheOptionsWithOneRowMoreThanTheyHave)
{
    WebPopupMenuInfo menu = Menu({Item(u"Alpha"), Item(u"Beta"), Item(u"Gamma", WebMenuItem::Type::Option, false)}, 1);
    menu.bounds.height = 80;
    const std::string page = Page(menu);
    EXPECT_NE(page.find("size=\"4\""), std::string::npos);
    EXPECT_NE(page.find("width:120px; height:80px;"), std::string::npos);
    EXPECT_NE(page.find("font-size:13.5px;"), std::string::npos);
    EXPECT_NE(page.find("text-align:left;"), std::string::npos);
    EXPECT_NE(page.find("function OnItemClick(itemClicked)"), std::string::npos);
    const std::vector<std::string> options = Lines(page, "<option");
    ASSERT_EQ(options.size(), 3u);
    EXPECT_NE(options[0].find("onclick=\"OnItemClick(this);\" value=0 style=\"height:20px; direction:ltr;"),
              std::string::npos)
        << options[0];
    EXPECT_NE(options[1].find(" selected value=1 style="), std::string::npos) << options[1];
    EXPECT_NE(options[2].find("value=2 disabled style="), std::string::npos) << options[2];
    EXPECT_EQ(page.find(" selected ", page.find("value=2")), std::string::npos);
    EXPECT_NE(options[2].find(">Gamma</option>"), std::string::npos);
}

TEST(HtmlPopupMenuPage, GroupsEncloseTheirOptionsAndEveryItemCountsForTheValues)
{
    const std::string page =
        Page(Menu({Item(u"One"), Item(u"First", WebMenuItem::Type::Group), Item(u"Two"),
                   Item(u"Second", WebMenuItem::Type::Group, false), Item(u"Three"), Item(u"", WebMenuItem::Type::Separator)}));
    const std::string options = page.substr(page.find("<option"), page.find("    </select>") - page.find("<option"));
    const std::regex shape("      <option [^\n]*value=0 [^\n]*>One</option>\n"
                           "      <optgroup label=\"First\" style=[^\n]*font-style:italic;\">\n"
                           "        <option [^\n]*value=2 [^\n]*>Two</option>\n"
                           "      </optgroup>\n"
                           "      <optgroup label=\"Second\" disabled style=[^\n]*\">\n"
                           "        <option [^\n]*value=4 [^\n]*>Three</option>\n"
                           "      </optgroup>\n");
    EXPECT_TRUE(std::regex_match("      " + options, shape)) << options;
}

TEST(HtmlPopupMenuPage, LabelsAreTextNeverMarkupOrPlaceholders)
{
    const std::string page = Page(Menu({Item(u"</option><script>alert(1)</script>"),
                                        Item(u"x\" onmouseover=\"steal()", WebMenuItem::Type::Group),
                                        Item(u"{POPUP_OPTIONS} & 'q'")}));
    EXPECT_EQ(page.find("<script>alert"), std::string::npos);
    EXPECT_NE(page.find("&lt;/option&gt;&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    EXPECT_NE(page.find("label=\"x&quot; onmouseover=&quot;steal()\""), std::string::npos);
    EXPECT_NE(page.find(">{POPUP_OPTIONS} &amp; &#39;q&#39;</option>"), std::string::npos);
}

class HtmlPopupMenuTest : public ScriptedManagerTest {
protected:
    HtmlPopupMenuTest() : page_(PlainBrowser(0.25f, 0.25f, 0.5f, 0.5f))
    {
        page_->Show();
        // The page's view: 480 x 270 at (240, 135).
        parent_ = WebView(0);
        parent_->QueuePaint(Solid(480, 270, 0xFF0000FF));
        Manager().Update();
        // Composited once, the view has the size it should: frames keep its popups open.
        Frame();
        Frame();
    }
    // The popup the parent's page opened, loaded; its view.
    ScriptedWebView* Open(const WebPopupMenuInfo& menu)
    {
        parent_->RaiseShowPopupMenu(menu);
        Manager().Update();
        ScriptedWebView* popup = Core().LastView();
        popup->RaiseFinishLoadingFrame(1, true, popup->GetURL());
        Manager().Update();
        return popup;
    }
    static int32_t IdOf(const ScriptedWebView* popup)
    {
        const std::string prefix = "SetProperty nativeInterface.popupMenuControl ";
        for (const std::string& call : popup->Calls()) {
            if (call.rfind(prefix, 0) == 0) {
                return std::stoi(call.substr(prefix.size()));
            }
        }
        return 0;
    }
    static void Answer(ScriptedWebView* from, const char16_t* method, int32_t id, int32_t item)
    {
        Engine::JSArray arguments;
        arguments.Push(id);
        arguments.Push(item);
        from->RaiseMethodCall(u"nativeInterface", method, arguments);
    }

    std::unique_ptr<WebBrowser> page_;
    ScriptedWebView* parent_ = nullptr;
};

TEST_F(HtmlPopupMenuTest, AMenuIsFittedIntoItsParentView)
{
    struct Case {
        Engine::Rect bounds;
        std::size_t items;
        int32_t itemHeight;
        Engine::Rect fitted;
    };
    const Case cases[] = {
        {{10, 20, 120, 22}, 3, 20, {10, 20, 120, 80}},
        {{400, 20, 120, 22}, 3, 20, {360, 20, 120, 80}},
        {{-5, -5, 600, 22}, 3, 20, {0, 0, 480, 80}},
        {{10, 250, 120, 22}, 3, 20, {10, 190, 120, 80}},
        // At most 15 entries show, in 16 rows; a list taller than the view is cut to it.
        {{10, 0, 120, 22}, 40, 10, {10, 0, 120, 160}},
        {{10, 0, 120, 22}, 40, 20, {10, 0, 120, 270}},
        // Without an item height the rows take theirs from the font.
        {{10, 20, 120, 22}, 3, 0, {10, 20, 120, 68}},
    };
    for (const Case& c : cases) {
        WebPopupMenuInfo menu = Menu(std::vector<WebMenuItem>(c.items, Item(u"x")), 0, c.itemHeight);
        menu.bounds = c.bounds;
        HtmlPopupMenuControl popup;
        popup.Show(parent_, menu);
        EXPECT_EQ(popup.GetMenu().bounds, c.fitted) << c.bounds.x << "," << c.bounds.y << " " << c.items;
        EXPECT_EQ(Core().Calls().back(),
                  "CreateWebView " + std::to_string(c.fitted.width) + " " + std::to_string(c.fitted.height));
        const std::string page = Page(popup.GetMenu());
        const int32_t rows = c.itemHeight > 0 ? c.fitted.height / c.itemHeight : 4;
        EXPECT_NE(page.find("size=\"" + std::to_string(rows) + "\""), std::string::npos) << page.substr(0, 400);
    }
}

TEST_F(HtmlPopupMenuTest, ThePopupTakesTheParentsInputUntilItsPageAnswers)
{
    ScriptedWebView* popup = Open(Menu({Item(u"A"), Item(u"B"), Item(u"C")}, 0));
    EXPECT_TRUE(popup->IsTransparent());
    EXPECT_EQ(LastPage(popup).find("<html>"), 0u);
    const int32_t id = IdOf(popup);
    ASSERT_NE(id, 0);

    // Pointer, buttons, wheel and keys aimed at the page go to the popup, in its own pixels.
    parent_->ClearCalls();
    Manager().InjectMouseMove(240 + 30, 135 + 40);
    Manager().InjectMouseButton(1, true);
    Manager().InjectMouseWheel(3);
    Manager().InjectKeyboardEvent(256, 40, 1);
    EXPECT_TRUE(parent_->Calls().empty());
    EXPECT_EQ(std::vector<std::string>(popup->Calls().end() - 7, popup->Calls().end()),
              (std::vector<std::string>{"InjectMouseMove 20 20", "Focus", "InjectMouseDown 2", "Focus",
                                        "InjectMouseWheel 3 0", "Focus", "InjectKeyboardEvent 0 40"}));

    // An answer naming another popup, or coming from the parent's own page, changes nothing.
    Answer(popup, u"OnPopupMenuItemSelected", id + 1, 2);
    Answer(parent_, u"OnPopupMenuItemSelected", id, 2);
    Manager().Update();
    EXPECT_FALSE(popup->IsDestroyed());

    Answer(popup, u"OnPopupMenuItemSelected", id, 2);
    Manager().Update();
    EXPECT_TRUE(Saw(parent_->Calls(), "DidSelectPopupMenuItem 2"));
    EXPECT_TRUE(popup->IsDestroyed());
    Manager().InjectMouseMove(240 + 30, 135 + 40);
    EXPECT_EQ(parent_->Calls().back(), "InjectMouseMove 30 40");
}

TEST_F(HtmlPopupMenuTest, ADismissedOrResizedParentsPopupIsDestroyed)
{
    ScriptedWebView* popup = Open(Menu({Item(u"A")}));
    Answer(popup, u"OnPopupMenuDismissed", IdOf(popup), 0);
    Manager().Update();
    EXPECT_TRUE(Saw(parent_->Calls(), "DidCancelPopupMenu"));
    EXPECT_TRUE(popup->IsDestroyed());

    popup = Open(Menu({Item(u"A")}));
    Manager().SetScreenSize(800, 600);
    Manager().Update();
    EXPECT_TRUE(popup->IsDestroyed());
    EXPECT_FALSE(Saw(parent_->Calls(), "DidSelectPopupMenuItem 0"));
}

TEST_F(HtmlPopupMenuTest, ThePopupDrawsNothingUntilItsOwnPageHasLoaded)
{
    parent_->RaiseShowPopupMenu(Menu({Item(u"A"), Item(u"B")}));
    Manager().Update();
    ScriptedWebView* popup = Core().LastView();
    popup->QueuePaint(Solid(popup->Width(), popup->Height(), 0xFF00FF00));
    // The end of the blank page a new view starts with.
    popup->RaiseFinishLoadingFrame(1, true, Engine::WebURL(u"about:blank"));
    Manager().Update();
    FrameInfo frame;
    for (int frames = 0; frames < 3; ++frames) {
        Manager().RenderFrame(frame);
    }
    EXPECT_EQ(PixelAt(frame.pixels, frame.width, 250, 155), 0xFF0000FFu);
    popup->RaiseFinishLoadingFrame(1, true, popup->GetURL());
    Manager().Update();
    Manager().RenderFrame(frame);
    EXPECT_EQ(PixelAt(frame.pixels, frame.width, 250, 155), 0xFF00FF00u);
}

TEST_F(HtmlPopupMenuTest, TheLoadedPopupIsDrawnOverItsViewAndItsAreaRedrawnWhenItCloses)
{
    ScriptedWebView* popup = Open(Menu({Item(u"A"), Item(u"B")}));
    popup->QueuePaint(Solid(popup->Width(), popup->Height(), 0xFF00FF00));
    Manager().Update();
    FrameInfo frame;
    for (int frames = 0; frames < 3; ++frames) {
        Manager().RenderFrame(frame);
    }
    // The list of 120 x 60 lies at (10, 20) of the view at (240, 135).
    EXPECT_EQ(PixelAt(frame.pixels, frame.width, 250, 155), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(frame.pixels, frame.width, 369, 214), 0xFF00FF00u);
    EXPECT_EQ(PixelAt(frame.pixels, frame.width, 370, 214), 0xFF0000FFu);
    // While it is open its area is composited every frame.
    EXPECT_EQ(frame.dirtyX, 250);
    EXPECT_EQ(frame.dirtyWidth, 120);

    Answer(popup, u"OnPopupMenuDismissed", IdOf(popup), 0);
    Manager().Update();
    Manager().RenderFrame(frame);
    EXPECT_EQ(PixelAt(frame.pixels, frame.width, 250, 155), 0xFF0000FFu);
}

} // namespace
} // namespace NexluminaBootStrapper
