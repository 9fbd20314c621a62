#include "engine/ProtocolJson.h"

#include "base/KeyedStringHash.h"

#include <algorithm>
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

// A string content that the lexer would take as it stands: no byte below 0x20, no backslash, and
// well-formed UTF-8, as the lexer demands (no overlong form, no surrogate, nothing past U+10FFFF).
bool NeedsNoDecoding(std::string_view content)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    const std::size_t size = content.size();
    std::size_t at = 0;
    while (at < size) {
        // Eight plain characters at a time: none of high bit, control, or backslash.
        constexpr uint64_t ones = 0x0101010101010101ULL;
        constexpr uint64_t highs = 0x8080808080808080ULL;
        for (; at + 8 <= size; at += 8) {
            uint64_t word = 0;
            std::memcpy(&word, bytes + at, 8);
            const uint64_t backslashes = word ^ (ones * '\\');
            // A byte below 0x20 or a zero byte of the backslash test borrows into its high bit.
            const uint64_t suspicious = ((word - ones * 0x20) & ~word) | ((backslashes - ones) & ~backslashes) | word;
            if ((suspicious & highs) != 0) {
                break;
            }
        }
        if (at == size) {
            return true;
        }
        const unsigned char lead = bytes[at];
        if (lead < 0x80) {
            if (lead < 0x20 || lead == '\\') {
                return false;
            }
            ++at;
            continue;
        }
        // The second byte's range depends on the first; the others are all continuation bytes.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (at + length > size || bytes[at + 1] < low || bytes[at + 1] > high) {
            return false;
        }
        for (std::size_t next = 2; next < length; ++next) {
            if ((bytes[at + next] & 0xC0) != 0x80) {
                return false;
            }
        }
        at += length;
    }
    return true;
}

// Below these, the lexer's cost is less than a look for strings to take as they stand.
constexpr std::size_t kShortestTakenText = 4096;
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
    ValueBuilder(int mostDepth, std::span<const JsonReading::Taken> taken) : mostDepth_(mostDepth), taken_(taken) {}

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
    // The lexer gave an empty string where a string was set aside.
    void TakeString(Json::string_t& value)
    {
        if (next_ < taken_.size() && taken_[next_].index == strings_) {
            value.assign(taken_[next_].content);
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
    const std::span<const JsonReading::Taken> taken_;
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

JsonReading::JsonReading(std::string_view text) : lexed_(text)
{
    if (text.size() < kShortestTakenText) {
        return;
    }
    std::size_t copied = 0;
    std::size_t index = 0;
    // What follows a string's closing quote is no string's content.
    for (std::size_t open = text.find('"'); open != std::string_view::npos; open = text.find('"', open), ++index) {
        const std::size_t close = StringEnd(text, open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const std::string_view content = text.substr(open + 1, close - open - 1);
        if (content.size() >= kShortestTakenString && NeedsNoDecoding(content)) {
            ownLexed_.append(text.substr(copied, open + 1 - copied));
            taken_.push_back({index, content});
            copied = close;
        }
        open = close + 1;
    }
    if (!taken_.empty()) {
        ownLexed_.append(text.substr(copied));
        lexed_ = ownLexed_;
    }
}

Json JsonReading::Parse(int mostDepth) const
{
    ValueBuilder builder(mostDepth, taken_);
    if (!Json::sax_parse(lexed_.begin(), lexed_.end(), &builder)) {
        return Json(Json::value_t::discarded);
    }
    return builder.Take();
}

Json ParseJson(std::string_view text, int mostDepth) { return JsonReading(text).Parse(mostDepth); }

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
