#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "installer/DownloadItem.h"
#include "installer/PackFileEntry.h"

#include <cstdint>
#include <functional>

namespace NexluminaBootStrapper {

// INITIALPACKS.XML: the packs of a first install and the pieces of the files they hold.
struct InitialPacks {
    // Name, size and MD5 of each pack, in document order.
    Array<DownloadItem> Packs;
    Array<PackFileEntry> Entries;
};

// FILETOC.XML: every file of a version.
struct FileToc {
    // Name, version path, sizes, MD5, patches, meta tag, the server's name and the initial flag of
    // each file, in document order.
    Array<DownloadItem> Files;
    // The file marked as the game's main executable; empty when none is.
    String PrimaryBinaryName;
};

// The tables are read into memory whole and parsed there: one larger than this, as fetched or
// once inflated, is refused.
constexpr int32_t TableLimitBytes = 64 * 1024 * 1024;

// "PACK" + the number + ".FILE".
String PackFileName(int32_t index);

// A name of a file that stays inside the install folder: not empty, not absolute, no drive, no ".."
// part (with either separator), no NUL or other control character, and no folder's name (a last
// part that is empty or ".").
bool IsSafeFileName(const String& name);

// A name the installer, the launcher or the connection keeps its own records under, or one whose
// folders would take such a record's place, compared ignoring case: in the folder itself
// INSTALLEDVERV2, PRIMARYBINARY, Versions.blob, INITIALPACKS.XML, PACKS.DONE, FILETOC.COM,
// FILETOC.XML, LoginInfo.txt, LauncherPath, the packs and the slots' TEMPFILE files; in any folder
// a name ending ".INFO", "TEMPFILE", ".TEMP" or ".DOWNLOAD" (a checksum, a staged, a patched or a
// downloading file). Every part of the name is judged, the last as a file and the others as
// folders; "." and empty parts name no folder.
bool IsInstallerRecordName(const String& name);

// The name as a status line may show it: control characters as "?".
String PrintableName(const String& name);

// Both parse a writable, NUL-terminated document in place into out. False when nothing of it may
// be used, with the reason in error and nothing in out: a parse error, a missing part, nesting too
// deep, a refused name (one that leaves the folder, one of the installer's own records, or one
// below another file of the table), or a size, offset or number that cannot be (negative, or
// beyond 32 bits); the entry is named. stopped is looked at all along the read, after every so
// much work: once it says so the read ends with "the read was stopped".
bool ParseInitialPacks(char* text, InitialPacks& out, String& error, const std::function<bool()>& stopped);
bool ParseFileToc(char* text, FileToc& out, String& error, const std::function<bool()>& stopped);
// A read that is not stopped.
bool ParseInitialPacks(char* text, InitialPacks& out, String& error);
bool ParseFileToc(char* text, FileToc& out, String& error);

} // namespace NexluminaBootStrapper
