/*
 * Holds the values exchanged with script and converts between their kinds. An object either keeps
 * its own property list or stands for a remote one, named by an id and reached through a host.
 * Setting a property, naming a custom method and invoking go to the host for a remote object,
 * while lookups read only the local list. Conversions do not report failure: a kind that does not
 * fit gives an empty text, zero, false or an empty container.
 */
#include "engine/JSValue.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace NexluminaBootStrapper::Engine {

JSArray::JSArray() = default;
JSArray::JSArray(const JSArray& other) = default;
JSArray::JSArray(JSArray&& other) noexcept = default;
JSArray& JSArray::operator=(const JSArray& other) = default;
JSArray& JSArray::operator=(JSArray&& other) noexcept = default;
JSArray::~JSArray() = default;

uint32_t JSArray::Size() const { return static_cast<uint32_t>(values_.size()); }
// An index past the end gives the shared Undefined value, so callers need no range check and the
// reference does not dangle.
const JSValue& JSArray::operator[](uint32_t index) const
{
    return index < values_.size() ? values_[index] : JSValue::Undefined();
}

void JSArray::Push(const JSValue& value) { values_.push_back(value); }
void JSArray::Clear() { values_.clear(); }

// Owns one remote id and releases it when destroyed. It cannot be copied, so one handle releases
// once. The weak pointer does not keep the host alive, and once the host is gone the release is
// skipped.
struct JSObject::RemoteHandle {
    RemoteHandle(std::weak_ptr<JSObjectHost> h, uint32_t i) : host(std::move(h)), id(i) {}
    RemoteHandle(const RemoteHandle&) = delete;
    RemoteHandle& operator=(const RemoteHandle&) = delete;
    ~RemoteHandle()
    {
        if (const auto h = host.lock()) {
            h->ReleaseRemote(id);
        }
    }

    std::weak_ptr<JSObjectHost> host;
    uint32_t id;
};

JSObject::JSObject() = default;
JSObject::JSObject(const JSObject& other) = default;
JSObject::JSObject(JSObject&& other) noexcept = default;
JSObject& JSObject::operator=(const JSObject& other) = default;
JSObject& JSObject::operator=(JSObject&& other) noexcept = default;
JSObject::~JSObject() = default;

// Copies of the returned object share its handle, so the id is released when the last copy goes. A
// second call with the same id makes a separate handle with a release of its own.
JSObject JSObject::Remote(std::weak_ptr<JSObjectHost> host, uint32_t remoteId)
{
    JSObject object;
    object.remote_ = std::make_shared<RemoteHandle>(std::move(host), remoteId);
    return object;
}

// 0 stands for an object that is not remote.
uint32_t JSObject::RemoteId() const { return remote_ ? remote_->id : 0; }

WebStringArray JSObject::GetPropertyNames() const
{
    WebStringArray names;
    names.reserve(properties_.size());
    for (const Property& property : properties_) {
        names.push_back(property.name);
    }
    return names;
}

bool JSObject::HasProperty(const WebString& name) const
{
    for (const Property& property : properties_) {
        if (property.name == name) {
            return true;
        }
    }
    return false;
}

// The first property of that name wins; a missing one gives Undefined.
JSValue JSObject::GetProperty(const WebString& name) const
{
    for (const Property& property : properties_) {
        if (property.name == name) {
            return property.value;
        }
    }
    return {};
}

void JSObject::SetProperty(const WebString& name, const JSValue& value)
{
    // A remote object's write is passed on and not stored here, so GetProperty does not show it
    // afterwards. Once the host is gone the write is dropped.
    if (remote_) {
        if (const auto host = remote_->host.lock()) {
            host->SetRemoteProperty(remote_->id, name, value);
        }
        return;
    }
    // Replacing in place keeps the property's position in GetPropertyNames.
    for (Property& property : properties_) {
        if (property.name == name) {
            property.value = value;
            return;
        }
    }
    properties_.push_back({name, value});
}

// Appends without searching, which spares a scan for each property when filling an object. A name
// already present is stored twice, and GetProperty keeps finding the earlier one. It fills the
// local list even for a remote object.
void JSObject::AddProperty(const WebString& name, const JSValue& value)
{
    properties_.push_back({name, value});
}

void JSObject::RemoveProperty(const WebString& name)
{
    // Erases every entry of that name, so a duplicate left by AddProperty does not come to light.
    std::erase_if(properties_, [&name](const Property& property) { return property.name == name; });
}

void JSObject::SetCustomMethod(const WebString& name)
{
    if (remote_) {
        if (const auto host = remote_->host.lock()) {
            host->SetRemoteCustomMethod(remote_->id, name);
        }
    }
}

// No result comes back to the caller, and on a local object, or once the host is gone, the call
// does nothing.
void JSObject::Invoke(const WebString& method, const JSArray& arguments)
{
    if (remote_) {
        if (const auto host = remote_->host.lock()) {
            host->InvokeRemote(remote_->id, method, arguments);
        }
    }
}

// A default value is Undefined, so null needs a tag of its own to be told apart.
JSValue JSValue::Null()
{
    JSValue value;
    value.value_ = NullTag{};
    return value;
}

const JSValue& JSValue::Undefined()
{
    static const JSValue undefined;
    return undefined;
}

namespace {

// Script's number-to-text: integral values without a fraction, others in the shortest form.
std::string NumberText(double value)
{
    if (std::isnan(value)) {
        return "NaN";
    }
    if (std::isinf(value)) {
        return value > 0 ? "Infinity" : "-Infinity";
    }
    // Negative zero compares equal to 0 and is caught here; to_chars would write "-0".
    if (value == 0) {
        return "0";
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating NUL, so the text's end is taken from result.ptr.
    return std::string(buffer, result.ptr);
}

int32_t ClampToInt(double value)
{
    if (std::isnan(value)) {
        return 0;
    }
    // The limits are tested before the cast, because casting a double outside the range of int32_t
    // is undefined. 3e9 gives 2147483647, and -2.9 is cut to -2.
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

double ParseNumber(const WebString& text)
{
    const std::string utf8 = ToUtf8(text);
    char* end = nullptr;
    const double value = std::strtod(utf8.c_str(), &end);
    // strtod reads as far as the text is a number: "12px" gives 12. An end that has not moved
    // means no number was found, which gives 0.
    return end == utf8.c_str() ? 0.0 : value;
}

} // namespace

WebString JSValue::ToString() const
{
    if (const auto* text = std::get_if<WebString>(&value_)) {
        return *text;
    }
    if (const auto* flag = std::get_if<bool>(&value_)) {
        return *flag ? WebString(u"true") : WebString(u"false");
    }
    if (IsNumber()) {
        return WebStringFromUtf8(NumberText(ToDouble()));
    }
    return {};
}

int32_t JSValue::ToInteger() const
{
    if (const auto* number = std::get_if<int32_t>(&value_)) {
        return *number;
    }
    // Other kinds go through double first: the text "7.9" gives 7, true gives 1.
    return ClampToInt(ToDouble());
}

double JSValue::ToDouble() const
{
    if (const auto* number = std::get_if<double>(&value_)) {
        return *number;
    }
    if (const auto* number = std::get_if<int32_t>(&value_)) {
        return *number;
    }
    if (const auto* flag = std::get_if<bool>(&value_)) {
        return *flag ? 1.0 : 0.0;
    }
    if (const auto* text = std::get_if<WebString>(&value_)) {
        return ParseNumber(*text);
    }
    return 0.0;
}

bool JSValue::ToBoolean() const
{
    if (const auto* flag = std::get_if<bool>(&value_)) {
        return *flag;
    }
    if (const auto* number = std::get_if<int32_t>(&value_)) {
        return *number != 0;
    }
    if (const auto* number = std::get_if<double>(&value_)) {
        // NaN is unequal to 0, so it needs its own test to count as false.
        return *number != 0 && !std::isnan(*number);
    }
    if (const auto* text = std::get_if<WebString>(&value_)) {
        // Only the empty text is false; "0" and "false" are both true.
        return !text->IsEmpty();
    }
    return IsObject() || IsArray();
}

// The reference points into this value, or to a shared empty object when it holds another kind, so
// it must not be used after this value is changed or destroyed.
const JSObject& JSValue::ToObject() const&
{
    static const JSObject empty;
    const auto* object = std::get_if<JSObject>(&value_);
    return object ? *object : empty;
}

const JSArray& JSValue::ToArray() const&
{
    static const JSArray empty;
    const auto* array = std::get_if<JSArray>(&value_);
    return array ? *array : empty;
}

// A temporary gives a copy, since a reference into it would dangle. Inside the body *this is an
// lvalue, so the call picks the const& overload and does not recurse.
JSObject JSValue::ToObject() && { return ToObject(); }

JSArray JSValue::ToArray() && { return ToArray(); }

} // namespace NexluminaBootStrapper::Engine
