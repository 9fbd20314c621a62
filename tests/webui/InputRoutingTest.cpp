#include "tests/webui/ScriptedManagerFixture.h"
#include "webui/KeyboardTranslation.h"

#include <cstring>

namespace NexluminaBootStrapper {
namespace {

using Engine::ScriptedWebView;
using Engine::WebKeyboardEvent;
using Type = WebKeyboardEvent::Type;

constexpr int32_t kExtended = 1 << 24;

// The fields of a keyboard event besides its codes, which are the key's.
struct ExpectedEvent {
    Type type;
    bool system;
    const char* identifier;
    char16_t text;
    int32_t modifiers;
};

void ExpectEvent(const WebKeyboardEvent& event, int32_t code, const ExpectedEvent& expected, const std::string& label)
{
    EXPECT_EQ(event.type, expected.type) << label;
    EXPECT_EQ(event.isSystemKey, expected.system) << label;
    EXPECT_STREQ(event.keyIdentifier, expected.identifier) << label;
    EXPECT_EQ(event.text[0], expected.text) << label;
    EXPECT_EQ(event.unmodifiedText[0], expected.text) << label;
    EXPECT_EQ(event.virtualKeyCode, code) << label;
    EXPECT_EQ(event.nativeKeyCode, code) << label;
    EXPECT_EQ(event.modifiers, expected.modifiers) << label;
}

TEST(MakeWebKeyboardEvent, TranslatesTheMessageTheKeyAndItsFlags)
{
    struct Case {
        int32_t message, wparam, lparam;
        ExpectedEvent expected;
    };
    const Case cases[] = {
        {256, 65, 1, Type::KeyDown, false, "U+0041", u'A', 0},
        {257, 65, 1, Type::KeyUp, false, "U+0041", 0, 0},
        {258, u'z', 1, Type::Char, false, "", u'z', 0},
        {260, 121, 1, Type::KeyDown, true, "F11", 121, 0},
        {261, 18, 1, Type::KeyUp, true, "Alt", 0, 0},
        {262, u'x', 1, Type::Char, true, "", u'x', 0},
        {646, 0x4E2D, 1, Type::Char, false, "", u'\u4E2D', 0},
        // Code 121 carries the name "F11"; 122 has none and gets the U+ form of its upper case.
        {256, 122, 1, Type::KeyDown, false, "U+005A", 122, 0},
        {256, 112, 1, Type::KeyDown, false, "F1", 112, 0},
        {256, 46, 1, Type::KeyDown, false, "U+007F", 46, WebKeyboardEvent::IsKeypad},
        {256, 46, 1 | kExtended, Type::KeyDown, false, "U+007F", 46, 0},
        {256, 37, 1, Type::KeyDown, false, "Left", 37, WebKeyboardEvent::IsKeypad},
        {256, 37, 1 | kExtended, Type::KeyDown, false, "Left", 37, 0},
        {256, 13, 1, Type::KeyDown, false, "Enter", 13, 0},
        {256, 13, 1 | kExtended, Type::KeyDown, false, "Enter", 13, WebKeyboardEvent::IsKeypad},
        {256, 12, 1 | kExtended, Type::KeyDown, false, "Clear", 12, WebKeyboardEvent::IsKeypad},
        {256, 97, 1, Type::KeyDown, false, "U+0041", 97, WebKeyboardEvent::IsKeypad},
        {256, 108, 1, Type::KeyDown, false, "U+004C", 108, 0},
        {256, 144, 1 | kExtended, Type::KeyDown, false, "U+0090", 144, WebKeyboardEvent::IsKeypad},
        // A repeat count above 1 is an auto-repeat.
        {256, 40, 3 | kExtended, Type::KeyDown, false, "Down", 40, WebKeyboardEvent::IsAutoRepeat},
        {256, 40, 1 | kExtended, Type::KeyDown, false, "Down", 40, 0},
        {300, 65, 1, Type::KeyDown, false, "U+0041", u'A', 0},
    };
    for (const Case& c : cases) {
        ExpectEvent(MakeWebKeyboardEvent(c.message, c.wparam, c.lparam, 0), c.wparam, c.expected,
                    std::to_string(c.message) + " " + std::to_string(c.wparam));
    }
}

TEST(MakeWebKeyboardEventFromCode, TakesTheTypeTheCodeAndTheModifierBitsAsGiven)
{
    struct Case {
        int32_t type, code, modifiers;
        ExpectedEvent expected;
    };
    const Case cases[] = {
        {0, 65, 0, Type::KeyDown, false, "U+0041", u'A', 0},
        {1, 37, WebKeyboardEvent::ShiftKey, Type::KeyUp, false, "Left", 0, WebKeyboardEvent::ShiftKey},
        {2, u'a', 0, Type::Char, false, "", u'a', 0},
        // A type out of range leaves the event a key down.
        {5, 121, 0, Type::KeyDown, false, "F11", 121, 0},
        {-1, 13, 0, Type::KeyDown, false, "Enter", 13, 0},
        // Shift, control, alt, meta and keypad pass; auto-repeat and unknown bits do not.
        {0, 112, 0xFF, Type::KeyDown, false, "F1", 112, 0x1F},
        {0, 96, 0, Type::KeyDown, false, "U+0060", 96, 0},
    };
    for (const Case& c : cases) {
        ExpectEvent(MakeWebKeyboardEventFromCode(c.type, c.code, c.modifiers), c.code, c.expected,
                    std::to_string(c.type) + " " + std::to_string(c.code));
    }
}

TEST(MacKeyCodeToVirtualKey, MapsTheCodesOfTheTableAndNothingElse)
{
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 65},    {1, 83},   {9, 86},   {10, -1},  {11, 66},  {18, 49},  {29, 48},  {36, -1},  {48, 9},
        {51, 8},    {52, 13},  {53, 27},  {54, -1},  {56, 16},  {59, 17},  {67, 106}, {76, 13},  {81, 61},
        {96, 116},  {103, 122}, {109, 121}, {111, 123}, {117, 8}, {122, 112}, {123, 37}, {126, 38}, {127, -1},
        {-1, -1},   {1000, -1},
    };
    for (const auto& [code, key] : cases) {
        EXPECT_EQ(MacKeyCodeToVirtualKey(code), key) << code;
    }
}

