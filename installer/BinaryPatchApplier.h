#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

class Md5;
struct LocalFileHandle;

// Applies a bsdiff 4 patch ("BSDIFF40") held in memory to a file: the new content is written
// beside the target as target + ".TEMP" and renamed over it, so the target holds either its old
// or its new content, never a mixture, and no ".TEMP" is left. 1 when the target now holds the
// new content, 0 when the patch failed (the target is unchanged).
int32_t ApplyPatchFile(const String& targetPath, const Array<uint8_t>& patch);

// Where ApplyPatchFile writes the new content: beside the target.
String PatchedPathOf(const String& targetPath);

// The new content of the old file under the patch into its own file, which is removed again when
// the patch fails; true when it holds all of it. written, when given, takes the new file's bytes
// as they are written. False with errno 0 when the patch does not apply, or with the system's error
// when the file could not be written.
bool WritePatchedFile(const String& oldPath, const Array<uint8_t>& patch, const String& outputPath,
                      Md5* written = nullptr);

// Writes the new file of the patch over the old file into the open output, streaming both files
// through one work buffer. Refuses (0, with a debug line) a patch whose header or control values
// are negative or beyond 32 bits, whose blocks run past the patch, the old file or the new file,
// whose streams are corrupt or short, and a missing old file.
int32_t GenerateFileDiff(const String& oldPath, const Array<uint8_t>& patch, LocalFileHandle* output,
                         Md5* written = nullptr);

} // namespace NexluminaBootStrapper
