/*
 * Loads pages and checks what the view reports of them: the notices of a load that succeeds or
 * fails, a very long address, and the dialogs and windows that a page's script opens. The listener
 * keeps its notices as lines of text in the order they came, so the tests look for a whole line,
 * or compare the places of two.
 */
#include "tests/engine/chromium/ChromiumTestSupport.h"
#include "tests/support/HangLimit.h"

#include <algorithm>

namespace NexluminaBootStrapper::Engine {
namespace {

// Gives -1 for a line that is not there, so a comparison of places also fails when the later line
// is missing: -1 is never greater than a begin of 0 or more.
std::ptrdiff_t IndexOf(const std::vector<std::string>& lines, const std::string& line)
{
    const auto found = std::find(lines.begin(), lines.end(), line);
    return found == lines.end() ? -1 : found - lines.begin();
}

TEST_F(ChromiumTest, LoadsReportBeginAddressReadyAndFinishOfTheMainFrame)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const std::string html = "<p>notices</p><script>console.log('hello', 5, {a: 1});</script>";
    const std::string url = HtmlDataUrl(html);
    ASSERT_TRUE(Load(html));
    const auto& notices = listener_.notices;
    const auto begin = IndexOf(notices, "Begin main " + url);
    EXPECT_GE(begin, 0);
    // Address and Ready are each held to come after Begin, but not to any order between
    // themselves.
    EXPECT_GT(IndexOf(notices, "Address " + url), begin);
    EXPECT_GT(IndexOf(notices, "Ready " + url), begin);
    EXPECT_GT(IndexOf(notices, "Finish main " + url), IndexOf(notices, "Ready " + url));
    // The logged object is told by its class name, not its contents: {a: 1} comes as Object.
    EXPECT_GE(IndexOf(notices, "Console hello 5 Object @1 " + url), 0);
    EXPECT_EQ(ToUtf8(view_->GetURL().Spec()), url);
    EXPECT_FALSE(view_->IsLoading());
}

TEST_F(ChromiumTest, FailedLoadIsReportedWithItsNetworkError)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    // The .invalid domain is reserved and never resolves, so the load fails with Chromium's -105,
    // name not resolved.
    const std::string url = "http://nx-engine-test.invalid/";
    view_->LoadURL(WebURL(WebStringFromUtf8(url)));
    EXPECT_TRUE(Pump([&] { return listener_.Saw("Fail main " + url + " -105"); }));
    EXPECT_TRUE(Pump([&] { return listener_.Saw("Begin main " + url + " error"); }));
    EXPECT_TRUE(Pump([&] { return !view_->IsLoading(); }));
    // Checked once loading has ended, as a Finish could still come before that.
    EXPECT_FALSE(listener_.Saw("Finish main " + url));
}

TEST_F(ChromiumTest, PageOfThreeMegabytesLoads)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const std::string html = "<div hidden id=e>" + std::string(3'000'000, 'x') +
                             "</div><script>nativeInterface.trace('length ' + e.textContent.length);</script>";
    const std::string url = HtmlDataUrl(html);
    view_->LoadURL(WebURL(WebStringFromUtf8(url)));
    EXPECT_TRUE(PumpUntilTrace("length 3000000"));
    EXPECT_TRUE(Pump([&] { return listener_.Saw("Finish main " + url); }));
    // The address has to come back whole, not cut short, though it is over three million
    // characters long.
    EXPECT_EQ(ToUtf8(view_->GetURL().Spec()), url);
}

TEST_F(ChromiumTest, ScriptDialogsAreAnsweredAndNewWindowsReported)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    const std::string html = "<script>alert('hi');"
                             "nativeInterface.trace('confirmed ' + confirm('sure?'));"
                             "window.open('about:blank#new', 'other', 'width=100,height=100');"
                             "</script>";
    ASSERT_TRUE(Load(html));
    EXPECT_TRUE(PumpUntilTrace("confirmed false"));
    // The new window is told with the address of the page that opened it, and the size asked for
    // makes it a popup.
    EXPECT_TRUE(Pump([&] { return listener_.Saw("Created about:blank#new from " + HtmlDataUrl(html) + " popup"); }));
}

// A call whose own script opens a dialog waits for the script, and the script for the dialog's
// answer: the dialog is answered while the call waits, and the call has its answer.
TEST_F(ChromiumTest, ADialogThatACallsScriptOpensIsAnsweredWhileTheCallWaits)
{
    ASSERT_NE(MakeView(200, 100), nullptr);
    ASSERT_TRUE(Load("<p>a page</p>"));
    // The comma passes on the confirm's result alone, and 42 stands for its being answered no.
    EXPECT_EQ(Evaluate(u"alert('asked in a call'), confirm('sure?') ? 1 : 42").ToInteger(), 42);
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
