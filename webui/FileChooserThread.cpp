#include "webui/FileChooserThread.h"

#include "base/DebugLog.h"
#include "base/OpenFileDialog.h"

#include <climits>
#include <unistd.h>

namespace NexluminaBootStrapper {

FileChooserThread::FileChooserThread(const String& initialFolder) : initialFolder_(initialFolder) {}

void FileChooserThread::Run()
{
    // The dialog may change the working folder, which the whole process shares.
    char folder[PATH_MAX];
    const bool remembered = ::getcwd(folder, sizeof folder) != nullptr;
    String chosen;
    const bool ok = ShowOpenFileDialog(initialFolder_, chosen);
    if (remembered && ::chdir(folder) != 0) {
        DebugLog("FileChooserThread::Run: the working folder could not be restored");
    }
    criticalSection_.Lock();
    chosenPath_ = ok ? chosen : String();
    done_ = true;
    criticalSection_.Unlock();
}

bool FileChooserThread::IsFinished()
{
    criticalSection_.Lock();
    const bool done = done_;
    criticalSection_.Unlock();
    return done;
}

String FileChooserThread::GetChosenFile()
{
    criticalSection_.Lock();
    const String chosen = chosenPath_;
    criticalSection_.Unlock();
    return chosen;
}

} // namespace NexluminaBootStrapper
