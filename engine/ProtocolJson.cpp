#include "engine/ProtocolJson.h"

#include "base/HexDigit.h"
#include "base/KeyedStringHash.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr int kMaxDepth = kMostScriptValueDepth;

// The closing quote of the string whose content begins at `from`: one that no backslash escapes.
std::size_t StringEnd(std::string_view text, std::size_t from)
{
    for (std::size_t quote = text.find('"', from); quote != std::string_view::npos; quote = text.find('"', quote + 1)) {
        std::size_t backslashes = 0;
        while (quote - backslashes > from && text[quote - 1 - backslashes] == '\\') {
            ++backslashes;
        }
        if (backslashes % 2 == 0) {
            return quote;
        }
    }
    return std::string_view::npos;
}

bool IsHighSurrogateEscape(std::string_view escape)
{
    return escape.size() == 6 && (escape[2] == 'd' || escape[2] == 'D') &&
           std::string_view("89abAB").find(escape[3]) != std::string_view::npos;
}

// How much of a string's content, `most` bytes at the most, ends on a whole escape and character.
std::size_t CutLength(std::string_view content, std::size_t most)
{
    if (content.size() <= most) {
        return content.size();
    }
    std::size_t length = 0;
    while (length < most) {
        std::size_t step = 1;
        if (content[length] == '\\') {
            step = content.substr(length + 1, 1) == "u" ? 6 : 2;
            // Escaped surrogates of one character stay together.
            step = step == 6 && IsHighSurrogateEscape(content.substr(length, 6)) ? 12 : step;
        }
        if (length + step > most) {
            break;
        }
        length += step;
    }
    while (length > 0 && (static_cast<unsigned char>(content[length]) & 0xC0) == 0x80) {
        --length;
    }
    return length;
}

// How many bytes from the start of a string's content are plain: neither a quote, a backslash, a
// control character nor part of a character beyond ASCII. Eight at a time where it can.
std::size_t PlainRun(std::string_view content)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    const std::size_t size = content.size();
    std::size_t at = 0;
    constexpr uint64_t ones = 0x0101010101010101ULL;
    constexpr uint64_t highs = 0x8080808080808080ULL;
    for (; at + 8 <= size; at += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + at, 8);
        const uint64_t backslashes = word ^ (ones * '\\');
        const uint64_t quotes = word ^ (ones * '"');
        // A byte below 0x20, or a zero byte of the backslash or quote test, borrows into its high bit.
        const uint64_t suspicious = ((word - ones * 0x20) & ~word) | ((backslashes - ones) & ~backslashes) |
                                    ((quotes - ones) & ~quotes) | word;
        if ((suspicious & highs) != 0) {
            break;
        }
    }
    while (at < size && bytes[at] >= 0x20 && bytes[at] < 0x80 && bytes[at] != '"' && bytes[at] != '\\') {
        ++at;
    }
    return at;
}

// What the character after a backslash stands for, 0 for none of the one-character escapes.
constexpr auto kEscaped = [] {
    std::array<char, 256> meaning{};
    meaning['"'] = '"';
    meaning['\\'] = '\\';
    meaning['/'] = '/';
    meaning['b'] = '\b';
    meaning['f'] = '\f';
    meaning['n'] = '\n';
    meaning['r'] = '\r';
    meaning['t'] = '\t';
    return meaning;
}();

// A string is taken aside once this long: below it, the lexer costs less than taking it.
constexpr std::size_t kShortestTakenString = 128;

// The member at a position: the object's own lookup by position is by name.
template <class Members>
auto& Member(Members& members, std::size_t at)
{
    return *(members.begin() + static_cast<std::ptrdiff_t>(at));
}

// An object's names are looked up among its members one by one up to this many, and in an index of
// them beyond: most objects are small, and a page fills one with as many as it likes.
constexpr std::size_t kMostUnindexedMembers = 16;

// Builds a JSON text's value as the library's own parser does, a later member of a name taking the
// earlier one's value, but finds a large object's names in an index (the library's ordered object
// looks a name up among all the members before it, a cost in the square of their number), refuses
// to open more than the most levels, and takes the strings set aside as they stand.
class ValueBuilder {
public:
    ValueBuilder(int mostDepth, std::span<JsonReading::Taken> taken) : mostDepth_(mostDepth), taken_(taken) {}

