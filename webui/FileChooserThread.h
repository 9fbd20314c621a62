#pragma once

#include "base/String.h"
#include "base/Thread.h"

namespace NexluminaBootStrapper {

// Shows the open-file dialog on a thread of its own, so that frames go on while it is open.
class FileChooserThread final : public Thread {
public:
    explicit FileChooserThread(const String& initialFolder);

    void Run() override;
    bool IsFinished() override;
    // The full path of the chosen file; empty while the dialog is open and when it was cancelled.
    String GetChosenFile();

private:
    const String initialFolder_;
    String chosenPath_;
    bool done_ = false;
};

} // namespace NexluminaBootStrapper
