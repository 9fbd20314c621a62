#pragma once

#include "base/String.h"
#include "files/LocalFileManager.h"
#include "installer/StagedFilePlacer.h"

namespace NexluminaBootStrapper {

// The path of the ".INFO" record beside the file.
String InfoPathOf(const String& path);

// What the install folder refused, as the install tells it: "could not <action> <name>: <the
// system's reason for the error>".
String LocalFailureText(const char16_t* action, const String& fileName, int error);

// The ".INFO" record beside the file: the MD5 text of what the file holds, replacing the earlier
// record whole, without a sync: the record comes only after what it names is on the disk, a torn
// or empty one matches no digest, and the file system is synced before the version is recorded.
// False, with errno saying why, when it could not be written.
bool WriteInfoFile(const String& path, const String& md5Text);

// Hands the staged content to the placer to take the target's place once its MD5 is the expected
// one (any content when none is expected); content that is refused goes at once, with a debug line
// that begins with caller and names the file, and placed is told so on this thread.
void InstallStagedFile(StagedFilePlacer& placer, const String& staged, const String& target,
                       const String& expectedMd5, const char* caller, const String& fileName,
                       StagedFilePlacer::Placed placed);

// The same for a staged file whose MD5 was taken from the bytes as they went into it.
void InstallWrittenFile(StagedFilePlacer& placer, const String& staged, const String& target,
                        const String& expectedMd5, const String& writtenMd5, const char* caller,
                        const String& fileName, StagedFilePlacer::Placed placed);

} // namespace NexluminaBootStrapper
