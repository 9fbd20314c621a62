#include "engine/BitmapSurface.h"
#include "engine/ScriptedWebCore.h"
#include "tests/engine/RecordingListener.h"

#include <gtest/gtest.h>

namespace NexluminaBootStrapper::Engine {
namespace {

class ScriptedWebCoreTest : public testing::Test {
protected:
    // The downcast is unchecked, and the result goes straight to the listener, so call this only
    // while view creation is not set to fail. Views made in one test share the one listener and
    // its records.
    ScriptedWebView* MakeView(int32_t width, int32_t height)
    {
        auto* view = static_cast<ScriptedWebView*>(core_.CreateWebView(width, height));
        listener_.Attach(view);
        return view;
    }
    // Ask again after each Update rather than keeping the pointer: a paint that follows a resize
    // comes on another surface, and a destroyed view has none.
    BitmapSurface* Bitmap(ScriptedWebView* view) { return static_cast<BitmapSurface*>(view->GetSurface()); }

    ScriptedWebCore core_;
    RecordingListener listener_;
};

// Pixels of a width x height image whose pixel (x, y) is 0xFF0000yx in 0xAARRGGBB.
std::vector<uint8_t> Numbered(int32_t width, int32_t height)
{
    // Widening before the multiplication keeps the product out of 32-bit arithmetic. The vector
    // starts zeroed, which is what leaves the third byte of each pixel, red, at 0.
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        // With width 4, byte offset 44 is pixel 11, so x = 11 % 4 = 3 and y = 11 / 4 = 2. The
        // bytes 03 02 00 FF then read as 0xFF000203 on a little-endian machine.
        const auto pixel = static_cast<int32_t>(i / 4);
        pixels[i] = static_cast<uint8_t>(pixel % width);
        pixels[i + 1] = static_cast<uint8_t>(pixel / width);
        pixels[i + 3] = 255;
    }
    return pixels;
}

// Must agree with Numbered: (3, 2) gives 0xFF000203. Both coordinates have to stay below 256,
// since a larger one would spill into the next channel here while Numbered cuts it to a byte.
uint32_t NumberedPixel(int32_t x, int32_t y) { return 0xFF000000u | uint32_t(y) << 8 | uint32_t(x); }

TEST_F(ScriptedWebCoreTest, NoticesArriveInTheNextUpdateInTheOrderRaised)
{
    ScriptedWebView* view = MakeView(10, 10);
    view->RaiseBeginLoadingFrame(1, true, WebURL(u"a:1"), false);
    view->RaiseFinishLoadingFrame(1, true, WebURL(u"a:1"));
    view->RaiseCrashed(TerminationStatus::Crashed);
    // Raising only queues; a listener called at once would already hold entries here.
    EXPECT_TRUE(listener_.notices.empty());
    core_.Update();
    EXPECT_EQ(listener_.notices, (std::vector<std::string>{"Begin main a:1", "Finish main a:1"}));
    // Crashes are kept in a list of their own, so these two checks do not show the order of the
    // crash against the notices.
    EXPECT_EQ(listener_.crashes, std::vector<TerminationStatus>{TerminationStatus::Crashed});

    // A detached listener hears nothing; a notice raised during delivery waits for the next Update.
    view->SetLoadListener(nullptr);
    view->RaiseFinishLoadingFrame(1, true, WebURL(u"a:2"));
    core_.Update();
    EXPECT_EQ(listener_.notices.size(), 2u);
    // The core's log holds creation and updates only; what was raised on the view leaves no entry
    // in it.
    EXPECT_EQ(core_.Calls(), (std::vector<std::string>{"CreateWebView 10 10", "Update", "Update"}));
}

TEST_F(ScriptedWebCoreTest, PageCallsOfGlobalObjectsReachTheMethodHandlerWithTheObjectsId)
{
    ScriptedWebView* view = MakeView(10, 10);
    // The next two creations give undefined and the third succeeds, which lets a test drive a
    // caller's retries.
    view->FailGlobalObjectCreation(2);
    EXPECT_TRUE(view->CreateGlobalJavascriptObject(u"nativeInterface").IsUndefined());
    EXPECT_TRUE(view->CreateGlobalJavascriptObject(u"nativeInterface").IsUndefined());
    JSObject native = view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject();
    // A zero id on both sides would let the comparisons below agree without proving that an object
    // exists.
    ASSERT_NE(native.RemoteId(), 0u);
    EXPECT_EQ(view->GlobalObjectId(u"nativeInterface"), native.RemoteId());

    JSArray arguments;
    arguments.Push(WebString(u"close"));
    // The page's side names the object by its global name; the listener is told the object's id
    // instead.
    view->RaiseMethodCall(u"nativeInterface", u"SendFunctionCallToNativeJSON", arguments);
    core_.Update();
    ASSERT_EQ(listener_.calls.size(), 1u);
    EXPECT_EQ(listener_.calls[0].objectId, native.RemoteId());
    EXPECT_EQ(listener_.calls[0].method, "SendFunctionCallToNativeJSON");
    EXPECT_EQ(ToUtf8(listener_.calls[0].arguments[0].ToString()), "close");
}

TEST_F(ScriptedWebCoreTest, EveryCallIsRecorded)
{
    ScriptedWebView* view = MakeView(10, 10);
    JSObject native = view->CreateGlobalJavascriptObject(u"nativeInterface").ToObject();
    native.SetCustomMethod(u"trace");
    native.SetProperty(u"popupMenuControl", 7);
    // Scripts the answer for exactly this text. A text with no scripted answer, such as "other"
    // below, gives undefined.
    view->SetScriptResult(u"window", view->PageObject(u"window"));
    // Taken before the load further down, so that the same id can later stand for a document that
    // is gone.
    const int64_t document = view->TopLevelDocument().documentId;
    JSObject window = view->ExecuteJavascriptWithResult(u"window", document).ToObject();
    JSArray arguments;
    arguments.Push(WebString(u"ok"));
    arguments.Push(1);
    JSObject record;
    record.SetProperty(u"a", true);
    arguments.Push(record);
    window.Invoke(u"OnResult", arguments);
    EXPECT_TRUE(view->ExecuteJavascriptWithResult(u"other", document).IsUndefined());
    // An empty object name means the page's window, so this logs the same Invoke line as the
    // direct call above.
    view->CallJavascriptFunction(u"", u"OnResult", arguments, document);
    // No object was scripted for "other", so the call is logged with "no object" and not as an
    // Invoke.
    view->CallJavascriptFunction(u"other", u"Show", JSArray(), document);
    view->ExecuteJavascript(u"f(1)", document);

    view->LoadURL(WebURL(u"about:blank"));
    // The load is another document: the one before runs nothing.
    EXPECT_TRUE(view->ExecuteJavascriptWithResult(u"window", document).IsUndefined());
    // For a gone document the call is logged under its own name with the document's id, not as the
    // Invoke it would otherwise become.
    view->CallJavascriptFunction(u"", u"OnResult", JSArray(), document);
    view->ExecuteJavascript(u"f(1)", document);
    EXPECT_NE(view->TopLevelDocument().documentId, document);
    view->Resize(20, 5);
    view->SetTransparent(true);
    view->SetZoom(100);
    view->PauseRendering();
    view->ResumeRendering();
    view->Focus();
    view->InjectMouseMove(3, 4);
    view->InjectMouseDown(MouseButton::Right);
    view->InjectMouseUp(MouseButton::Right);
    view->InjectMouseWheel(-120, 0);
    WebKeyboardEvent key;
    key.type = WebKeyboardEvent::Type::Char;
    key.virtualKeyCode = 65;
    view->InjectKeyboardEvent(key);
    view->DidChooseFiles({WebString(u"/tmp/a b")});
    view->DidSelectPopupMenuItem(2);
    view->DidCancelPopupMenu();
    view->GoBack();
    view->Reload(false);

    // The whole list is compared, so an extra, missing or reordered entry fails. Setting up the
    // script result and asking for the document's id are not logged. Enumerators appear as
    // numbers, and arguments and file paths as JSON, which keeps a path with a space in one piece.
    EXPECT_EQ(view->Calls(), (std::vector<std::string>{
                                 "CreateGlobalJavascriptObject nativeInterface",
                                 "SetCustomMethod nativeInterface.trace",
                                 "SetProperty nativeInterface.popupMenuControl 7",
                                 "ExecuteJavascriptWithResult window",
                                 "Invoke window.OnResult [\"ok\",1,{\"a\":true}]",
                                 "ExecuteJavascriptWithResult other",
                                 "Invoke window.OnResult [\"ok\",1,{\"a\":true}]",
                                 "CallJavascriptFunction other.Show []: no object",
                                 "ExecuteJavascript f(1)",
                                 "LoadURL about:blank",
                                 "ExecuteJavascriptWithResult window in gone document " + std::to_string(document),
                                 "CallJavascriptFunction window.OnResult [] in gone document " +
                                     std::to_string(document),
                                 "ExecuteJavascript f(1) in gone document " + std::to_string(document),
                                 "Resize 20 5",
                                 "SetTransparent true",
                                 "SetZoom 100",
                                 "PauseRendering",
                                 "ResumeRendering",
                                 "Focus",
                                 "InjectMouseMove 3 4",
                                 "InjectMouseDown 2",
                                 "InjectMouseUp 2",
                                 "InjectMouseWheel -120 0",
                                 "InjectKeyboardEvent 2 65",
                                 "DidChooseFiles [\"/tmp/a b\"]",
                                 "DidSelectPopupMenuItem 2",
                                 "DidCancelPopupMenu",
                                 "GoBack",
                                 "Reload false",
                             }));
    // GoBack and Reload are recorded without moving the view from the loaded address.
    EXPECT_EQ(view->GetURL(), WebURL(u"about:blank"));
    EXPECT_EQ(view->KeyboardEvents().back().virtualKeyCode, 65);
}

TEST_F(ScriptedWebCoreTest, PaintsReachTheSurfaceWholePartlyAndScrolled)
{
    ScriptedWebView* view = MakeView(4, 3);
    ASSERT_NE(Bitmap(view), nullptr);
    view->QueuePaint(Numbered(4, 3));
    core_.Update();
    EXPECT_EQ(Bitmap(view)->PixelAt(3, 2), NumberedPixel(3, 2));

    // The 2 x 1 pixels at (1, 1) of a 3 x 2 buffer, painted at (0, 0).
    std::vector<uint8_t> part(3 * 2 * 4, 0xEE);
    // A buffer row is 12 bytes, so the source starts at byte 1 * 12 + 1 * 4 = 16 and its two
    // pixels end with the 24-byte buffer.
    view->QueuePaint(part, 3 * 4, Rect{1, 1, 2, 1}, Rect{0, 0, 2, 1});
    core_.Update();
    EXPECT_EQ(Bitmap(view)->PixelAt(0, 0), 0xEEEEEEEEu);
    EXPECT_EQ(Bitmap(view)->PixelAt(1, 0), 0xEEEEEEEEu);
    // Just right of the painted rectangle, so it must keep the first paint.
    EXPECT_EQ(Bitmap(view)->PixelAt(2, 0), NumberedPixel(2, 0));

    // Down by one row and right by one column inside the whole surface.
    view->QueuePaint(Numbered(4, 3));
    // Queued behind a fresh paint for the same Update: the scroll must move the new numbers, which
    // shows that the queue is applied in order.
    view->QueueScroll(1, 1, Rect{0, 0, 4, 3});
    core_.Update();
    EXPECT_EQ(Bitmap(view)->PixelAt(1, 1), NumberedPixel(0, 0));
    // Catches a wrong copy order. Moving down from the top row would overwrite row 1 with row 0
    // before row 1 is read, and this pixel would show (1, 0).
    EXPECT_EQ(Bitmap(view)->PixelAt(3, 2), NumberedPixel(2, 1));
    // Nothing moves into the uncovered corner, so it keeps its old pixel.
    EXPECT_EQ(Bitmap(view)->PixelAt(0, 0), NumberedPixel(0, 0));
    // Up and left, the rows copied from the top.
    view->QueuePaint(Numbered(4, 3));
    view->QueueScroll(-1, -2, Rect{0, 0, 4, 3});
    core_.Update();
    // The source is the target minus the offset: (0 + 1, 0 + 2) = (1, 2).
    EXPECT_EQ(Bitmap(view)->PixelAt(0, 0), NumberedPixel(1, 2));
    EXPECT_EQ(Bitmap(view)->PixelAt(2, 0), NumberedPixel(3, 2));

    // After a resize the next paint comes on a new surface of the new size.
    view->Resize(2, 2);
    // Resizing alone leaves the old surface in place until a paint arrives.
    EXPECT_EQ(Bitmap(view)->Width(), 4);
    view->QueuePaint(Numbered(2, 2));
    core_.Update();
    EXPECT_EQ(Bitmap(view)->Width(), 2);
    EXPECT_EQ(Bitmap(view)->PixelAt(1, 1), NumberedPixel(1, 1));
}

TEST_F(ScriptedWebCoreTest, DestroyedViewKeepsItsRecordButGetsNothingMore)
{
    ScriptedWebView* view = MakeView(4, 3);
    view->RaiseDocumentReady(WebURL(u"a:1"));
    view->Destroy();
    // The notice was queued before Destroy, so this Update would deliver it if destroying did not
    // drop it.
    core_.Update();
    EXPECT_TRUE(view->IsDestroyed());
    EXPECT_EQ(view->GetSurface(), nullptr);
    EXPECT_TRUE(listener_.notices.empty());
    EXPECT_EQ(core_.Calls()[1], "Destroy 1");
    // The core still holds the destroyed view, which is why the checks above may go on using the
    // pointer.
    EXPECT_EQ(core_.LastView(), view);

    core_.FailCreateWebView(true);
    EXPECT_EQ(core_.CreateWebView(1, 1), nullptr);
}

TEST(WebCore, InitializeMakesOneProcessWideCoreWithTheMakerSet)
{
    // The maker is shared by the whole process, so the earlier one is kept and put back at the end
    // for other tests.
    const auto previous = WebCore::SetMaker([](const WebConfig&) { return std::make_unique<ScriptedWebCore>(); });
    EXPECT_EQ(WebCore::Instance(), nullptr);
    WebCore* core = WebCore::Initialize(WebConfig());
    ASSERT_NE(dynamic_cast<ScriptedWebCore*>(core), nullptr);
    // A second Initialize returns the existing core rather than making another.
    EXPECT_EQ(WebCore::Initialize(WebConfig()), core);
    EXPECT_EQ(WebCore::Instance(), core);
    WebCore::Shutdown();
    EXPECT_EQ(WebCore::Instance(), nullptr);
    WebCore::SetMaker(previous);
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
