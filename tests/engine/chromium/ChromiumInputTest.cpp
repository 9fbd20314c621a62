/*
 * Sends mouse and keyboard input into a view and checks what comes of it on both sides: what the
 * page's scripts trace through nativeInterface, and what the view tells the listener of focus,
 * popup menus, file choosers and cursors. The tests make a view, load a page laid out at fixed
 * pixels so that a click's coordinates pick an element, inject events, and pump until the awaited
 * report is there, since the browser answers later. Where the page waits for a choice, the test
 * gives it through the view and then awaits the page's change event.
 */
#include "tests/engine/chromium/ChromiumTestSupport.h"

#include "engine/BrowserBounds.h"
#include "engine/ProtocolJson.h"

#include <cstdio>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {
namespace {

// Builds one event, with code as both the virtual and the native key code. For a Char event the
// code is the character itself and also its text, cut to one UTF-16 unit, so a character that
// needs a surrogate pair can't be typed with it.
WebKeyboardEvent Key(WebKeyboardEvent::Type type, int32_t code, int32_t modifiers = 0)
{
    WebKeyboardEvent event;
    event.type = type;
    event.virtualKeyCode = code;
    event.nativeKeyCode = code;
    event.modifiers = modifiers;
    if (type == WebKeyboardEvent::Type::Char) {
        event.text[0] = static_cast<char16_t>(code);
        event.unmodifiedText[0] = static_cast<char16_t>(code);
    }
    return event;
}

// Plays one stroke in the order a keyboard gives it: down, the character if there is one, up. The
// key is a virtual key code and the character what the stroke types, so a small i is 'I' with
// u'i'; 0 is for a key that types nothing.
void Type(WebView* view, int32_t key, char16_t character, int32_t modifiers = 0)
{
    view->InjectKeyboardEvent(Key(WebKeyboardEvent::Type::KeyDown, key, modifiers));
    if (character != 0) {
        view->InjectKeyboardEvent(Key(WebKeyboardEvent::Type::Char, character, modifiers));
    }
    view->InjectKeyboardEvent(Key(WebKeyboardEvent::Type::KeyUp, key, modifiers));
}

// The press and the release are given no position: they land where the last move left the mouse,
// so the move comes first.
void Click(WebView* view, int32_t x, int32_t y, MouseButton button = MouseButton::Left)
{
    view->InjectMouseMove(x, y);
    view->InjectMouseDown(button);
    view->InjectMouseUp(button);
}

TEST_F(ChromiumTest, ClicksAndTypedTextReachThePage)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<input id=i style='position:absolute;left:10px;top:10px;width:100px;height:20px'>"
                     "<script>"
                     "i.addEventListener('input', () => nativeInterface.trace('value ' + i.value));"
                     "document.addEventListener('mousedown', e => nativeInterface.trace("
                     "  'down ' + e.button + ' ' + e.detail + ' ' + e.clientX + ',' + e.clientY));"
                     "document.addEventListener('keydown', e => nativeInterface.trace('key ' + e.key + "
                     "  (e.shiftKey ? ' shift' : '')));"
                     "</script>"));
    // This point lies outside the input, which starts at 10,10 and is about 100 by 20. The DOM
    // numbers the right button 2 and the left 0.
    Click(view_, 150, 80, MouseButton::Right);
    EXPECT_TRUE(PumpUntilTrace("down 2 1 150,80"));
    Click(view_, 20, 20);
    EXPECT_TRUE(PumpUntilTrace("down 0 1 20,20"));
    // Soon after the last click and one pixel from it, this one counts as the second of a double
    // click, so its detail is 2.
    Click(view_, 21, 20);
    EXPECT_TRUE(PumpUntilTrace("down 0 2 21,20"));
    EXPECT_TRUE(Pump([&] { return !listener_.focus.empty() && listener_.focus.back() == FocusedElementType::TextInput; }));

    Type(view_, 'H', u'H', WebKeyboardEvent::ShiftKey);
    Type(view_, 'I', u'i');
    EXPECT_TRUE(PumpUntilTrace("value Hi"));
    EXPECT_TRUE(PumpUntilTrace("key H shift"));
    // Key 8 is Backspace; it types no character, so the 0 leaves out the Char event.
    Type(view_, 8, 0);
    EXPECT_TRUE(PumpUntilTrace("value H"));
}