    bool null() { return Put(nullptr); }
    bool boolean(bool value) { return Put(value); }
    bool number_integer(Json::number_integer_t value) { return Put(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return Put(value); }
    bool number_float(Json::number_float_t value, const Json::string_t&) { return Put(value); }
    bool string(Json::string_t& value)
    {
        TakeString(value);
        return Put(std::move(value));
    }
    bool binary(Json::binary_t& value) { return Put(Json::binary(std::move(value))); }
    bool start_object(std::size_t) { return Enter(Json::object()); }
    bool start_array(std::size_t) { return Enter(Json::array()); }
    bool end_object() { return Leave(); }
    bool end_array() { return Leave(); }
    bool key(Json::string_t& name)
    {
        TakeString(name);
        Container& object = open_.back();
        auto& members = object.value->get_ref<Json::object_t&>();
        const std::size_t at = Find(object, name);
        if (at == members.size()) {
            Grow(members);
            members.emplace_back(std::move(name), nullptr);
            Index(object, at);
        }
        object.member = &Member(members, at).second;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json Take() { return std::move(root_); }

private:
    using Names = std::unordered_map<std::string, std::size_t, KeyedBytesHasher>;
    // An object or array still open: the ones around it do not grow until it is closed, so that
    // where it is stays valid.
    struct Container {
        Json* value;
        // Keyed, so that a page cannot send names that share one bucket; none for small objects.
        std::unique_ptr<Names> names;
        Json* member = nullptr;
    };

    // The member's position, or the count of members when the object has none of that name.
    static std::size_t Find(const Container& object, const std::string& name)
    {
        const auto& members = object.value->get_ref<const Json::object_t&>();
        if (object.names) {
            const auto found = object.names->find(name);
            return found == object.names->end() ? members.size() : found->second;
        }
        const auto found = std::find_if(members.begin(), members.end(),
                                        [&name](const auto& member) { return member.first == name; });
        return static_cast<std::size_t>(found - members.begin());
    }
    // Makes room for one more member. The vector would copy its members to grow (a member's name
    // is const, so that it cannot be moved without the risk of a throw), and with them every value
    // they hold: the values are moved instead, and only the names copied.
    static void Grow(Json::object_t& members)
    {
        if (members.size() < members.capacity()) {
            return;
        }
        Json::object_t grown;
        grown.reserve(std::max<std::size_t>(4, 2 * members.size()));
        for (auto& member : members) {
            grown.emplace_back(member.first, std::move(member.second));
        }
        members.swap(grown);
    }
    static void Index(Container& object, std::size_t added)
    {
        const auto& members = object.value->get_ref<const Json::object_t&>();
        if (object.names) {
            object.names->emplace(Member(members, added).first, added);
        } else if (members.size() > kMostUnindexedMembers) {
            object.names = std::make_unique<Names>();
            for (std::size_t at = 0; at < members.size(); ++at) {
                object.names->emplace(Member(members, at).first, at);
            }
        }
    }
    // The lexer gave an empty string where a string was taken aside.
    void TakeString(Json::string_t& value)
    {
        if (next_ < taken_.size() && taken_[next_].index == strings_) {
            value = std::move(taken_[next_].content);
            ++next_;
        }
        ++strings_;
    }
    // Where the next value goes.
    Json* Slot()
    {
        if (open_.empty()) {
            return &root_;
        }
        Container& top = open_.back();
        if (top.value->is_array()) {
            top.value->get_ref<Json::array_t&>().emplace_back();
            return &top.value->back();
        }
        return top.member;
    }
    bool Put(Json value)
    {
        *Slot() = std::move(value);
        return true;
    }
    bool Enter(Json container)
    {
        if (open_.size() >= static_cast<std::size_t>(mostDepth_)) {
            return false;
        }
        Json* slot = Slot();
        *slot = std::move(container);
        open_.push_back({slot, nullptr, nullptr});
        return true;
    }
    bool Leave()
    {
        open_.pop_back();
        return true;
    }

    const int mostDepth_;
    const std::span<JsonReading::Taken> taken_;
    std::size_t strings_ = 0;
    std::size_t next_ = 0;
    std::vector<Container> open_;
    Json root_;
};

Json ToJsonAt(const JSValue& value, const RemoteObjectJson& remoteObject, int depth)
{
    if (depth > kMaxDepth) {
        return nullptr;
    }
    if (value.IsBoolean()) {
        return value.ToBoolean();
    }
    if (value.IsInteger()) {
        return value.ToInteger();
    }
    if (value.IsDouble()) {
        const double number = value.ToDouble();
        return std::isfinite(number) ? Json(number) : Json(nullptr);
    }
    if (value.IsString()) {
        return ToUtf8(value.ToString());
    }
    if (value.IsArray()) {
        Json array = Json::array();
        const JSArray& elements = value.ToArray();
        for (uint32_t i = 0; i < elements.Size(); ++i) {
            array.push_back(ToJsonAt(elements[i], remoteObject, depth + 1));
        }
        return array;
    }
    if (value.IsObject()) {
        const JSObject& object = value.ToObject();
        if (object.RemoteId() != 0) {
            return remoteObject ? remoteObject(object.RemoteId()) : Json(nullptr);
        }
        Json members = Json::object();
        for (const WebString& name : object.GetPropertyNames()) {
            members[ToUtf8(name)] = ToJsonAt(object.GetProperty(name), remoteObject, depth + 1);
        }
        return members;
    }
    return nullptr;
}

JSValue FromJsonAt(const Json& json, int depth)
{
    if (depth > kMaxDepth) {
        return {};
    }
    switch (json.type()) {
    case Json::value_t::null:
        return JSValue::Null();
    case Json::value_t::boolean:
        return json.get<bool>();
    case Json::value_t::number_integer: {
        const auto number = json.get<int64_t>();
        if (number >= std::numeric_limits<int32_t>::min() && number <= std::numeric_limits<int32_t>::max()) {
            return static_cast<int32_t>(number);
        }
        return static_cast<double>(number);
    }
    case Json::value_t::number_unsigned: {
        const auto number = json.get<uint64_t>();
        if (number <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
            return static_cast<int32_t>(number);
        }
        return static_cast<double>(number);
    }
    case Json::value_t::number_float:
        return json.get<double>();
    case Json::value_t::string:
        return WebStringFromUtf8(json.get_ref<const std::string&>());
    case Json::value_t::array: {
        JSArray array;
        for (const Json& element : json) {
            array.Push(FromJsonAt(element, depth + 1));
        }
        return array;
    }
    case Json::value_t::object: {
        // The names of a JSON object differ already.
        JSObject object;
        for (const auto& [name, member] : json.items()) {
            object.AddProperty(WebStringFromUtf8(name), FromJsonAt(member, depth + 1));
        }
        return object;
    }
    default:
        return {};
    }
}

} // namespace

const Json& Field(const Json& object, const char* name)
{
    static const Json missing;
    if (!object.is_object()) {
        return missing;
    }
    const auto found = object.find(name);
    return found == object.end() ? missing : *found;
}

std::string StringField(const Json& object, const char* name)
{
    const Json& field = Field(object, name);
    return field.is_string() ? field.get<std::string>() : std::string();
}

int64_t IntField(const Json& object, const char* name, int64_t fallback)
{
    const Json& field = Field(object, name);
    if (field.is_number_integer()) {
        return field.get<int64_t>();
    }
    if (field.is_number_float()) {
        const double number = field.get<double>();
        if (std::isfinite(number) && std::fabs(number) < 9.0e18) {
            return static_cast<int64_t>(number);
        }
    }
    return fallback;
}

double NumberField(const Json& object, const char* name, double fallback)
{
    const Json& field = Field(object, name);
    return field.is_number() ? field.get<double>() : fallback;
}

bool BoolField(const Json& object, const char* name, bool fallback)
{
    const Json& field = Field(object, name);
    return field.is_boolean() ? field.get<bool>() : fallback;
}

std::string DumpJson(const Json& json) { return json.dump(-1, ' ', false, Json::error_handler_t::replace); }

JsonReading::JsonReading(std::string_view text, std::size_t mostParsedBytes) : mostParsed_(mostParsedBytes)
{
    Append(text);
}

void JsonReading::Append(std::string_view part)
{
    while (!part.empty() && !Stopped()) {
        if (where_ == Where::Outside) {
            const std::size_t quote = part.find('"');
            AppendStructure(part.substr(0, quote));
            if (quote == std::string_view::npos) {
                return;
            }
            part.remove_prefix(quote + 1);
            where_ = Where::Short;
            short_.clear();
            shortEscape_ = false;
        } else if (where_ == Where::Short) {
            part = AppendShort(part);
        } else {
            part = AppendLong(part);
        }
    }
}

std::string_view JsonReading::AppendShort(std::string_view part)
{
    for (std::size_t at = 0; at < part.size();) {
        const char c = part[at];
        if (shortEscape_) {
            shortEscape_ = false;
        } else if (c == '\\') {
            shortEscape_ = true;
        } else if (c == '"') {
            short_.append(part.substr(0, at));
            AppendStructure("\"");
            AppendStructure(short_);
            AppendStructure("\"");
            ++strings_;
            where_ = Where::Outside;
            return part.substr(at + 1);
        }
        ++at;
        if (short_.size() + at >= kShortestTakenString) {
            short_.append(part.substr(0, at));
            BeginLong();
            return part.substr(at);
        }
    }
    short_.append(part);
    return {};
}

void JsonReading::BeginLong()
{
    where_ = Where::Long;
    taken_.push_back({strings_, {}});
    decoding_ = Decoding::Plain;
    // What the short string held is decoded as the rest will be: it holds no closing quote.
    const std::string begun = std::exchange(short_, {});
    AppendLong(begun);
}

// What a long string decodes to, gathered in a small block before it is appended, so that an
// escape costs a store rather than an append.
class JsonReading::Output {
public:
    explicit Output(std::string& target) : target_(target) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { Flush(); }

