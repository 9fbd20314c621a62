/*
 * Checks how a page's request for a file is answered, with a preset process run standing in for
 * the dialog program. A test sets the run's exit code and output, raises the request on a scripted
 * view and runs manager frames until the outcome can be seen. The page's answer is read from the
 * view's call log, the dialog's opening and closing from the flags that the listener collects.
 */
#include "platform/RecordingProcessStarter.h"
#include "tests/support/HangLimit.h"
#include "tests/support/ProcessThreads.h"
#include "tests/webui/ScriptedManagerFixture.h"

#include <chrono>
#include <thread>

namespace NexluminaBootStrapper {
namespace {

using Engine::ScriptedWebView;

class FileChooserTest : public ScriptedManagerTest {
protected:
    FileChooserTest() : install_(starter_)
    {
        browser_->AddFileChooserVisibilityChangedListener(&Noted, &visibility_);
        browser_->Show();
    }
    static void Noted(WebBrowser::FileChooserVisibilityChangedParams* params, void* visibility)
    {
        static_cast<std::vector<bool>*>(visibility)->push_back(params->Visible);
    }
    // Runs frames until the dialog thread has ended and been answered for, or the hang limit passed.
    void UpdateUntilClosed()
    {
        const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
        // Two entries mean one opening and one closing. Reaching the limit fails nothing here: the
        // expectations after the call do that.
        while (visibility_.size() < 2 && std::chrono::steady_clock::now() < deadline) {
            Manager().Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    static std::vector<std::string> ChoicesOf(const ScriptedWebView* view)
    {
        std::vector<std::string> choices;
        for (const std::string& call : view->Calls()) {
            if (call.rfind("DidChooseFiles", 0) == 0) {
                // The name and the separator after it take 15 characters, so "DidChooseFiles []"
                // gives "[]".
                choices.push_back(call.substr(15));
            }
        }
        return choices;
    }
    void Ask(ScriptedWebView* view, const char16_t* folder)
    {
        Engine::WebFileChooserInfo info;
        info.defaultFileName = Engine::WebString(folder);
        view->RaiseShowFileChooser(info);
        // One frame is enough for the opening to be noted: the first test expects {true} straight
        // after this call.
        Manager().Update();
    }

    // Declared before install_, which is built from it and so is destroyed first.
    Os::RecordingProcessStarter starter_;
    Os::ScopedProcessStarter install_;
    std::unique_ptr<WebBrowser> browser_ = PlainBrowser();
    std::vector<bool> visibility_;
};

TEST_F(FileChooserTest, TheChosenFileReachesThePageAFrameAfterTheDialogClosed)
{
    starter_.SetCapturedRun(Os::CapturedRun{0, "/home/user/My Files/save game.dat\n"});
    Ask(WebView(0), u"/home/user/My Files");
    EXPECT_EQ(visibility_, std::vector<bool>{true});
    UpdateUntilClosed();
    EXPECT_EQ(visibility_, (std::vector<bool>{true, false}));
    EXPECT_EQ(ChoicesOf(WebView(0)), std::vector<std::string>{"[\"/home/user/My Files/save game.dat\"]"});
    ASSERT_EQ(starter_.Ran().size(), 1u);
    // The folder is passed with a slash at its end, and the line break that ended the program's
    // output is not part of the chosen name.
    EXPECT_EQ(starter_.Ran()[0].back(), "--filename=/home/user/My Files/");
}

TEST_F(FileChooserTest, ACancelledDialogAnswersWithNoFile)
{
    // A cancelled dialog is a run with exit code 1 and no output; the page still gets an answer,
    // an empty list.
    starter_.SetCapturedRun(Os::CapturedRun{1, ""});
    Ask(WebView(0), u"");
    UpdateUntilClosed();
    EXPECT_EQ(visibility_, (std::vector<bool>{true, false}));
    EXPECT_EQ(ChoicesOf(WebView(0)), std::vector<std::string>{"[]"});
    EXPECT_TRUE(Logged("FileChooser::Tick: calling engine DidChooseFiles() with 0 files."));
}

TEST_F(FileChooserTest, AViewDestroyedWhileItsDialogIsOpenGetsNoAnswer)
{
    starter_.SetCapturedRun(Os::CapturedRun{0, "/tmp/x\n"});
    ScriptedWebView* content = WebView(0);
    // Counted before the dialog opens, so that a return to this number shows that its thread has
    // ended.
    const std::size_t threads = Testing::LiveThreadNames().size();
    Ask(content, u"/tmp");
    // The browser and its views go while the dialog is open.
    browser_.reset();
    // The frames that follow take the answer of a dialog whose thread has ended.
    const auto deadline = std::chrono::steady_clock::now() + Testing::hangLimit;
    while (Testing::LiveThreadNames().size() > threads && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(Testing::LiveThreadNames().size(), threads) << "the dialog thread did not end";
    // Several frames give a late answer the chance to arrive, which the expectations below would
    // then catch.
    for (int frames = 0; frames < 20; ++frames) {
        Manager().Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(content->IsDestroyed());
    EXPECT_TRUE(ChoicesOf(content).empty());
    // Only the opening was noted: the browser went before the dialog closed.
    EXPECT_EQ(visibility_, std::vector<bool>{true});
}

} // namespace
} // namespace NexluminaBootStrapper
