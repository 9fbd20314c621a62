#include "installer/StagedFile.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "installer/LocalFileDigest.h"
#include "installer/ReplacedFileCloser.h"

namespace NexluminaBootStrapper {

String InfoPathOf(const String& path)
{
    return path + u".INFO";
}

bool WriteInfoFile(const String& path, const String& md5Text)
{
    return LocalFileManager::WriteFile(md5Text, InfoPathOf(path));
}

bool InstallStagedFile(const String& staged, const String& target, const String& expectedMd5, const char* caller,
                       const String& fileName)
{
    LocalFileDigest digest(staged);
    return InstallWrittenFile(staged, target, expectedMd5, digest.Text(), caller, fileName);
}

bool InstallWrittenFile(const String& staged, const String& target, const String& expectedMd5,
                        const String& writtenMd5, const char* caller, const String& fileName)
{
    if (writtenMd5.IsEmpty() || (!expectedMd5.IsEmpty() && writtenMd5 != expectedMd5)) {
        DebugLog("%s: MD5 mismatch %s", caller, WideToAnsi(fileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        return false;
    }
    const String info = InfoPathOf(target);
    // Open past the delete and the rename, the old content is freed off this thread.
    ReplacedFileCloser& closer = ReplacedFileCloser::Instance();
    const ReplacedFileCloser::Held oldInfo = closer.Hold(info);
    const ReplacedFileCloser::Held oldTarget = closer.Hold(target);
    if (!LocalFileManager::DeleteFile(info, false) || !LocalFileManager::MoveFile(staged, target)) {
        DebugLog("%s: cannot replace %s", caller, WideToAnsi(fileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        return false;
    }
    return WriteInfoFile(target, writtenMd5);
}

} // namespace NexluminaBootStrapper
