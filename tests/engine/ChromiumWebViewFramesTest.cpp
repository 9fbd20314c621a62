/*
 * Hands protocol events straight to a ChromiumWebView and checks through its two counters that
 * frames and script contexts are forgotten when they should be. The fixture's helpers send the
 * events of a whole step, such as a child frame coming or the main document being replaced, in a
 * browser's order. The tests string these steps together on one view, so its tables carry over
 * from step to step.
 */
#include "engine/ChromiumWebCore.h"
#include "engine/ChromiumWebView.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr char kMain[] = "MAINFRAME";
constexpr char kOrigin[] = "http://127.0.0.1:18470";

// A view fed the protocol's events as the browser sends them, without a browser.
class ChromiumWebViewFramesTest : public testing::Test {
protected:
    void Navigated(const std::string& frame, const std::string& parent, const std::string& url)
    {
        // Only a child frame names a parent; a description without parentId stands for the main
        // frame.
        Json description = {{"id", frame}, {"loaderId", "L" + frame}, {"url", url}};
        if (!parent.empty()) {
            description["parentId"] = parent;
        }
        view_->HandleEvent("Page.frameNavigated", {{"frame", description}});
    }
    void ContextCreated(int64_t id, const std::string& frame)
    {
        view_->HandleEvent("Runtime.executionContextCreated",
                           {{"context",
                             {{"id", id},
                              {"origin", kOrigin},
                              {"name", ""},
                              {"auxData", {{"isDefault", true}, {"type", "default"}, {"frameId", frame}}}}}});
    }
    // A frame of the main document comes, loads about:blank and gets its script context.
    void ChildComes(const std::string& frame, int64_t context)
    {
        view_->HandleEvent("Page.frameAttached", {{"frameId", frame}, {"parentFrameId", kMain}});
        Navigated(frame, kMain, "about:blank");
        view_->HandleEvent("Page.frameStartedLoading", {{"frameId", frame}});
        ContextCreated(context, frame);
        view_->HandleEvent("Page.frameStoppedLoading", {{"frameId", frame}});
    }
    // The frame and its context go by separate events, so the context's id must be the one given
    // to ChildComes.
    void ChildGoes(const std::string& frame, int64_t context, const char* reason = "remove")
    {
        view_->HandleEvent("Page.frameDetached", {{"frameId", frame}, {"reason", reason}});
        view_->HandleEvent("Runtime.executionContextDestroyed", {{"executionContextId", context}});
    }
    void MainDocument(int64_t context)
    {
        // The old contexts are cleared before the new one is announced; the other way round, the
        // new one would be cleared too.
        view_->HandleEvent("Runtime.executionContextsCleared", Json::object());
        Navigated(kMain, "", std::string(kOrigin) + "/Overlay/Overlay/");
        ContextCreated(context, kMain);
    }

    // Must stay above view_, which is built with a reference to it and has to be destroyed first.
    ChromiumWebCore core_{WebConfig{}};
    std::shared_ptr<ChromiumWebView> view_ = std::make_shared<ChromiumWebView>(core_, kMain, "session", 100, 100);
};

TEST_F(ChromiumWebViewFramesTest, TenThousandFramesOneAfterAnotherLeaveTheViewsTablesAsTheyWere)
{
    MainDocument(1);
    ASSERT_EQ(view_->TrackedFrameCount(), 1u);
    ASSERT_EQ(view_->TrackedContextCount(), 1u);
    ChildComes("CHILD", 2);
    EXPECT_EQ(view_->TrackedFrameCount(), 2u);
    EXPECT_EQ(view_->TrackedContextCount(), 2u);
    ChildGoes("CHILD", 2);
    for (int64_t i = 0; i < 10000; ++i) {
        const std::string frame = "FRAME" + std::to_string(i);
        // Ids 1 and 2 are taken by the main document and CHILD, so these start at 3.
        ChildComes(frame, i + 3);
        ChildGoes(frame, i + 3);
    }
    EXPECT_EQ(view_->TrackedFrameCount(), 1u);
    EXPECT_EQ(view_->TrackedContextCount(), 1u);
}

TEST_F(ChromiumWebViewFramesTest, AFrameSwappedIntoAnotherRendererStaysAndALeftDocumentsFramesGo)
{
    MainDocument(1);
    ChildComes("SWAPPED", 2);
    // A swap ends the context here but keeps the frame, so the main frame and this one still
    // count.
    ChildGoes("SWAPPED", 2, "swap");
    EXPECT_EQ(view_->TrackedFrameCount(), 2u) << "the frame lives on elsewhere";
    for (int64_t i = 0; i < 50; ++i) {
        ChildComes("FRAME" + std::to_string(i), i + 3);
    }
    // The main frame, SWAPPED and the 50 new ones.
    EXPECT_EQ(view_->TrackedFrameCount(), 52u);
    // The browser reports no detach for the frames of the document that the main frame leaves.
    MainDocument(100);
    EXPECT_EQ(view_->TrackedFrameCount(), 1u);
    EXPECT_EQ(view_->TrackedContextCount(), 1u);
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