    void Put(char c)
    {
        if (used_ == sizeof block_) {
            Flush();
        }
        block_[used_++] = c;
    }
    void Put(const char* bytes, std::size_t count)
    {
        if (count > sizeof block_ - used_) {
            Flush();
            if (count >= sizeof block_) {
                target_.append(bytes, count);
                return;
            }
        }
        std::memcpy(block_ + used_, bytes, count);
        used_ += count;
    }
    void Flush()
    {
        target_.append(block_, used_);
        used_ = 0;
    }

private:
    std::string& target_;
    char block_[4096];
    std::size_t used_ = 0;
};

std::string_view JsonReading::AppendLong(std::string_view part)
{
    // Past the cut the rest is still decoded, to be checked, but not kept.
    std::string& content = taken_.back().content;
    const bool keeps = content.size() < cut_;
    if (!keeps) {
        scratch_.clear();
    }
    const char* in = part.data();
    const char* const end = in + part.size();
    bool ended = false;
    {
        Output out(keeps ? content : scratch_);
        while (in < end && !malformed_) {
            if (decoding_ == Decoding::Plain) {
                const auto byte = static_cast<unsigned char>(*in);
                if (byte == '\\' && end - in >= 2 && kEscaped[static_cast<unsigned char>(in[1])] != 0) {
                    out.Put(kEscaped[static_cast<unsigned char>(in[1])]);
                    in += 2;
                    continue;
                }
                if (byte == '"') {
                    ++in;
                    ended = true;
                    break;
                }
                if (byte >= 0x20 && byte < 0x80 && byte != '\\') {
                    const std::size_t run = PlainRun(std::string_view(in, std::size_t(end - in)));
                    out.Put(in, run);
                    in += run;
                    continue;
                }
            }
            Step(static_cast<unsigned char>(*in++), out);
        }
    }
    if (keeps && content.size() > cut_) {
        content.resize(cut_);
    }
    if (ended) {
        EndLong();
    }
    return std::string_view(in, std::size_t(end - in));
}

void JsonReading::EndLong()
{
    std::string& content = taken_.back().content;
    if (content.size() >= cut_) {
        // A character cut at its end is left out whole.
        std::size_t lead = content.size();
        while (lead > 0 && (static_cast<unsigned char>(content[lead - 1]) & 0xC0) == 0x80) {
            --lead;
        }
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(content[lead - 1]);
            const std::size_t length = first < 0x80 ? 1 : first < 0xE0 ? 2 : first < 0xF0 ? 3 : 4;
            if (lead - 1 + length > content.size()) {
                content.resize(lead - 1);
            }
        }
    }
    AppendStructure("\"\"");
    ++strings_;
    where_ = Where::Outside;
}