TEST_F(ChromiumTest, SelectIsReportedWithItsItemsAndAChosenItemFiresChange)
{
    ASSERT_NE(MakeView(300, 200), nullptr);
    ASSERT_TRUE(Load("<select id=s style='position:absolute;left:10px;top:20px;width:120px;font-size:16px'>"
                     "<option>Alpha</option>"
                     "<optgroup label='Group'><option selected>Beta</option><option disabled>Gamma</option></optgroup>"
                     "<option>Delta</option></select>"
                     "<script>s.addEventListener('change', () => nativeInterface.trace("
                     "  'change ' + s.value + ' ' + s.selectedIndex));</script>"));
    Click(view_, 20, 30);
    ASSERT_TRUE(Pump([&] { return !listener_.popupMenus.empty(); }));

    const WebPopupMenuInfo& menu = listener_.popupMenus.front();
    EXPECT_EQ(menu.bounds.x, 10);
    EXPECT_EQ(menu.bounds.y, 20);
    EXPECT_EQ(menu.bounds.width, 120);
    EXPECT_GT(menu.bounds.height, 0);
    EXPECT_EQ(menu.itemFontSize, 16.0);
    EXPECT_GE(menu.itemHeight, 16);
    // The menu's rows count the group's heading too: Alpha is 0, Group 1, Beta 2.
    EXPECT_EQ(menu.selectedItem, 2);
    EXPECT_FALSE(menu.rightAligned);
    struct Expected {
        WebMenuItem::Type type;
        const char* label;
        bool enabled;
    };
    const Expected expected[] = {{WebMenuItem::Type::Option, "Alpha", true},
                                 {WebMenuItem::Type::Group, "Group", true},
                                 {WebMenuItem::Type::Option, "Beta", true},
                                 {WebMenuItem::Type::Option, "Gamma", false},
                                 {WebMenuItem::Type::Option, "Delta", true}};
    // Has to stop the test on a mismatch, as the loop reads expected by the index of menu.items.
    ASSERT_EQ(menu.items.size(), std::size(expected));
    for (std::size_t i = 0; i < menu.items.size(); ++i) {
        EXPECT_EQ(menu.items[i].type, expected[i].type) << i;
        EXPECT_EQ(ToUtf8(menu.items[i].label), expected[i].label) << i;
        EXPECT_EQ(menu.items[i].enabled, expected[i].enabled) << i;
    }

    // Row 4 of the menu is Delta, while the page's selectedIndex counts options alone and so gives
    // 3.
    view_->DidSelectPopupMenuItem(4);
    EXPECT_TRUE(PumpUntilTrace("change Delta 3"));
}

// A select of as many items as the popup menu shows comes whole, each label as it stands (quotes,
// backslashes, emoji, text of either direction), with its direction and whether it is enabled; one
// of more items comes with as many as the menu shows.
TEST_F(ChromiumTest, TheLargestSelectIsReportedWholeAndALargerOneWithAsManyItemsAsTheMenuShows)
{
    constexpr std::size_t most = BrowserBounds::popupItems.most;
    const char* const labels[] = {"\"quoted\"", "back\\slash", "smile \U0001F600", "\u05E9\u05DC\u05D5\u05DD", "plain"};
    // Builds the label that the page's script builds from the same index: item 6 is "6 back\slash"
    // in both.
    const auto label = [&labels](std::size_t i) { return std::to_string(i) + " " + labels[i % std::size(labels)]; };
    ASSERT_NE(MakeView(300, 200), nullptr);
    for (const std::size_t items : {most, most + 1}) {
        SCOPED_TRACE(items);
        // Without this the second round's wait would end at once, and front() would give the first
        // round's menu.
        listener_.popupMenus.clear();
        // Dumped as JSON, the labels stand in the script as an array literal, with their quotes
        // and backslashes escaped.
        ASSERT_TRUE(Load("<select id=s style='position:absolute;left:10px;top:20px;width:120px'></select><script>"
                         "const labels = " + Json(std::vector<std::string>(std::begin(labels), std::end(labels))).dump() +
                         ";"
                         "for (let i = 0; i < " + std::to_string(items) + "; ++i) {"
                         "  const o = document.createElement('option');"
                         "  o.label = i + ' ' + labels[i % labels.length];"
                         "  o.dir = i % 5 === 3 ? 'rtl' : 'ltr';"
                         "  o.disabled = i % 7 === 6;"
                         "  s.appendChild(o);"
                         "}</script>"));
        Click(view_, 20, 30);
        ASSERT_TRUE(Pump([&] { return !listener_.popupMenus.empty(); }));
        const WebPopupMenuInfo& menu = listener_.popupMenus.front();
        ASSERT_EQ(menu.items.size(), most);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < most; ++i) {
            const WebMenuItem& item = menu.items[i];
            // Item 13 shows both rules at once: 13 % 5 is 3, so it runs right to left, and 13 % 7
            // is 6, so it is disabled.
            const bool right = item.type == WebMenuItem::Type::Option && ToUtf8(item.label) == label(i) &&
                               item.rightToLeft == (i % 5 == 3) && item.enabled == (i % 7 != 6);
            // Counts each wrong item but prints only the first three, so that a menu wrong
            // throughout doesn't flood the output.
            if (!right && wrong++ < 3) {
                ADD_FAILURE() << "item " << i << ": " << ToUtf8(item.label);
            }
        }
        EXPECT_EQ(wrong, 0u);
        view_->DidCancelPopupMenu();
    }
}

