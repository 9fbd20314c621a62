#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "installer/DownloadItem.h"
#include "installer/PackFileEntry.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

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

// Splits a name of a table as the file system takes it: into the texts between its separators
// ("\" and "/"), where an empty or a "." part names nothing. found(part, end) is asked for each
// part that names something, in order, with the offset just past it in the name, up to the first
// it accepts; true when one was. A part that a separator follows names a folder; the part that
// ends the name names the file. The name may be in its system form (UTF-8) as well.
template <class Char, class Found>
bool AnyNamedPart(std::basic_string_view<Char> name, const Found& found)
{
    constexpr Char separators[] = {Char('\\'), Char('/'), Char()};
    for (std::size_t begin = 0; begin <= name.size();) {
        const std::size_t end = std::min(name.find_first_of(separators, begin), name.size());
        const std::basic_string_view<Char> part = name.substr(begin, end - begin);
        const bool names = !part.empty() && !(part.size() == 1 && part[0] == Char('.'));
        if (names && found(part, end)) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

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