// One byte of a long string that is not plain, or of an escape or a character under way. What the
// lexer refuses (a control character, an escape it does not know, a lone surrogate, a malformed
// character) makes the text malformed.
void JsonReading::Step(unsigned char byte, Output& out)
{
    switch (decoding_) {
    case Decoding::Plain:
        if (byte == '\\') {
            decoding_ = Decoding::Backslash;
        } else if (byte >= 0xC2 && byte <= 0xF4) {
            utf8Left_ = byte <= 0xDF ? 1 : byte <= 0xEF ? 2 : 3;
            utf8Low_ = byte == 0xE0 ? 0xA0 : byte == 0xF0 ? 0x90 : 0x80;
            utf8High_ = byte == 0xED ? 0x9F : byte == 0xF4 ? 0x8F : 0xBF;
            decoding_ = Decoding::Utf8;
            out.Put(static_cast<char>(byte));
        } else {
            malformed_ = true;
        }
        break;
    case Decoding::Utf8:
        if (byte < utf8Low_ || byte > utf8High_) {
            malformed_ = true;
            break;
        }
        out.Put(static_cast<char>(byte));
        utf8Low_ = 0x80;
        utf8High_ = 0xBF;
        if (--utf8Left_ == 0) {
            decoding_ = Decoding::Plain;
        }
        break;
    case Decoding::Backslash:
        if (byte == 'u') {
            decoding_ = Decoding::Unit;
            digits_ = 0;
            unit_ = 0;
        } else if (kEscaped[byte] != 0) {
            out.Put(kEscaped[byte]);
            decoding_ = Decoding::Plain;
        } else {
            malformed_ = true;
        }
        break;
    case Decoding::LowBackslash:
        malformed_ = byte != '\\';
        decoding_ = Decoding::LowU;
        break;
    case Decoding::LowU:
        malformed_ = byte != 'u';
        decoding_ = Decoding::LowUnit;
        digits_ = 0;
        unit_ = 0;
        break;
    case Decoding::Unit:
    case Decoding::LowUnit:
        StepUnit(byte, out);
        break;
    }
}

