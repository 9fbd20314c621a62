#pragma once

#include "base/String.h"
#include "files/LocalFileManager.h"

namespace NexluminaBootStrapper {

// The path of the ".INFO" record beside the file.
String InfoPathOf(const String& path);

// The ".INFO" record beside the file: the MD5 text of what the file holds; false when it could
// not be written.
bool WriteInfoFile(const String& path, const String& md5Text);

// Puts the staged content in place of the target once its MD5 is the expected one (any content
// when none is expected). The target's ".INFO" goes before the target changes and comes back,
// with the MD5 of the bytes now in place, after the rename: at every moment the target holds its
// old or its new content, and a ".INFO" beside it never names content it lacks. The staged file
// is gone afterwards either way. False, with a debug line that begins with caller and names the
// file, when the content is refused or cannot be put in place.
bool InstallStagedFile(const String& staged, const String& target, const String& expectedMd5, const char* caller,
                       const String& fileName);

// The same for a staged file whose MD5 was taken from the bytes as they went into it.
bool InstallWrittenFile(const String& staged, const String& target, const String& expectedMd5,
                        const String& writtenMd5, const char* caller, const String& fileName);

} // namespace NexluminaBootStrapper