// A file of its own for a test, removed with it.
class TemporaryFile {
public:
    TemporaryFile()
    {
        // mkstemp creates the file and writes its unique name over the X's in path_. Only the path
        // is used later, so the descriptor is closed at once.
        const int fd = mkstemp(path_);
        if (fd >= 0) {
            close(fd);
        }
    }
    // A copy would hold the same path, and the first of the two to go would remove the file under
    // the other.
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { std::remove(path_); }
    std::string Path() const { return path_; }
    std::string Name() const { return Path().substr(Path().rfind('/') + 1); }

private:
    // A writable array, since mkstemp changes it in place; the template has to end in the six X's.
    char path_[64] = "/tmp/nx-engine-chosen-XXXXXX";
};

TEST_F(ChromiumTest, FileChooserIsReportedAndTheChosenFileReachesTheInput)
{
    const TemporaryFile file;
    ASSERT_NE(MakeView(300, 100), nullptr);
    ASSERT_TRUE(Load("<input type=file id=f style='position:absolute;left:0;top:0;width:200px;height:40px'>"
                     "<script>f.addEventListener('change', () => nativeInterface.trace("
                     "  'files ' + f.files.length + ' ' + f.files[0].name));</script>"));
    Click(view_, 50, 20);
    ASSERT_TRUE(Pump([&] { return !listener_.fileChoosers.empty(); }));
    EXPECT_EQ(listener_.fileChoosers.front().mode, WebFileChooserInfo::Mode::Open);
    // Answers the chooser with a full path. The page sees only the file's name, so the trace is
    // compared with Name().
    view_->DidChooseFiles({WebStringFromUtf8(file.Path())});
    EXPECT_TRUE(PumpUntilTrace("files 1 " + file.Name()));
}

TEST_F(ChromiumTest, CursorChangesAreReported)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<body style='margin:0'>"
                     "<div style='position:absolute;left:0;top:0;width:50px;height:50px;cursor:pointer'></div>"
                     "<a href='#' style='position:absolute;left:50px;top:0;width:50px;height:50px;display:block'>x</a>"
                     "<div style='position:absolute;left:100px;top:0;width:50px;height:50px;cursor:progress'></div>"
                     "</body>"));
    // Looks at the latest cursor alone. Neighbouring steps below expect different cursors, so the
    // report left from one step can't pass for that of the next.
    const auto movesTo = [&](int32_t x, Cursor cursor) {
        view_->InjectMouseMove(x, 10);
        return Pump([&] { return !listener_.cursors.empty() && listener_.cursors.back() == cursor; });
    };
    EXPECT_TRUE(movesTo(10, Cursor::Hand));
    EXPECT_TRUE(movesTo(120, Cursor::Progress));
    // Past the three boxes the page has its default cursor, which is Cursor::Pointer here; CSS's
    // pointer is Cursor::Hand, and a link has that without any style.
    EXPECT_TRUE(movesTo(180, Cursor::Pointer));
    EXPECT_TRUE(movesTo(60, Cursor::Hand));
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
