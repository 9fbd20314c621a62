/*
 * Checks staged content against its expected MD5 and either passes it to the placer or deletes it,
 * and writes the record and failure texts that go with a placed file. InstallStagedFile takes the
 * digest from the staged file itself and then follows the same path as InstallWrittenFile.
 */
#include "installer/StagedFile.h"

#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "installer/LocalFileDigest.h"
#include "installer/XmlTables.h"

#include <utility>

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

void InstallStagedFile(StagedFilePlacer& placer, const String& staged, const String& target,
                       const String& expectedMd5, const char* caller, const String& fileName,
                       StagedFilePlacer::Placed placed)
{
    LocalFileDigest digest(staged);
    InstallWrittenFile(placer, staged, target, expectedMd5, digest.Text(), caller, fileName, std::move(placed));
}

void InstallWrittenFile(StagedFilePlacer& placer, const String& staged, const String& target,
                        const String& expectedMd5, const String& writtenMd5, const char* caller,
                        const String& fileName, StagedFilePlacer::Placed placed)
{
    // An empty digest is refused even when no MD5 is expected; with one expected, the two texts
    // must be equal.
    if (writtenMd5.IsEmpty() || (!expectedMd5.IsEmpty() && writtenMd5 != expectedMd5)) {
        DebugLog("%s: MD5 mismatch %s", caller, WideToAnsi(fileName.CStr()).Get());
        LocalFileManager::DeleteFile(staged, false);
        if (placed) {
            // The empty reason marks refused content, whereas the placer gives a text when the
            // folder refused a step.
            placed(false, String());
        }
        return;
    }
    // From here placed is called later, on the placer's thread.
    placer.Place(staged, target, writtenMd5, caller, fileName, std::move(placed));
}

} // namespace NexluminaBootStrapper
