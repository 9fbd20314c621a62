#include "installer/XmlTables.h"

#include "base/TextConversion.h"

#include <rapidxml/rapidxml.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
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

// The stop of a table's read on this thread: every part of the read counts the work it does
// (bytes of the document, of the parser's memory or of names gone through), and once enough has
// been done since the last look the stop is looked at; a stop unwinds the read. The parser's
// memory pool, which takes its blocks from a plain function, reaches it through the thread.
class ReadStop {
public:
    struct Stopped {};

    explicit ReadStop(const std::function<bool()>& stopped) : stopped_(stopped), outer_(std::exchange(current, this))
    {
    }
    ~ReadStop() { current = outer_; }
    ReadStop(const ReadStop&) = delete;
    ReadStop& operator=(const ReadStop&) = delete;

    // Nothing outside a read.
    static void Count(std::size_t work)
    {
        if (current != nullptr) {
            current->After(work);
        }
    }

    // The parser's memory pool's blocks.
    static void* Allocate(std::size_t size)
    {
        Count(size);
        return ::operator new(size);
    }
    static void Free(void* block) { ::operator delete(block); }

private:
    static constexpr std::size_t lookEvery = 16 * 1024;
    static inline thread_local ReadStop* current = nullptr;

    void After(std::size_t work)
    {
        pending_ += work;
        if (pending_ < lookEvery) {
            return;
        }
        pending_ = 0;
        if (stopped_ && stopped_()) {
            throw Stopped();
        }
    }

    const std::function<bool()>& stopped_;
    ReadStop* const outer_;
    std::size_t pending_ = 0;
};

// Walks the document as the parser does in its default mode, counting element nesting only:
// declarations, processing instructions, comments, CDATA and document types are skipped as the
// parser skips them. Where the parser would stop with an error the walk stops too, with the
// nesting seen so far.
class NestingScan {
public:
    explicit NestingScan(std::string_view text) : text_(text) {}