TEST(KeyboardModifierState, FollowsThePressesAndReleasesOfTheModifierKeys)
{
    KeyboardModifierState state;
    state.Track(256, 160);
    EXPECT_EQ(state.Modifiers(), WebKeyboardEvent::ShiftKey);
    state.Track(256, 17);
    state.Track(260, 18);
    EXPECT_EQ(state.Modifiers(), WebKeyboardEvent::ShiftKey | WebKeyboardEvent::ControlKey | WebKeyboardEvent::AltKey);
    state.Track(258, 160);
    state.Track(257, 160);
    state.Track(261, 18);
    EXPECT_EQ(state.Modifiers(), WebKeyboardEvent::ControlKey);
    EXPECT_EQ(MakeWebKeyboardEvent(256, 65, 1, state.Modifiers()).modifiers, WebKeyboardEvent::ControlKey);
}

class InputRoutingTest : public ScriptedManagerTest {
protected:
    // The full-window overlay as the launcher has it: toggled by F11, closed by Escape, F10 for
    // the game broadcaster. Its content is web view 0 and its status view web view 1.
    std::unique_ptr<WebBrowser> Overlay()
    {
        auto overlay = std::make_unique<WebBrowser>(0, 0, 1, 1, false, false, true, String(u"Nexlumina Overlay"), true,
                                                    true);
        overlay->SetGameBroadcasterKey(121);
        overlay->SetCloseKey(27);
        overlay->SetToggleKey(122);
        overlay->AddTriggerKBButtonListener(&Note<WebBrowser::TriggerKBButtonParams, 'T'>, &events_);
        overlay->AddCloseKBButtonListener(&Note<WebBrowser::CloseKBButtonParams, 'C'>, &events_);
        overlay->AddGameBroadcasterKBButtonListener(&Note<WebBrowser::GameBroadcasterKBButtonParams, 'G'>, &events_);
        overlay->AddReloadKBButtonListener(&Note<WebBrowser::ReloadKBButtonParams, 'R'>, &events_);
        overlay->AddClosedByUserListener(&Note<WebBrowser::ClosedByUserParams, 'X'>, &events_);
        return overlay;
    }
    template <class Params, char Letter>
    static void Note(Params*, void* events)
    {
        *static_cast<std::string*>(events) += Letter;
    }
    void Loaded(ScriptedWebView* view)
    {
        view->RaiseFinishLoadingFrame(1, true, view->GetURL());
        Manager().Update();
    }
    std::vector<std::string> KeysOf(ScriptedWebView* view)
    {
        std::vector<std::string> keys;
        for (const std::string& call : view->Calls()) {
            if (call.rfind("InjectKeyboardEvent", 0) == 0) {
                keys.push_back(call.substr(20));
            }
        }
        return keys;
    }

    std::string events_;
};

