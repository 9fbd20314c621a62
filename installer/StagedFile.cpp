#include "installer/StagedFile.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "installer/LocalFileDigest.h"
#include "installer/ReplacedFileCloser.h"
#include "installer/XmlTables.h"

#include <cerrno>

namespace NexluminaBootStrapper {

String InfoPathOf(const String& path)
{
    return path + u".INFO";
}

String LocalFailureText(const char16_t* action, const String& fileName, int error)
{
    return String(u"could not ") + action + u" " + PrintableName(fileName) + u": " + SystemErrorText(error);
}

bool WriteInfoFile(const String& path, const String& md5Text)
{
    return LocalFileManager::ReplaceFile(InfoPathOf(path), md5Text, Durability::Later);
}

bool InstallStagedFile(const String& staged, const String& target, const String& expectedMd5, const char* caller,
                       const String& fileName, String* failure)
{
    LocalFileDigest digest(staged);
    return InstallWrittenFile(staged, target, expectedMd5, digest.Text(), caller, fileName, failure);
}

bool InstallWrittenFile(const String& staged, const String& target, const String& expectedMd5,
                        const String& writtenMd5, const char* caller, const String& fileName, String* failure)
{
    if (writtenMd5.IsEmpty() || (!expectedMd5.IsEmpty() && writtenMd5 != expectedMd5)) {
        DebugLog("%s: MD5 mismatch %s", caller, WideToAnsi(fileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        return false;
    }
    const auto refused = [&](const char16_t* action, const String& name) {
        const int error = errno;
        const String text = LocalFailureText(action, name, error);
        DebugLog("%s: %s", caller, WideToAnsi(text.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        if (failure != nullptr) {
            *failure = text;
        }
        return false;
    };
    const String infoName = InfoPathOf(fileName);
    // What the name will hold is on the disk before the name holds it.
    if (!LocalFileManager::SyncFile(staged)) {
        return refused(u"write", fileName);
    }
    const String info = InfoPathOf(target);
    // Open past the delete and the rename, the old content is freed off this thread.
    ReplacedFileCloser& closer = ReplacedFileCloser::Instance();
    const ReplacedFileCloser::Held oldInfo = closer.Hold(info);
    const ReplacedFileCloser::Held oldTarget = closer.Hold(target);
    if (!LocalFileManager::DeleteFile(info, false)) {
        return refused(u"remove", infoName);
    }
    if (!LocalFileManager::MoveFile(staged, target)) {
        return refused(u"rename", fileName);
    }
    // The rename is on the disk before a record claims what it put there.
    if (!LocalFileManager::SyncFolderOf(target)) {
        return refused(u"write", fileName);
    }
    return WriteInfoFile(target, writtenMd5) || refused(u"write", infoName);
}

} // namespace NexluminaBootStrapper
