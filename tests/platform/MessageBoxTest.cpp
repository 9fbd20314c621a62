#include "platform/MessageBox.h"
#include "platform/RecordingProcessStarter.h"

#include <gtest/gtest.h>

using namespace NexluminaBootStrapper::Os;

TEST(MessageBox, ShowsTheTextAsAWarningDialogWithoutReadingMarkup)
{
    RecordingProcessStarter starter;
    const ScopedProcessStarter install(starter);
    testing::internal::CaptureStderr();
    ShowWarningMessageBox("Caption <b>", "Text & <i>more</i>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption <b>: Text & <i>more</i>\n");
    const std::vector<std::vector<std::string>> expected{
        {"zenity", "--warning", "--no-markup", "--title=Caption <b>", "--text=Text & <i>more</i>"}};
    EXPECT_EQ(starter.Ran(), expected);
}