void JsonReading::StepUnit(unsigned char byte, Output& out)
{
    const int digit = HexDigitValue(static_cast<char>(byte));
    if (digit < 0) {
        malformed_ = true;
        return;
    }
    unit_ = unit_ * 16 + char32_t(digit);
    if (++digits_ < 4) {
        return;
    }
    const bool high = unit_ >= 0xD800 && unit_ <= 0xDBFF;
    const bool low = unit_ >= 0xDC00 && unit_ <= 0xDFFF;
    char32_t code = unit_;
    if (decoding_ == Decoding::LowUnit) {
        malformed_ = !low;
        code = 0x10000 + ((high_ - 0xD800) << 10) + (unit_ - 0xDC00);
    } else if (high) {
        high_ = unit_;
        decoding_ = Decoding::LowBackslash;
        return;
    } else {
        malformed_ = low;
    }
    decoding_ = Decoding::Plain;
    if (code < 0x80) {
        out.Put(static_cast<char>(code));
    } else if (code < 0x800) {
        out.Put(static_cast<char>(0xC0 | (code >> 6)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.Put(static_cast<char>(0xE0 | (code >> 12)));
        out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.Put(static_cast<char>(0xF0 | (code >> 18)));
        out.Put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.Put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.Put(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

void JsonReading::AppendStructure(std::string_view bytes)
{
    if (mostParsed_ == unbounded) {
        lexed_.append(bytes);
        return;
    }
    // One byte past the bound tells that it was passed.
    lexed_.append(bytes.substr(0, mostParsed_ + 1 - std::min(mostParsed_, lexed_.size())));
}

Json JsonReading::Parse(int mostDepth) const { return JsonReading(*this).Take(mostDepth); }

Json JsonReading::Take(int mostDepth)
{
    if (Stopped() || where_ != Where::Outside) {
        return Json(Json::value_t::discarded);
    }
    ValueBuilder builder(mostDepth, taken_);
    if (!Json::sax_parse(lexed_.begin(), lexed_.end(), &builder)) {
        return Json(Json::value_t::discarded);
    }
    return builder.Take();
}

Json ParseJson(std::string_view text, int mostDepth, std::size_t mostParsedBytes)
{
    return JsonReading(text, mostParsedBytes).Take(mostDepth);
}

std::string CutJsonStrings(std::string_view text, std::size_t most)
{
    std::string cut;
    cut.reserve(std::min(text.size(), std::size_t(1) << 20));
    std::size_t at = 0;
    // What follows a string's closing quote is no string's content.
    for (std::size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', at + 1)) {
        const std::size_t close = StringEnd(text, open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view content = text.substr(open + 1, close - open - 1);
        cut.append(text.substr(at, open + 1 - at)).append(content.substr(0, CutLength(content, most)));
        at = close;
    }
    cut.append(text.substr(at));
    return cut;
}

Json ToJson(const JSValue& value, const RemoteObjectJson& remoteObject) { return ToJsonAt(value, remoteObject, 0); }

JSValue FromJson(const Json& json) { return FromJsonAt(json, 0); }

} // namespace NexluminaBootStrapper::Engine