TEST_F(InputRoutingTest, TheToggleKeyReachesAHiddenBrowserAndOtherShortcutsOnlyWithInput)
{
    const auto overlay = Overlay();
    const auto page = PlainBrowser();
    page->Show();
    EXPECT_TRUE(Manager().InjectKeyboardEvent(256, 122, 1));
    EXPECT_EQ(events_, "T");
    // The key's release and character go to the page of the view.
    Manager().InjectKeyboardEvent(257, 122, 1);
    EXPECT_EQ(KeysOf(WebView(0)), std::vector<std::string>{"1 122"});

    // F10 reaches the hidden overlay only as a system key.
    Manager().InjectKeyboardEvent(256, 121, 1);
    EXPECT_EQ(events_, "T");
    Manager().InjectKeyboardEvent(260, 121, 1);
    EXPECT_EQ(events_, "TG");
    EXPECT_EQ(KeysOf(WebView(2)), std::vector<std::string>{"0 121"});

    // Escape is the close key, but only once the page has loaded; before, the page gets it.
    overlay->Show();
    overlay->LoadURL(u"https://overlay.example/");
    Manager().InjectKeyboardEvent(256, 27, 1);
    EXPECT_EQ(events_, "TG");
    EXPECT_EQ(KeysOf(WebView(1)), std::vector<std::string>{"0 27"});
    Loaded(WebView(0));
    Manager().InjectKeyboardEvent(256, 27, 1);
    EXPECT_EQ(events_, "TGC");
    EXPECT_TRUE(overlay->IsVisible());
}

TEST_F(InputRoutingTest, TheReloadKeyFiresItsEventAndReloads)
{
    const auto browser = PlainBrowser();
    browser->SetReloadKey(116);
    browser->AddReloadKBButtonListener(&Note<WebBrowser::ReloadKBButtonParams, 'R'>, &events_);
    browser->Show();
    browser->LoadURL(u"https://a.example/");
    WebView(0)->ClearCalls();
    EXPECT_TRUE(Manager().InjectKeyboardEvent(256, 116, 1));
    EXPECT_EQ(events_, "R");
    EXPECT_EQ(WebView(0)->Calls().back(), "LoadURL https://a.example/");
}

TEST_F(InputRoutingTest, EscapeClosesABrowserWithANavigationBar)
{
    const auto framed =
        std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, true, true, true, String(u" "), false, true);
    framed->AddClosedByUserListener(&Note<WebBrowser::ClosedByUserParams, 'X'>, &events_);
    framed->Show();
    EXPECT_TRUE(Manager().InjectKeyboardEvent(256, 27, 1));
    EXPECT_FALSE(framed->IsVisible());
    EXPECT_EQ(events_, "X");
    EXPECT_FALSE(Manager().InjectKeyboardEvent(256, 27, 1));
}

TEST_F(InputRoutingTest, BackspaceReachesThePageOnlyWhileAFieldHasTheFocus)
{
    const auto browser = PlainBrowser();
    browser->Show();
    EXPECT_TRUE(Manager().InjectKeyboardEvent(256, 8, 1));
    Manager().InjectKeyboardEvent(258, 8, 1);
    Manager().InjectKeyboardEvent(256, 65, 1);
    EXPECT_EQ(KeysOf(WebView(0)), std::vector<std::string>{"0 65"});

    WebView(0)->RaiseChangeFocus(Engine::FocusedElementType::TextInput);
    Manager().Update();
    WebView(0)->ClearCalls();
    Manager().InjectKeyboardEvent(256, 8, 1);
    Manager().InjectKeyboardEvent(258, 8, 1);
    Manager().InjectKeyboardEvent(257, 8, 1);
    EXPECT_EQ(WebView(0)->Calls(), (std::vector<std::string>{"Focus", "InjectKeyboardEvent 0 8", "Focus",
                                                             "InjectKeyboardEvent 2 8", "Focus",
                                                             "InjectKeyboardEvent 1 8"}));
    // The modifier keys that went by are held in the next event.
    Manager().InjectKeyboardEvent(256, 160, 1);
    Manager().InjectKeyboardEvent(256, 65, 1);
    EXPECT_EQ(WebView(0)->KeyboardEvents().back().modifiers, WebKeyboardEvent::ShiftKey);
}

