#include "json/JsonTreeBuilder.h"

#include "base/String.h"
#include "base/TextConversion.h"
#include "json/JsonArena.h"
#include "json/JsonMember.h"
#include "json/JsonMemberList.h"
#include "json/JsonObject.h"
#include "json/JsonValue.h"

#include <cstring>
#include <limits>
#include <new>

namespace NexluminaBootStrapper {
namespace {

constexpr std::size_t firstNameSlots = 64;

// The sizes the memory of a tree is counted in.
static_assert(sizeof(JsonMember) == 32 && sizeof(JsonObject) == 32 && sizeof(JsonMemberList) == 16);

uint32_t HashOf(const char* text, std::size_t length)
{
    uint32_t hash = 2166136261u;
    for (std::size_t i = 0; i < length; ++i) {
        hash = (hash ^ static_cast<unsigned char>(text[i])) * 16777619u;
    }
    return hash;
}

// Names are short: a loop beats a call.
bool SameBytes(const char* a, const char* b, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i) {
        if (a[i] != b[i]) {
            return false;
        }
    }
    return true;
}

bool IsAscii(const char* text, std::size_t length)
{
    unsigned char bits = 0;
    for (std::size_t i = 0; i < length; ++i) {
        bits |= static_cast<unsigned char>(text[i]);
    }
    return bits < 0x80;
}

} // namespace

JsonTreeBuilder::JsonTreeBuilder(JsonArena& arena) : arena_(arena), names_(firstNameSlots) {}

void JsonTreeBuilder::Open(JsonNodeType type, JsonTextPiece name)
{
    JsonMember* member = nullptr;
    if (depth_ > 0) {
        NewValue(name);
        member = waiting_.back();
    }
    frames_[depth_++] = Frame{member, type, waiting_.size()};
}

void JsonTreeBuilder::Close()
{
    const Frame& frame = frames_[--depth_];
    if (frame.member == nullptr) {
        return;
    }
    JsonValue& value = frame.member->value_;
    JsonMember** const block = ChildBlock(frame.firstChild);
    const auto count = static_cast<uint32_t>(waiting_.size() - frame.firstChild);
    JsonMemberList* list = nullptr;
    if (frame.type == JsonNodeObject) {
        auto* const object = new (Alloc(sizeof(JsonObject))) JsonObject;
        list = &object->members_;
        value.type_ = JsonTypeObject;
        value.payload_.object = object;
    } else {
        list = new (Alloc(sizeof(JsonMemberList))) JsonMemberList;
        value.type_ = JsonTypeArray;
        value.payload_.list = list;
    }
    value.payloadInArena_ = true;
    list->members_ = block;
    list->count_ = count;
    list->capacity_ = count;
    list->blockInArena_ = 1;
    list->listInArena_ = 1;
    waiting_.resize(frame.firstChild);
}

void JsonTreeBuilder::Text(JsonTextPiece name, JsonTextPiece content)
{
    JsonValue& value = NewValue(name);
    value.type_ = JsonTypeString;
    if (content.length == 0) {
        return;
    }
    auto* const text = static_cast<JsonValue::Text*>(Alloc(JsonValue::Text::BytesFor(content.length)));
    char16_t* const units = text->Units();
    std::size_t length = content.length;
    if (IsAscii(content.text, length)) {
        for (std::size_t i = 0; i < length; ++i) {
            units[i] = static_cast<unsigned char>(content.text[i]);
        }
    } else {
        length = Utf8ToWideUnits(content.text, length, units);
    }
    text->length = static_cast<uint32_t>(length);
    value.payload_.text = text;
    value.payloadInArena_ = true;
}

void JsonTreeBuilder::Date(JsonTextPiece name, int64_t seconds)
{
    Scalar(name, JsonTypeDate, JsonValue::Payload{.seconds = seconds});
}

void JsonTreeBuilder::Integer(JsonTextPiece name, int32_t number)
{
    Scalar(name, JsonTypeInteger, JsonValue::Payload{.integer = number});
}

void JsonTreeBuilder::Float(JsonTextPiece name, float number)
{
    Scalar(name, JsonTypeFloat, JsonValue::Payload{.real = number});
}

void JsonTreeBuilder::Boolean(JsonTextPiece name, bool flag)
{
    Scalar(name, JsonTypeBoolean, JsonValue::Payload{.flag = flag});
}