    bool Within(int limit)
    {
        for (std::size_t from = 0; (at_ = text_.find('<', at_)) != std::string_view::npos; from = at_) {
            ++at_;
            const bool goesOn = Step(limit);
            ReadStop::Count(at_ - from);
            if (!goesOn) {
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

// The node itself or the first element among the siblings after it, each passed over counted as
// work of the read.
const Node* ElementFrom(const Node* node)
{
    for (; node != nullptr; node = node->next_sibling()) {
        ReadStop::Count(sizeof(Node) + node->value_size());
        if (node->type() == rapidxml::node_element) {
            return node;
        }
    }
    return nullptr;
}

const Node* FirstElement(const Node& parent)
{
    return ElementFrom(parent.first_node());
}

const Node* NextElement(const Node& node)
{
    return ElementFrom(node.next_sibling());
}

// Where a piece of UTF-8 text that may run up to limit ends: before a byte that begins a
// character (a byte of the form 10xxxxxx continues one), so that no character is split between
// two pieces; where more bytes continue than a character holds, at the limit.
std::size_t PieceEnd(std::string_view text, std::size_t limit)
{
    if (limit >= text.size()) {
        return text.size();
    }
    for (std::size_t end = limit; end > 0 && end + 3 >= limit; --end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) != 0x80) {
            return end;
        }
    }
    return limit;
}

// The text up to a NUL that an entity may have put there, into the empty field, converted a piece
// at a time, each counted as work of the read: a table's text may be as long as the table.
void AssignText(String& field, std::string_view value)
{
    constexpr std::size_t pieceBytes = 64 * 1024;
    value = value.substr(0, value.find('\0'));
    if (value.empty()) {
        return;
    }
    field.Reserve(static_cast<uint32_t>(value.size()));
    std::string piece;
    while (!value.empty()) {
        piece.assign(value.substr(0, PieceEnd(value, pieceBytes)));
        value.remove_prefix(piece.size());
        field.Append(AnsiToWide(piece.c_str()).Get());
        ReadStop::Count(piece.size());
    }
}

// An element added to the array, to be filled in place: a table's texts may be long, and each is
// copied once, into its place.
template <class T>
T& Added(Array<T>& array)
{
    array.Add(T());
    return array[array.Count() - 1];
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

// What the table gives of one patch, as the document holds it.
struct PatchFields {
    int64_t size = 0;
    std::string_view md5;
    std::string_view prePatchMd5;
};

// What the table gives of one file, or of its meta "File", as the document holds it.
struct FileFields {
    std::string_view name;
    std::string_view versionPath;
    std::string_view md5;
    std::string_view metaTag;
    int64_t fileSize = 0;
    int64_t compressedSize = 0;
    std::vector<PatchFields> patches;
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
        AssignText(name, raw);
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
        PatchFields fields;
        for (const Node* field = FirstElement(*patch); field != nullptr; field = NextElement(*field)) {
            const std::string_view name = NameOf(*field);
            if (name == "PatchFileSize") {
                fields.size = NumberOf(ValueOf(*field));
            } else if (name == "PatchFileMD5") {
                fields.md5 = ValueOf(*field);
            } else if (name == "PrePatchMD5") {
                fields.prePatchMd5 = ValueOf(*field);
            }
        }
        into.patches.push_back(fields);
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
        into.versionPath = value;
    } else if (name == "MD5") {
        into.md5 = value;
    } else if (name == "MetaTag") {
        into.metaTag = value;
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
    String text;
    AssignText(text, key);
    return text == String(u"STEAM") && key.size() == 5;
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
    return std::all_of(fields.patches.begin(), fields.patches.end(),
                       [&](const PatchFields& patch) { return reader.Size(patch.size, u"PatchFileSize", entry); });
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
    AssignText(item.FileVersionPath, source.versionPath);
    item.FileSize = static_cast<int32_t>(source.fileSize);
    item.CompressedFileSize = static_cast<int32_t>(source.compressedSize);
    AssignText(item.MD5, source.md5);
    for (const PatchFields& fields : source.patches) {
        FilePatchInfo& patch = Added(item.PatchInfos);
        patch.PatchFileSize = static_cast<int32_t>(fields.size);
        AssignText(patch.PatchFileMD5, fields.md5);
        AssignText(patch.PrePatchMD5, fields.prePatchMd5);
    }
    AssignText(item.MetaTag, source.metaTag);
    item.bIsInitial = entry.initial;
    return true;
}

// Parses in place with one document into out, which holds nothing when nothing of the table may
// be used; false with the parser's message, or once the read was stopped.
template <class Table, class Read>
bool ParseDocument(char* text, Table& out, String& error, const std::function<bool()>& stopped, Read read)
{
    out = Table();
    if (text == nullptr) {
        error = String(u"no document");
        return false;
    }
    try {
        const ReadStop stop(stopped);
        if (!NestingScan(text).Within(maxNesting)) {
            error = String(u"elements nested too deeply");
            return false;
        }
        const auto document = std::make_unique<rapidxml::xml_document<char>>();
        document->set_allocator(ReadStop::Allocate, ReadStop::Free);
        document->parse<0>(text);
        const Node* root = document->first_node("FileList");
        if (root == nullptr) {
            error = String(u"no FileList element");
            return false;
        }
        if (read(*root, out)) {
            return true;
        }
    } catch (const rapidxml::parse_error& failure) {
        error = String(failure.what());
    } catch (const std::bad_alloc&) {
        error = String(u"out of memory");
    } catch (const ReadStop::Stopped&) {
        error = String(u"the read was stopped");
    }
    out = Table();
    return false;
}

bool ReadPack(TableReader& reader, const Node& element, DownloadItem& pack)
{
    int64_t size = 0;
    int64_t index = 0;
    std::string_view md5;
    for (const Node* field = FirstElement(element); field != nullptr; field = NextElement(*field)) {
        const std::string_view name = NameOf(*field);
        if (name == "FileSize") {
            size = NumberOf(ValueOf(*field));
        } else if (name == "Index") {
            index = NumberOf(ValueOf(*field));
        } else if (name == "MD5") {
            md5 = ValueOf(*field);
        }
    }
    String number;
    AssignText(number, std::to_string(index));
    const String shown = String(u"pack ") + number;
    if (!reader.Integer(index, u"Index", shown) || !reader.Size(size, u"FileSize", shown)) {
        return false;
    }
    pack.FileName = PackFileName(static_cast<int32_t>(index));
    pack.FileSize = static_cast<int32_t>(size);
    AssignText(pack.MD5, md5);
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

// The parts of the name that name something, each counted as work of a read.
template <class Found>
bool AnyCountedPart(std::u16string_view name, const Found& found)
{
    return AnyNamedPart(name, [&](std::u16string_view part, std::size_t end) {
        ReadStop::Count(part.size() + 1);
        return found(part, end);
    });
}

// A hash of a path that grows a unit at a time, so that each folder of a name is looked up in
// the time of its own part rather than of the whole path above it: a polynomial modulo the prime
// 2^61 - 1 at a base drawn once a process, so that no table can be written whose folders collide
// with its files.
class GrowingHash {
public:
    void Add(char16_t unit)
    {
        const unsigned __int128 product = static_cast<unsigned __int128>(value_) * base_ + unit;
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

    const uint64_t base_ = Base();
    uint64_t value_ = 0;
};

// Walks the path of the name, its parts joined by "/": found is asked at each folder, in order,
// with the hash of the path up to and with it and the count of its parts, up to the first it
// accepts; whole takes the hash of the whole path.
template <class Found>
bool AnyFolderOfPath(std::u16string_view name, uint64_t& whole, const Found& found)
{
    GrowingHash hash;
    std::size_t parts = 0;
    const bool accepted = AnyCountedPart(name, [&](std::u16string_view part, std::size_t end) {
        if (parts++ > 0) {
            hash.Add(u'/');
        }
        for (const char16_t unit : part) {
            hash.Add(unit);
        }
        return end < name.size() && found(hash.Value(), parts);
    });
    whole = hash.Value();
    return accepted;
}

// The path of the name up to its first so many parts, joined by "/".
std::u16string PathOf(std::u16string_view name, std::size_t parts = std::numeric_limits<std::size_t>::max())
{
    std::u16string path;
    AnyCountedPart(name, [&](std::u16string_view part, std::size_t) {
        path.append(path.empty() ? u"" : u"/").append(part);
        return --parts == 0;
    });
    return path;
}

// No file of the table lies below another as below a folder: the two could not both be installed,
// and a link at the other's name would lead the writes of the first wherever it leads. The paths
// are known by their hashes, and spelt out only to tell one that a hash matches.
template <class Entry>
bool NoFileBelowAnother(TableReader& reader, const Array<Entry>& entries)
{
    const auto nameOf = [&](uint32_t index) { return entries[index].FileName.View(); };
    // The first entry of each path, by the path's hash.
    std::unordered_multimap<uint64_t, uint32_t> files;
    files.reserve(entries.Count());
    for (uint32_t index = 0; index < entries.Count(); ++index) {
        ReadStop::Count(sizeof(Entry));
        uint64_t hash = 0;
        AnyFolderOfPath(nameOf(index), hash, [](uint64_t, std::size_t) { return false; });
        const auto [first, last] = files.equal_range(hash);
        if (std::none_of(first, last, [&](const auto& file) {
                return PathOf(nameOf(file.second)) == PathOf(nameOf(index));
            })) {
            files.emplace(hash, index);
        }
    }
    for (uint32_t index = 0; index < entries.Count(); ++index) {
        ReadStop::Count(sizeof(Entry));
        uint64_t whole = 0;
        std::optional<uint32_t> file;
        AnyFolderOfPath(nameOf(index), whole, [&](uint64_t hash, std::size_t parts) {
            const auto [first, last] = files.equal_range(hash);
            const auto found = std::find_if(first, last, [&](const auto& candidate) {
                return PathOf(nameOf(candidate.second)) == PathOf(nameOf(index), parts);
            });
            if (found != last) {
                file = found->second;
            }
            return file.has_value();
        });
        if (file) {
            return reader.Refuse(String(u"refused file name \"") + PrintableName(entries[index].FileName) +
                                 u"\" below the file \"" + PrintableName(entries[*file].FileName) + u"\"");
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
    // The part that ends the name names the file: a name that ends in a separator or in "." names
    // a folder, which no file can be installed as.
    std::size_t fileEnd = 0;
    const bool climbs = AnyCountedPart(units, [&](std::u16string_view part, std::size_t end) {
        fileEnd = end;
        return part == u"..";
    });
    return !climbs && fileEnd == units.size();
}

namespace {

// The names of the records that sit in the install folder itself.
constexpr const char16_t* folderRecords[] = {u"INSTALLEDVERV2", u"PRIMARYBINARY", u"Versions.blob",
                                             u"INITIALPACKS.XML", u"PACKS.DONE",   u"FILETOC.COM",
                                             u"FILETOC.XML",      u"LoginInfo.txt", u"LauncherPath",
                                             u"VERIFYCACHE"};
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
    return AnyCountedPart(name.View(), [&](std::u16string_view part, std::size_t) {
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

bool ParseInitialPacks(char* text, InitialPacks& out, String& error, const std::function<bool()>& stopped)
{
    return ParseDocument(text, out, error, stopped, [&](const Node& root, InitialPacks& table) {
        TableReader reader(error);
        const Node* packs = FirstElement(root);
        const Node* files = packs != nullptr ? NextElement(*packs) : nullptr;
        if (files == nullptr) {
            return reader.Refuse(String(u"no pack and file lists"));
        }
        for (const Node* element = FirstElement(*packs); element != nullptr; element = NextElement(*element)) {
            if (!ReadPack(reader, *element, Added(table.Packs))) {
                return false;
            }
        }
        for (const Node* element = FirstElement(*files); element != nullptr; element = NextElement(*element)) {
            if (!ReadPackFileEntry(reader, *element, Added(table.Entries))) {
                return false;
            }
        }
        return NoFileBelowAnother(reader, table.Entries);
    });
}

bool ParseInitialPacks(char* text, InitialPacks& out, String& error)
{
    return ParseInitialPacks(text, out, error, {});
}

bool ParseFileToc(char* text, FileToc& out, String& error, const std::function<bool()>& stopped)
{
    return ParseDocument(text, out, error, stopped, [&](const Node& root, FileToc& table) {
        TableReader reader(error);
        const Node* major = root.first_node("MajorVersion");
        const Node* minor = major != nullptr ? NextElement(*major) : nullptr;
        const Node* files = minor != nullptr ? NextElement(*minor) : nullptr;
        if (files == nullptr) {
            return reader.Refuse(String(u"no version numbers and file list"));
        }
        for (const Node* element = FirstElement(*files); element != nullptr; element = NextElement(*element)) {
            const FileEntry entry = ReadFileEntry(*element);
            DownloadItem& item = Added(table.Files);
            if (!BuildItem(reader, entry, item)) {
                return false;
            }
            if (entry.primary) {
                table.PrimaryBinaryName = item.FileName;
            }
        }
        return NoFileBelowAnother(reader, table.Files);
    });
}

bool ParseFileToc(char* text, FileToc& out, String& error)
{
    return ParseFileToc(text, out, error, {});
}

} // namespace NexluminaBootStrapper
