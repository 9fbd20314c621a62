#pragma once

#include "base/String.h"
#include "files/LocalFileManager.h"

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

// Puts the staged content in place of the target once its MD5 is the expected one (any content
// when none is expected). The content is durable before it is renamed over the target, and the
// rename before the target's new ".INFO" is written; the old ".INFO" goes before the target
// changes. At every moment, also after a power cut, the target holds its old or its new content,
// and a ".INFO" beside it never names content it lacks. The staged file is gone afterwards either
// way. False, with a debug line that begins with caller and names the file, when the content is
// refused or cannot be put in place; failure, when given, then takes what the install folder
// refused (LocalFailureText), or stays as it was when the content itself was wrong.
bool InstallStagedFile(const String& staged, const String& target, const String& expectedMd5, const char* caller,
                       const String& fileName, String* failure = nullptr);

// The same for a staged file whose MD5 was taken from the bytes as they went into it.
bool InstallWrittenFile(const String& staged, const String& target, const String& expectedMd5,
                        const String& writtenMd5, const char* caller, const String& fileName,
                        String* failure = nullptr);

} // namespace NexluminaBootStrapper