void JsonTreeBuilder::Null(JsonTextPiece name)
{
    Scalar(name, JsonTypeObject, JsonValue::Payload{.object = nullptr});
}

void JsonTreeBuilder::Scalar(JsonTextPiece name, JsonValueType type, JsonValue::Payload payload)
{
    JsonValue& value = NewValue(name);
    value.type_ = type;
    value.payload_ = payload;
}

void JsonTreeBuilder::AddRootChildren(JsonMemberList& members)
{
    // An object of another parsed tree that takes these members makes that tree one to walk.
    members.MarkChanged();
    if (members.members_ == nullptr) {
        members.members_ = ChildBlock(0);
        members.count_ = static_cast<uint32_t>(waiting_.size());
        members.capacity_ = members.count_;
        members.blockInArena_ = 1;
    } else {
        members.Reserve(static_cast<uint32_t>(members.Count() + waiting_.size()));
        for (JsonMember* member : waiting_) {
            members.Add(member);
        }
    }
    waiting_.clear();
}

JsonValue& JsonTreeBuilder::NewValue(JsonTextPiece name)
{
    auto* const member = new (Alloc(sizeof(JsonMember))) JsonMember(Name(name), JsonMember::InArena{});
    waiting_.push_back(member);
    return member->value_;
}

JsonMember** JsonTreeBuilder::ChildBlock(std::size_t first)
{
    const std::size_t count = waiting_.size() - first;
    if (count == 0) {
        return nullptr;
    }
    auto* const block = static_cast<JsonMember**>(Alloc(count * sizeof(JsonMember*)));
    std::memcpy(block, waiting_.data() + first, count * sizeof(JsonMember*));
    return block;
}

void* JsonTreeBuilder::Alloc(std::size_t bytes)
{
    if (bytes > std::numeric_limits<uint32_t>::max() / 2) {
        throw std::bad_alloc();
    }
    return arena_.Alloc(bytes);
}

const String* JsonTreeBuilder::Name(JsonTextPiece name)
{
    if (name.length == 0) {
        return JsonArena::EmptyName();
    }
    // The place: the container's own name (its records' members share that) and the position.
    const Frame& container = frames_[depth_ - 1];
    const String* containerName = container.member == nullptr ? nullptr : container.member->sharedName_;
    const std::size_t position = waiting_.size() - container.firstChild;
    const std::size_t place = reinterpret_cast<uintptr_t>(containerName) / alignof(String) * 31 + position;
    RecentName& recent = recentNames_[place % recentNames_.size()];
    if (recent.length != name.length || !SameBytes(recent.text, name.text, name.length)) {
        recent = RecentName{name.text, name.length, LookUpName(name)};
    }
    return recent.name;
}

const String* JsonTreeBuilder::LookUpName(JsonTextPiece name)
{
    const uint32_t hash = HashOf(name.text, name.length);
    const std::size_t mask = names_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        NameSlot& slot = names_[i];
        if (slot.text == nullptr) {
            slot = NameSlot{name.text, static_cast<uint32_t>(name.length), hash, AddName(name)};
            if (2 * ++namesUsed_ >= names_.size()) {
                const String* added = slot.name;
                GrowNames();
                return added;
            }
            return slot.name;
        }
        if (slot.hash == hash && slot.length == name.length && SameBytes(slot.text, name.text, name.length)) {
            return slot.name;
        }
    }
}

const String* JsonTreeBuilder::AddName(JsonTextPiece name)
{
    scratch_.resize(name.length);
    const std::size_t length = Utf8ToWideUnits(name.text, name.length, scratch_.data());
    return length == 0 ? JsonArena::EmptyName() : arena_.AddName(scratch_.data(), static_cast<uint32_t>(length));
}

void JsonTreeBuilder::GrowNames()
{
    std::vector<NameSlot> slots(2 * names_.size());
    const std::size_t mask = slots.size() - 1;
    for (const NameSlot& slot : names_) {
        if (slot.text == nullptr) {
            continue;
        }
        std::size_t i = slot.hash & mask;
        while (slots[i].text != nullptr) {
            i = (i + 1) & mask;
        }
        slots[i] = slot;
    }
    names_.swap(slots);
}

} // namespace NexluminaBootStrapper