TEST_F(InputRoutingTest, TheMouseReachesTheViewUnderThePointerInItsOwnPixels)
{
    const auto framed =
        std::make_unique<WebBrowser>(0.1f, 0.1f, 0.8f, 0.8f, true, true, false, String(u" "), false, false);
    framed->Show();
    std::vector<WindowCursor> cursors;
    Manager().SetWindowCursorSetter([&](WindowCursor cursor) { cursors.push_back(cursor); });
    WebView(1)->RaiseChangeCursor(Engine::Cursor::Hand);
    WebView(0)->RaiseChangeCursor(Engine::Cursor::Progress);
    Manager().Update();

    // Content at (137, 119), the bar at (96, 54).
    EXPECT_TRUE(Manager().InjectMouseMove(200, 150));
    EXPECT_EQ(WebView(1)->Calls().back(), "InjectMouseMove 63 31");
    EXPECT_TRUE(Manager().InjectMouseButton(1, true));
    EXPECT_EQ(WebView(1)->Calls().back(), "InjectMouseDown 2");
    EXPECT_TRUE(Manager().InjectMouseButton(0, false));
    EXPECT_EQ(WebView(1)->Calls().back(), "InjectMouseUp 0");
    EXPECT_FALSE(Manager().InjectMouseButton(2, true));
    EXPECT_EQ(WebView(1)->Calls().back(), "InjectMouseUp 0");
    EXPECT_TRUE(Manager().InjectMouseWheel(-120));
    EXPECT_EQ(WebView(1)->Calls().back(), "InjectMouseWheel -120 0");

    EXPECT_TRUE(Manager().InjectMouseMove(100, 60));
    EXPECT_EQ(WebView(0)->Calls().back(), "InjectMouseMove 4 6");
    // Outside every browser: the arrow, and the press goes nowhere.
    EXPECT_FALSE(Manager().InjectMouseMove(10, 10));
    EXPECT_FALSE(Manager().InjectMouseButton(0, true));
    EXPECT_FALSE(Manager().InjectMouseMove(-5, 100));
    EXPECT_EQ(cursors, (std::vector<WindowCursor>{WindowCursor::Hand, WindowCursor::Wait, WindowCursor::Arrow,
                                                  WindowCursor::Arrow}));
}

TEST_F(InputRoutingTest, MacKeyCodesReachTheInputTargetOrElseTheBrowserTheyToggle)
{
    // The overlay's content is web view 0; the page's web view 2.
    const auto overlay = Overlay();
    const auto page = PlainBrowser();
    enum class Path { KeyMessage, CharMessage };
    struct Case {
        const char* name;
        bool pageShown;
        Path path;
        int32_t message, code, keyData;
        bool taken;
        std::string events;
        std::vector<std::string> overlayKeys, pageKeys;
        int32_t pageModifiers;
    };
    const Case cases[] = {
        {"a key for the page", true, Path::KeyMessage, 0, 65, 2, true, "", {}, {"0 65"}, WebKeyboardEvent::ControlKey},
        {"its type passes on", true, Path::KeyMessage, 1, 65, 0, true, "", {}, {"1 65"}, 0},
        {"the toggle key goes to the input target", true, Path::KeyMessage, 0, 122, 0, true, "", {}, {"0 122"}, 0},
        {"without a target the toggle key reaches the hidden overlay", false, Path::KeyMessage, 0, 122, 0, true, "T",
         {}, {}, 0},
        {"its release reaches the overlay's page", false, Path::KeyMessage, 1, 122, 0, true, "", {"1 122"}, {}, 0},
        {"a character without a target", false, Path::KeyMessage, 258, 122, 0, false, "", {}, {}, 0},
        {"a key no browser toggles", false, Path::KeyMessage, 0, 65, 0, false, "", {}, {}, 0},
        {"a macOS code becomes its virtual key", true, Path::CharMessage, 256, 0, 0, true, "", {}, {"0 65"}, 0},
        {"a character stays as it is", true, Path::CharMessage, 258, u'x', 0, true, "", {}, {"2 120"}, 0},
        {"F11 by its macOS code toggles the hidden overlay", false, Path::CharMessage, 256, 103, 0, true, "T", {}, {},
         0},
        {"its release by its macOS code", false, Path::CharMessage, 257, 103, 0, true, "", {"1 122"}, {}, 0},
        {"a character by macOS code without a target", false, Path::CharMessage, 258, 103, 0, false, "", {}, {}, 0},
        {"a macOS code without a virtual key", false, Path::CharMessage, 256, 10, 0, false, "", {}, {}, 0},
    };
    for (const Case& c : cases) {
        if (c.pageShown) {
            page->Show();
        } else {
            page->Hide();
        }
        events_.clear();
        WebView(0)->ClearCalls();
        WebView(2)->ClearCalls();
        const bool taken = c.path == Path::KeyMessage
                               ? Manager().InjectKeyMessage(c.message, c.code, c.keyData)
                               : Manager().InjectCharMessage(c.message, static_cast<char16_t>(c.code));
        EXPECT_EQ(taken, c.taken) << c.name;
        EXPECT_EQ(events_, c.events) << c.name;
        EXPECT_EQ(KeysOf(WebView(0)), c.overlayKeys) << c.name;
        EXPECT_EQ(KeysOf(WebView(2)), c.pageKeys) << c.name;
        if (!c.pageKeys.empty()) {
            EXPECT_EQ(WebView(2)->KeyboardEvents().back().modifiers, c.pageModifiers) << c.name;
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper
