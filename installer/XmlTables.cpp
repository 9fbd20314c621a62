#include "installer/XmlTables.h"

#include "base/TextConversion.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

using Node = rapidxml::xml_node<char>;

// The parser recurses once per level of nested elements.
constexpr int maxNesting = 64;
constexpr int64_t int32Max = std::numeric_limits<int32_t>::max();
constexpr int64_t int32Min = std::numeric_limits<int32_t>::min();

bool IsWhitespace(char c)
{
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

bool IsElementNameChar(char c)
{
    return c != '\0' && !IsWhitespace(c) && c != '/' && c != '>' && c != '?';
}

bool IsAttributeNameChar(char c)
{
    return c != '\0' && !IsWhitespace(c) && std::strchr("/<>=?!", c) == nullptr;
}

// Walks the document as the parser does in its default mode, counting element nesting only:
// declarations, processing instructions, comments, CDATA and document types are skipped as the
// parser skips them. Where the parser would stop with an error the walk stops too, with the
// nesting seen so far.
class NestingScan {
public:
    explicit NestingScan(std::string_view text) : text_(text) {}

    bool Within(int limit)
    {
        while ((at_ = text_.find('<', at_)) != std::string_view::npos) {
            ++at_;
            if (!Step(limit)) {
                return depth_ <= limit;
            }
        }
        return true;
    }

private:
    // False when the walk ends here: too deep, or where the parser stops.
    bool Step(int limit)
    {
        if (At(0) == '?') {
            return SkipPast(1, "?>");
        }
        if (Next("!--")) {
            return SkipPast(3, "-->");
        }
        if (Next("![CDATA[")) {
            return SkipPast(8, "]]>");
        }
        if (Next("!DOCTYPE") && IsWhitespace(At(8))) {
            return SkipDocumentType();
        }
        if (At(0) == '!') {
            return SkipPast(1, ">");
        }
        if (At(0) == '/') {
            if (depth_ == 0) {
                return false;
            }
            --depth_;
            return SkipPast(1, ">");
        }
        return Element(limit);
    }

    // The character so far past the walk's place; NUL past the end, as the parser sees it.
    char At(std::size_t offset) const { return at_ + offset < text_.size() ? text_[at_ + offset] : '\0'; }

    bool Next(std::string_view marker) const { return text_.substr(at_).starts_with(marker); }

    // Every search runs over the rest of the text as a view: a search of the C library would
    // measure the whole rest for each tag where a sanitizer checks it.
    bool SkipPast(std::size_t offset, std::string_view marker)
    {
        const std::size_t found = text_.find(marker, at_ + offset);
        if (found == std::string_view::npos) {
            return false;
        }
        at_ = found + marker.size();
        return true;
    }

    bool SkipDocumentType()
    {
        for (at_ += 9; At(0) != '>'; ++at_) {
            if (At(0) == '\0') {
                return false;
            }
            if (At(0) == '[') {
                for (int brackets = 1; brackets > 0;) {
                    ++at_;
                    if (At(0) == '\0') {
                        return false;
                    }
                    brackets += At(0) == '[' ? 1 : At(0) == ']' ? -1 : 0;
                }
            }
        }
        ++at_;
        return true;
    }

    bool Element(int limit)
    {
        const std::size_t name = at_;
        while (IsElementNameChar(At(0))) {
            ++at_;
        }
        if (at_ == name) {
            return false;
        }
        SkipWhitespace();
        while (IsAttributeNameChar(At(0))) {
            if (!Attribute()) {
                return false;
            }
        }
        if (At(0) == '/' && At(1) == '>') {
            at_ += 2;
            return true;
        }
        if (At(0) != '>') {
            return false;
        }
        ++at_;
        return ++depth_ <= limit;
    }

    bool Attribute()
    {
        while (IsAttributeNameChar(At(0))) {
            ++at_;
        }
        SkipWhitespace();
        if (At(0) != '=') {
            return false;
        }
        ++at_;
        SkipWhitespace();
        const char quote = At(0);
        if (quote != '"' && quote != '\'') {
            return false;
        }
        const std::size_t end = text_.find(quote, at_ + 1);
        if (end == std::string_view::npos) {
            return false;
        }
        at_ = end + 1;
        SkipWhitespace();
        return true;
    }

    void SkipWhitespace()
    {
        while (IsWhitespace(At(0))) {
            ++at_;
        }
    }

    const std::string_view text_;
    std::size_t at_ = 0;
    int depth_ = 0;
};

std::string_view NameOf(const Node& node)
{
    return {node.name(), node.name_size()};
}

// The element's first text run as it stands.
std::string_view ValueOf(const Node& node)
{
    return {node.value(), node.value_size()};
}

const Node* FirstElement(const Node& parent)
{
    const Node* child = parent.first_node();
    while (child != nullptr && child->type() != rapidxml::node_element) {
        child = child->next_sibling();
    }
    return child;
}

const Node* NextElement(const Node& node)
{
    const Node* next = node.next_sibling();
    while (next != nullptr && next->type() != rapidxml::node_element) {
        next = next->next_sibling();
    }
    return next;
}

// Text up to a NUL that an entity may have put there.
String TextOf(std::string_view value)
{
    return String(std::string(value).c_str());
}

// The leading number as atoi reads it (blanks, a sign, digits; 0 without digits), kept wide enough
// to tell a value beyond 32 bits.
int64_t NumberOf(std::string_view value)
{
    std::size_t at = 0;
    while (at < value.size() && (IsWhitespace(value[at]) || value[at] == '\v' || value[at] == '\f')) {
        ++at;
    }
    const bool negative = at < value.size() && value[at] == '-';
    if (at < value.size() && (value[at] == '-' || value[at] == '+')) {
        ++at;
    }
    int64_t number = 0;
    for (; at < value.size() && value[at] >= '0' && value[at] <= '9'; ++at) {
        number = std::min<int64_t>(number * 10 + (value[at] - '0'), int32Max + 1);
    }
    return negative ? -number : number;
}

bool FlagOf(std::string_view value)
{
    return value == "true";
}

// What the table gives of one file, or of its meta "File".
struct FileFields {
    std::string_view name;
    String versionPath;
    String md5;
    String metaTag;
    int64_t fileSize = 0;
    int64_t compressedSize = 0;
    Array<FilePatchInfo> patches;
    Array<int64_t> patchSizes;
};

struct FileEntry {
    FileFields file;
    FileFields meta;
    bool isMeta = false;
    bool initial = false;
    bool primary = false;
};

class TableReader {
public:
    explicit TableReader(String& error) : error_(error) {}

    // A name below the install folder; false (with the error) when it is refused.
    bool Name(std::string_view raw, String& name)
    {
        name = TextOf(raw);
        const bool holdsNul = raw.find('\0') != std::string_view::npos;
        if (holdsNul || !IsSafeFileName(name)) {
            return Refuse(String(u"refused file name \"") + PrintableName(name) + (holdsNul ? u"?\"" : u"\""));
        }
        return true;
    }

    // A name the installer writes a file under: also none of its own records.
    bool LocalName(std::string_view raw, String& name)
    {
        if (!Name(raw, name)) {
            return false;
        }
        return !IsInstallerRecordName(name) || Refuse(String(u"reserved file name \"") + PrintableName(name) + u"\"");
    }

    // A byte count or offset of the named entry.
    bool Size(int64_t value, const char16_t* field, const String& entry)
    {
        return (value >= 0 && value <= int32Max) ||
               Refuse(String(field) + u" out of range for \"" + PrintableName(entry) + u"\"");
    }

    bool Integer(int64_t value, const char16_t* field, const String& entry)
    {
        return (value >= int32Min && value <= int32Max) ||
               Refuse(String(field) + u" out of range for \"" + PrintableName(entry) + u"\"");
    }

    bool Refuse(const String& reason)
    {
        error_ = reason;
        return false;
    }

private:
    String& error_;
};

void ReadPatches(const Node& patchInfos, FileFields& into)
{
    for (const Node* patch = FirstElement(patchInfos); patch != nullptr; patch = NextElement(*patch)) {
        if (NameOf(*patch) != "FilePatchInfoXML") {
            continue;
        }
        FilePatchInfo info;
        int64_t size = 0;
        for (const Node* field = FirstElement(*patch); field != nullptr; field = NextElement(*field)) {
            const std::string_view name = NameOf(*field);
            if (name == "PatchFileSize") {
                size = NumberOf(ValueOf(*field));
            } else if (name == "PatchFileMD5") {
                info.PatchFileMD5 = TextOf(ValueOf(*field));
            } else if (name == "PrePatchMD5") {
                info.PrePatchMD5 = TextOf(ValueOf(*field));
            }
        }
        info.PatchFileSize = static_cast<int32_t>(std::clamp<int64_t>(size, int32Min, int32Max));
        into.patches.Add(info);
        into.patchSizes.Add(size);
    }
}

// The fields that an entry and its meta "File" share; false for any other child.
bool ReadFileField(const Node& field, FileFields& into)
{
    const std::string_view name = NameOf(field);
    const std::string_view value = ValueOf(field);
    if (name == "FileName") {
        into.name = value;
    } else if (name == "FileVersionPath") {
        into.versionPath = TextOf(value);
    } else if (name == "MD5") {
        into.md5 = TextOf(value);
    } else if (name == "MetaTag") {
        into.metaTag = TextOf(value);
    } else if (name == "FileSize") {
        into.fileSize = NumberOf(value);
    } else if (name == "CompressedFileSize") {
        into.compressedSize = NumberOf(value);
    } else if (name == "PatchInfos") {
        ReadPatches(field, into);
    } else {
        return false;
    }
    return true;
}

bool IsSteamEntry(const Node& metaEntry)
{
    std::string_view key;
    for (const rapidxml::xml_attribute<char>* attribute = metaEntry.first_attribute(); attribute != nullptr;
         attribute = attribute->next_attribute()) {
        if (std::string_view(attribute->name(), attribute->name_size()) == "MetaKey") {
            key = {attribute->value(), attribute->value_size()};
        }
    }
    return String(u"STEAM") == TextOf(key) && key.size() == 5;
}

void ReadMetaEntries(const Node& metaEntries, FileEntry& into)
{
    for (const Node* metaEntry = FirstElement(metaEntries); metaEntry != nullptr; metaEntry = NextElement(*metaEntry)) {
        if (NameOf(*metaEntry) != "MetaFileEntryXML" || !IsSteamEntry(*metaEntry)) {
            continue;
        }
        into.isMeta = true;
        for (const Node* file = FirstElement(*metaEntry); file != nullptr; file = NextElement(*file)) {
            if (NameOf(*file) != "File") {
                continue;
            }
            for (const Node* field = FirstElement(*file); field != nullptr; field = NextElement(*field)) {
                ReadFileField(*field, into.meta);
            }
        }
    }
}

FileEntry ReadFileEntry(const Node& element)
{
    FileEntry entry;
    for (const Node* field = FirstElement(element); field != nullptr; field = NextElement(*field)) {
        if (ReadFileField(*field, entry.file)) {
            continue;
        }
        const std::string_view name = NameOf(*field);
        if (name == "bIsInitial") {
            entry.initial = FlagOf(ValueOf(*field));
        } else if (name == "bIsPrimaryExecutable") {
            entry.primary = FlagOf(ValueOf(*field));
        } else if (name == "MetaFileEntries") {
            ReadMetaEntries(*field, entry);
        }
    }
    return entry;
}

bool CheckSizes(TableReader& reader, const FileFields& fields, const String& entry)
{
    if (!reader.Size(fields.fileSize, u"FileSize", entry) ||
        !reader.Size(fields.compressedSize, u"CompressedFileSize", entry)) {
        return false;
    }
    for (const int64_t size : fields.patchSizes) {
        if (!reader.Size(size, u"PatchFileSize", entry)) {
            return false;
        }
    }
    return true;
}

bool BuildItem(TableReader& reader, const FileEntry& entry, DownloadItem& item)
{
    if (!reader.LocalName(entry.file.name, item.FileName)) {
        return false;
    }
    // A meta entry is served under another name, with the meta file's values.
    const FileFields& source = entry.isMeta ? entry.meta : entry.file;
    if (!CheckSizes(reader, source, item.FileName) ||
        (entry.isMeta && !source.name.empty() && !reader.Name(source.name, item.RemoteFileName))) {
        return false;
    }
    item.FileVersionPath = source.versionPath;
    item.FileSize = static_cast<int32_t>(source.fileSize);
    item.CompressedFileSize = static_cast<int32_t>(source.compressedSize);
    item.MD5 = source.md5;
    item.PatchInfos = source.patches;
    item.MetaTag = source.metaTag;
    item.bIsInitial = entry.initial;
    return true;
}

// Parses in place with one document; false with the parser's message.
template <class Read>
bool ParseDocument(char* text, String& error, Read read)
{
    if (text == nullptr) {
        error = String(u"no document");
        return false;
    }
    if (!NestingScan(text).Within(maxNesting)) {
        error = String(u"elements nested too deeply");
        return false;
    }
    try {
        const auto document = std::make_unique<rapidxml::xml_document<char>>();
        document->parse<0>(text);
        const Node* root = document->first_node("FileList");
        if (root == nullptr) {
            error = String(u"no FileList element");
            return false;
        }
        return read(*root);
    } catch (const rapidxml::parse_error& failure) {
        error = String(failure.what());
    } catch (const std::bad_alloc&) {
        error = String(u"out of memory");
    }
    return false;
}

bool ReadPack(TableReader& reader, const Node& element, DownloadItem& pack)
{
    int64_t size = 0;
    int64_t index = 0;
    for (const Node* field = FirstElement(element); field != nullptr; field = NextElement(*field)) {
        const std::string_view name = NameOf(*field);
        if (name == "FileSize") {
            size = NumberOf(ValueOf(*field));
        } else if (name == "Index") {
            index = NumberOf(ValueOf(*field));
        } else if (name == "MD5") {
            pack.MD5 = TextOf(ValueOf(*field));
        }
    }
    const String shown = String(u"pack ") + TextOf(std::to_string(index));
    if (!reader.Integer(index, u"Index", shown) || !reader.Size(size, u"FileSize", shown)) {
        return false;
    }
    pack.FileName = PackFileName(static_cast<int32_t>(index));
    pack.FileSize = static_cast<int32_t>(size);
    return true;
}

bool ReadPackFileEntry(TableReader& reader, const Node& element, PackFileEntry& entry)
{
    std::string_view fileName;
    int64_t size = 0;
    int64_t offset = 0;
    int64_t pack = 0;
    int64_t index = 0;
    for (const Node* field = FirstElement(element); field != nullptr; field = NextElement(*field)) {
        const std::string_view name = NameOf(*field);
        const std::string_view value = ValueOf(*field);
        if (name == "FileName") {
            fileName = value;
        } else if (name == "FileSize") {
            size = NumberOf(value);
        } else if (name == "FileOffset") {
            offset = NumberOf(value);
        } else if (name == "PatchFileIndex") {
            pack = NumberOf(value);
        } else if (name == "FileIndex") {
            index = NumberOf(value);
        }
    }
    if (!reader.LocalName(fileName, entry.FileName) || !reader.Size(size, u"FileSize", entry.FileName) ||
        !reader.Size(offset, u"FileOffset", entry.FileName) ||
        !reader.Integer(pack, u"PatchFileIndex", entry.FileName) ||
        !reader.Integer(index, u"FileIndex", entry.FileName)) {
        return false;
    }
    entry.FileSize = static_cast<int32_t>(size);
    entry.FileOffset = static_cast<int32_t>(offset);
    entry.PatchFileIndex = static_cast<int32_t>(pack);
    entry.FileIndex = static_cast<int32_t>(index);
    return true;
}

// Whether found accepts a part of the name between separators ("\" or "/"), empty parts
// included; it is asked in order, up to the first it accepts.
template <class Found>
bool AnyPart(std::u16string_view units, const Found& found)
{
    for (std::size_t begin = 0; begin <= units.size();) {
        const std::size_t end = std::min(units.find_first_of(u"\\/", begin), units.size());
        if (found(units.substr(begin, end - begin))) {
            return true;
        }
        begin = end + 1;
    }
    return false;
}

// The name as the file system takes it, its parts joined by "/": empty and "." parts name no
// folder.
std::u16string PathOf(const String& name)
{
    std::u16string path;
    AnyPart(name.View(), [&](std::u16string_view part) {
        if (!part.empty() && part != u".") {
            path.append(path.empty() ? u"" : u"/").append(part);
        }
        return false;
    });
    return path;
}

// A hash of a path that grows a unit at a time, so that each folder of a name is looked up in
// the time of its own part rather than of the whole path above it: a polynomial modulo the prime
// 2^61 - 1 at a base drawn once a process, so that no table can be written whose folders collide
// with its files.
class GrowingHash {
public:
    void Add(char16_t unit)
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(value_) * Base() + unit;
        const uint64_t folded = static_cast<uint64_t>(product & modulus) + static_cast<uint64_t>(product >> 61);
        value_ = (folded & modulus) + (folded >> 61);
        if (value_ >= modulus) {
            value_ -= modulus;
        }
    }
    uint64_t Value() const { return value_; }

private:
    static constexpr uint64_t modulus = (uint64_t{1} << 61) - 1;

    static uint64_t Base()
    {
        static const uint64_t base = [] {
            std::random_device device;
            const uint64_t drawn = (uint64_t{device()} << 32) | device();
            return (uint64_t{1} << 20) + drawn % (modulus - (uint64_t{1} << 21));
        }();
        return base;
    }

    uint64_t value_ = 0;
};

uint64_t HashOf(std::u16string_view path)
{
    GrowingHash hash;
    for (const char16_t unit : path) {
        hash.Add(unit);
    }
    return hash.Value();
}

// No file of the table lies below another as below a folder: the two could not both be installed,
// and a link at the other's name would lead the writes of the first wherever it leads.
bool NoFileBelowAnother(TableReader& reader, const std::vector<String>& names)
{
    std::vector<std::u16string> paths;
    paths.reserve(names.size());
    // The first name of each path, by the path's hash.
    std::unordered_multimap<uint64_t, std::size_t> files;
    for (const String& name : names) {
        paths.push_back(PathOf(name));
        const std::u16string& path = paths.back();
        const uint64_t hash = HashOf(path);
        const auto [first, last] = files.equal_range(hash);
        if (std::none_of(first, last, [&](const auto& file) { return paths[file.second] == path; })) {
            files.emplace(hash, paths.size() - 1);
        }
    }
    for (std::size_t index = 0; index < paths.size(); ++index) {
        const std::u16string& path = paths[index];
        GrowingHash above;
        for (std::size_t at = 0; at < path.size(); above.Add(path[at++])) {
            if (path[at] != u'/') {
                continue;
            }
            const auto [first, last] = files.equal_range(above.Value());
            for (auto file = first; file != last; ++file) {
                if (std::u16string_view(path).substr(0, at) == paths[file->second]) {
                    return reader.Refuse(String(u"refused file name \"") + PrintableName(names[index]) +
                                         u"\" below the file \"" + PrintableName(names[file->second]) + u"\"");
                }
            }
        }
    }
    return true;
}

} // namespace

String PackFileName(int32_t index)
{
    return String(u"PACK") + IntToString(index) + u".FILE";
}

bool IsSafeFileName(const String& name)
{
    const std::u16string_view units = name.View();
    if (units.empty() || units[0] == u'\\' || units[0] == u'/') {
        return false;
    }
    if (units.size() >= 2 && units[1] == u':') {
        return false;
    }
    for (const char16_t unit : units) {
        if (unit < 0x20 || unit == 0x7F) {
            return false;
        }
    }
    // A last part that is empty or "." names a folder, which no file can be installed as.
    const std::size_t separator = units.find_last_of(u"\\/");
    const std::u16string_view last = separator == std::u16string_view::npos ? units : units.substr(separator + 1);
    if (last.empty() || last == u".") {
        return false;
    }
    return !AnyPart(units, [](std::u16string_view part) { return part == u".."; });
}

namespace {

// The names of the records that sit in the install folder itself.
constexpr const char16_t* folderRecords[] = {u"INSTALLEDVERV2", u"PRIMARYBINARY", u"Versions.blob",
                                             u"INITIALPACKS.XML", u"PACKS.DONE",   u"FILETOC.COM",
                                             u"FILETOC.XML",      u"LoginInfo.txt", u"LauncherPath"};
// Endings of the records that sit beside a file in any folder.
constexpr const char16_t* besideRecords[] = {u".INFO", u"TEMPFILE", u".TEMP", u".DOWNLOAD"};

bool IsDigits(std::u16string_view units)
{
    return !units.empty() && std::all_of(units.begin(), units.end(), [](char16_t unit) {
        return unit >= u'0' && unit <= u'9';
    });
}

// Letter case aside, as String compares.
bool SameText(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && WideCompareNoCaseN(a.data(), b.data(), static_cast<uint32_t>(a.size())) == 0;
}

bool StartsWith(std::u16string_view text, std::u16string_view head)
{
    return text.size() >= head.size() && SameText(text.substr(0, head.size()), head);
}

bool EndsWith(std::u16string_view text, std::u16string_view tail)
{
    return text.size() >= tail.size() && SameText(text.substr(text.size() - tail.size()), tail);
}

// prefix, a decimal number as IntToString writes it, suffix; letter case aside.
bool IsNumberedName(std::u16string_view name, std::u16string_view prefix, std::u16string_view suffix)
{
    if (name.size() <= prefix.size() + suffix.size() || !StartsWith(name, prefix) || !EndsWith(name, suffix)) {
        return false;
    }
    std::u16string_view number = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (number.starts_with(u'-')) {
        number.remove_prefix(1);
    }
    return IsDigits(number);
}

// One part of a name, in the install folder itself or in a folder below it.
bool IsRecordPart(std::u16string_view part, bool inInstallFolder)
{
    if (std::any_of(std::begin(besideRecords), std::end(besideRecords),
                    [&](const char16_t* ending) { return EndsWith(part, ending); })) {
        return true;
    }
    return inInstallFolder &&
           (std::any_of(std::begin(folderRecords), std::end(folderRecords),
                        [&](const char16_t* record) { return SameText(part, record); }) ||
            IsNumberedName(part, u"TEMPFILE", u"") || IsNumberedName(part, u"PACK", u".FILE"));
}

} // namespace

bool IsInstallerRecordName(const String& name)
{
    // A folder of a record's name takes that record's place as much as a file of that name does.
    bool inInstallFolder = true;
    return AnyPart(name.View(), [&](std::u16string_view part) {
        if (part.empty() || part == u".") {
            return false;
        }
        const bool isRecord = IsRecordPart(part, inInstallFolder);
        inInstallFolder = false;
        return isRecord;
    });
}

String PrintableName(const String& name)
{
    String shown = name;
    for (uint32_t at = 0; at < shown.Length(); ++at) {
        if (shown.UnitAt(at) < 0x20 || shown.UnitAt(at) == 0x7F) {
            shown.UnitAt(at) = u'?';
        }
    }
    return shown;
}

bool ParseInitialPacks(char* text, InitialPacks& out, String& error)
{
    return ParseDocument(text, error, [&](const Node& root) {
        TableReader reader(error);
        const Node* packs = FirstElement(root);
        const Node* files = packs != nullptr ? NextElement(*packs) : nullptr;
        if (files == nullptr) {
            return reader.Refuse(String(u"no pack and file lists"));
        }
        InitialPacks table;
        for (const Node* element = FirstElement(*packs); element != nullptr; element = NextElement(*element)) {
            DownloadItem pack;
            if (!ReadPack(reader, *element, pack)) {
                return false;
            }
            table.Packs.Add(pack);
        }
        for (const Node* element = FirstElement(*files); element != nullptr; element = NextElement(*element)) {
            PackFileEntry entry;
            if (!ReadPackFileEntry(reader, *element, entry)) {
                return false;
            }
            table.Entries.Add(entry);
        }
        std::vector<String> names;
        for (const PackFileEntry& entry : table.Entries) {
            names.push_back(entry.FileName);
        }
        if (!NoFileBelowAnother(reader, names)) {
            return false;
        }
        out = table;
        return true;
    });
}

bool ParseFileToc(char* text, FileToc& out, String& error)
{
    return ParseDocument(text, error, [&](const Node& root) {
        TableReader reader(error);
        const Node* major = root.first_node("MajorVersion");
        const Node* minor = major != nullptr ? NextElement(*major) : nullptr;
        const Node* files = minor != nullptr ? NextElement(*minor) : nullptr;
        if (files == nullptr) {
            return reader.Refuse(String(u"no version numbers and file list"));
        }
        FileToc table;
        for (const Node* element = FirstElement(*files); element != nullptr; element = NextElement(*element)) {
            const FileEntry entry = ReadFileEntry(*element);
            DownloadItem item;
            if (!BuildItem(reader, entry, item)) {
                return false;
            }
            if (entry.primary) {
                table.PrimaryBinaryName = item.FileName;
            }
            table.Files.Add(item);
        }
        std::vector<String> names;
        for (const DownloadItem& item : table.Files) {
            names.push_back(item.FileName);
        }
        if (!NoFileBelowAnother(reader, names)) {
            return false;
        }
        out = table;
        return true;
    });
}

} // namespace NexluminaBootStrapper
