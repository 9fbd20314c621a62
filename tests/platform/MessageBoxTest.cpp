#include "platform/MessageBox.h"
#include "platform/RecordingProcessStarter.h"

#include "support/ScopedEnvironment.h"
#include "tests/platform/FakeProgramPath.h"

#include <gtest/gtest.h>

#include <optional>

using namespace NexluminaBootStrapper::Os;
using NexluminaBootStrapper::Testing::FakeProgramPath;
using NexluminaBootStrapper::Testing::ScopedEnvironment;

TEST(MessageBox, ShowsTheTextAsAWarningDialogWithoutReadingMarkup)
{
    RecordingProcessStarter starter;
    const ScopedProcessStarter install(starter);
    const ScopedEnvironment display("DISPLAY", ":0");
    testing::internal::CaptureStderr();
    ShowWarningMessageBox("Caption <b>", "Text & <i>more</i>");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Caption <b>: Text & <i>more</i>\n");
    const std::vector<std::vector<std::string>> expected{
        {"zenity", "--warning", "--no-markup", "--title=Caption <b>", "--text=Text & <i>more</i>"}};
    EXPECT_EQ(starter.Ran(), expected);
}

// The dialog program found on PATH, as it is started for real: the text always reaches stderr, and
// the dialog gets it only where one can open.
TEST(MessageBox, ReachesStderrWhereverNoDialogCanOpen)
{
    struct Case {
        const char* what;
        std::optional<std::string> display;
        std::optional<std::string> waylandDisplay;
        bool dialogInstalled;
        int dialogExitCode;
        bool dialogRuns;
    };
    const Case cases[] = {
        {"a dialog on the X display", ":0", std::nullopt, true, 0, true},
        {"a dialog on the Wayland display", std::nullopt, "wayland-0", true, 0, true},
        {"a dialog that cannot open", ":0", std::nullopt, true, 1, true},
        {"no display", std::nullopt, std::nullopt, true, 0, false},
        {"an empty display name", "", std::nullopt, true, 0, false},
        {"no dialog program", ":0", std::nullopt, false, 0, false},
    };
    const std::string text = "First line.\n\nDetails: \"quoted\" & <b>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScopedEnvironment display("DISPLAY", c.display);
        const ScopedEnvironment waylandDisplay("WAYLAND_DISPLAY", c.waylandDisplay);
        const FakeProgramPath dialog("zenity", c.dialogInstalled, c.dialogExitCode);
        testing::internal::CaptureStderr();
        ShowWarningMessageBox("Launcher", text);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Launcher: " + text + "\n");
        if (c.dialogRuns) {
            EXPECT_EQ(dialog.LastArguments(), (std::vector<std::string>{"--warning", "--no-markup",
                                                                         "--title=Launcher", "--text=" + text}));
        } else {
            EXPECT_EQ(dialog.LastArguments(), std::nullopt);
        }
    }
}
