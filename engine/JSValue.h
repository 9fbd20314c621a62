#pragma once

#include "engine/WebString.h"

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

namespace NexluminaBootStrapper::Engine {

class JSArray;
class JSValue;

// What stands behind a remote object: the engine's view that holds the page object.
class JSObjectHost {
public:
    virtual ~JSObjectHost() = default;
    virtual void SetRemoteProperty(uint32_t remoteId, const WebString& name, const JSValue& value) = 0;
    virtual void SetRemoteCustomMethod(uint32_t remoteId, const WebString& name) = 0;
    virtual void InvokeRemote(uint32_t remoteId, const WebString& method, const JSArray& arguments) = 0;
    virtual void ReleaseRemote(uint32_t remoteId) = 0;
};

// An ordered list of script values.
class JSArray {
public:
    JSArray();
    JSArray(const JSArray& other);
    JSArray(JSArray&& other) noexcept;
    JSArray& operator=(const JSArray& other);
    JSArray& operator=(JSArray&& other) noexcept;
    ~JSArray();

    uint32_t Size() const;
    // Undefined past the end.
    const JSValue& operator[](uint32_t index) const;
    void Push(const JSValue& value);
    void Clear();

private:
    std::vector<JSValue> values_;
};

// A script object. A local object is a value with named properties in insertion order. A remote
// object stands for an object in a page: its property writes, custom methods and calls go to the
// page, and reading its properties gives nothing. Copies of a remote object share it; the page
// object is let go when the last copy is gone or its view is destroyed.
class JSObject {
public:
    JSObject();
    JSObject(const JSObject& other);
    JSObject(JSObject&& other) noexcept;
    JSObject& operator=(const JSObject& other);
    JSObject& operator=(JSObject&& other) noexcept;
    ~JSObject();

    static JSObject Remote(std::weak_ptr<JSObjectHost> host, uint32_t remoteId);

    // 0 for a local object.
    uint32_t RemoteId() const;

    WebStringArray GetPropertyNames() const;
    bool HasProperty(const WebString& name) const;
    JSValue GetProperty(const WebString& name) const;
    // A name set again keeps its place and takes the new value.
    void SetProperty(const WebString& name, const JSValue& value);
    // Local objects only: a property of a name that the object does not have yet, after the others,
    // without a look for one of that name.
    void AddProperty(const WebString& name, const JSValue& value);
    void RemoveProperty(const WebString& name);

    // Remote objects only: the page gets a method of that name that reaches the view's method
    // handler; it returns undefined to the page.
    void SetCustomMethod(const WebString& name);
    // Remote objects only: calls the page's method with the arguments; its result is not kept.
    void Invoke(const WebString& method, const JSArray& arguments);

private:
    struct Property;
    struct RemoteHandle;

    std::vector<Property> properties_;
    std::shared_ptr<RemoteHandle> remote_;
};

class JSValue {
public:
    JSValue() = default;
    JSValue(bool value) : value_(value) {}
    JSValue(int32_t value) : value_(value) {}
    JSValue(double value) : value_(value) {}
    JSValue(const WebString& value) : value_(value) {}
    JSValue(const JSObject& value) : value_(value) {}
    JSValue(const JSArray& value) : value_(value) {}

    static JSValue Null();
    static const JSValue& Undefined();

    bool IsUndefined() const { return value_.index() == 0; }
    bool IsNull() const { return value_.index() == 1; }
    bool IsBoolean() const { return std::holds_alternative<bool>(value_); }
    bool IsInteger() const { return std::holds_alternative<int32_t>(value_); }
    bool IsDouble() const { return std::holds_alternative<double>(value_); }
    bool IsNumber() const { return IsInteger() || IsDouble(); }
    bool IsString() const { return std::holds_alternative<WebString>(value_); }
    bool IsObject() const { return std::holds_alternative<JSObject>(value_); }
    bool IsArray() const { return std::holds_alternative<JSArray>(value_); }

    // Strings as they are, numbers and booleans as script writes them; anything else is empty.
    WebString ToString() const;
    // Numbers (truncated toward zero and clamped), booleans and numeric strings; anything else is 0.
    int32_t ToInteger() const;
    double ToDouble() const;
    // The script's truth of the value.
    bool ToBoolean() const;
    // An empty object or array when the value is of another kind; a temporary value gives a copy,
    // so that nothing refers into it after it is gone.
    const JSObject& ToObject() const&;
    JSObject ToObject() &&;
    const JSArray& ToArray() const&;
    JSArray ToArray() &&;

private:
    struct NullTag {};

    std::variant<std::monostate, NullTag, bool, int32_t, double, WebString, JSObject, JSArray> value_;
};

struct JSObject::Property {
    WebString name;
    JSValue value;
};

} // namespace NexluminaBootStrapper::Engine
