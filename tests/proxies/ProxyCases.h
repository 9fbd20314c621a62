#pragma once

#include "base/Array.h"
#include "base/ListenerList.h"
#include "base/String.h"
#include "json/DateTime.h"
#include "json/Expression.h"
#include "json/JsonObject.h"
#include "json/JsonReaders.h"
#include "json/Uuid.h"
#include "net/WebMethodConnection.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The sample arguments of the member sweep: the argument at position i of every kind, each
// telling its place apart. The texts they give are the generator's test table's to state. The
// object keeps what it hands out alive.
class Samples {
public:
    int32_t Int(int i) const { return i % 2 == 1 ? 100 * i + 7 : -(100 * i + 7); }
    float Float(int i) const { return static_cast<float>(i) + 0.25f; }
    bool Bool(int i) const { return i % 2 == 1; }
    uint8_t Byte(int i) const { return static_cast<uint8_t>(200 + i); }
    DateTime Date(int i) const { return DateTime(1000 + i); }
    const String& Text(int i) { return Keep<String>(Numbered("s", i, "\"\\")); }
    const Uuid* Id(int i)
    {
        char digits[33];
        std::snprintf(digits, sizeof digits, "%032x", static_cast<unsigned>(i));
        return &Keep<Uuid>(static_cast<uint8_t>(i), String(digits));
    }
    const JsonObject* Object(int i) { return &Keep<JsonObject>(Numbered("{\"n\":", i, "}")); }
    const JsonObjectSerializable* Record(int i) { return Object(i); }
    const Array<String>& Texts(int i)
    {
        auto& list = Keep<Array<String>>();
        list.Add(Numbered("a", i, ""));
        list.Add(String(u"b"));
        return list;
    }
    const Array<uint8_t>& Bytes(int i)
    {
        auto& list = Keep<Array<uint8_t>>();
        list.Add(static_cast<uint8_t>(i));
        list.Add(255);
        return list;
    }
    const Array<Expression>& Expressions(int i)
    {
        auto& list = Keep<Array<Expression>>();
        list.Add(Expression(Numbered("c", i, ""), i));
        list[0].SetInt(0, i);
        return list;
    }
    const Array<JsonObject*>& Objects(int i)
    {
        auto& list = Keep<Array<JsonObject*>>();
        list.Add(const_cast<JsonObject*>(Object(i)));
        list.Add(nullptr);
        return list;
    }
    const Array<JsonObjectSerializable*>& RecordPointers(int i)
    {
        auto& list = Keep<Array<JsonObjectSerializable*>>();
        list.Add(const_cast<JsonObject*>(Object(i)));
        list.Add(nullptr);
        return list;
    }
    // A record in its default state.
    template <class T>
    const T* RecordOf()
    {
        return &Keep<T>();
    }
    // One record in its default state.
    template <class T>
    const Array<T>& Records()
    {
        auto& list = Keep<Array<T>>();
        list.Add(T());
        return list;
    }

private:
    static String Numbered(const char* head, int i, const char* tail)
    {
        return String((head + std::to_string(i) + tail).c_str());
    }

    template <class T, class... Args>
    T& Keep(Args&&... args)
    {
        auto held = std::make_shared<T>(std::forward<Args>(args)...);
        kept_.push_back(held);
        return *held;
    }

    std::vector<std::shared_ptr<void>> kept_;
};

// Frees what a blocking member returned.
template <class T>
void Discard(T* value)
{
    delete value;
}
template <class T>
void Discard(Array<T*> list)
{
    DeleteAll(list);
}
template <class T>
void Discard(const T&)
{
}

// One proxy class: its place in the connection's table and its constructors.
struct ProxyClassCase {
    int member;
    const char* name;
    // The schema's web object and the class's constant of it; null for a class with constructors
    // only.
    const char* webObject;
    const String* webObjectName;
    std::function<void()> makeDefault;
    std::function<void(WebMethodConnection*)> make;
};

// One overload: its wire names, the parameter text of the samples, and its two members called
// with them (the asynchronous one without callbacks).
struct ProxyMemberCase {
    const char* webObject;
    const char16_t* method;
    std::u16string params;
    int mode;
    // What its secret parameters' samples must never show in a failure's report.
    std::vector<std::u16string> secrets;
    std::function<void(WebMethodConnection&, Samples&)> blocking;
    std::function<void(WebMethodConnection&, Samples&)> async;
};

// What the listeners of one event or notice saw through its members, in order.
using ListenerCalls = std::vector<std::string>;

// One event or notice, run through its add, remove and fire members.
struct ProxyEventCase {
    const char* proxyClass;
    const char* name;
    std::function<ListenerCalls(WebMethodConnection&)> run;
};

// The scene of one event: a listener that removes itself while the list fires, one that throws,
// and one that stays until it is removed. Returns what each walk called.
template <class Proxy, class Record>
struct EventScene {
    using Remove = void (Proxy::*)(EventCallback<Record>);

    Proxy* proxy;
    Remove remove;
    ListenerCalls calls;

    static void RemovesItself(Record* record, void* userData)
    {
        auto* scene = static_cast<EventScene*>(userData);
        scene->calls.push_back(record == nullptr ? "removes itself: no record" : "removes itself");
        (scene->proxy->*scene->remove)(&RemovesItself);
    }
    static void Throws(Record*, void*) { throw RunTimeException(String(u"listener fault")); }
    static void Stays(Record* record, void* userData)
    {
        static_cast<EventScene*>(userData)->calls.push_back(record == nullptr ? "stays: no record" : "stays");
    }

    template <class Fire>
    ListenerCalls Run(void (Proxy::*add)(EventCallback<Record>, void*), const Fire& fire)
    {
        (proxy->*add)(&RemovesItself, this);
        (proxy->*add)(&Throws, this);
        (proxy->*add)(&Stays, this);
        for (const char* walk : {"first", "second"}) {
            calls.push_back(walk);
            fire();
        }
        (proxy->*remove)(&Stays);
        (proxy->*remove)(&Throws);
        calls.push_back("after removal");
        fire();
        return calls;
    }
};

template <class Proxy, class Record>
ProxyEventCase MakeProxyEventCase(const char* proxyClass, const char* name,
                                  void (Proxy::*add)(EventCallback<Record>, void*),
                                  void (Proxy::*remove)(EventCallback<Record>),
                                  void (Proxy::*fire)(const JsonObject*))
{
    return {proxyClass, name, [=](WebMethodConnection& connection) {
                Proxy proxy(connection);
                EventScene<Proxy, Record> scene{&proxy, remove, {}};
                return scene.Run(add, [&] { (proxy.*fire)(nullptr); });
            }};
}

template <class Proxy, class Params>
ProxyEventCase MakeProxyEventCase(const char* proxyClass, const char* name,
                                  void (Proxy::*add)(EventCallback<Params>, void*),
                                  void (Proxy::*remove)(EventCallback<Params>), void (Proxy::*fire)(Params*))
{
    return {proxyClass, name, [=](WebMethodConnection& connection) {
                Proxy proxy(connection);
                EventScene<Proxy, Params> scene{&proxy, remove, {}};
                Params params;
                return scene.Run(add, [&] { (proxy.*fire)(&params); });
            }};
}

// The schema's classes, and the test classes of the kinds that they leave out.
std::vector<ProxyClassCase> ProxyClassCases();
std::vector<ProxyMemberCase> ProxyMemberCases();
std::vector<ProxyEventCase> ProxyEventCases();
std::vector<ProxyClassCase> EveryKindProxyClassCases();
std::vector<ProxyMemberCase> EveryKindProxyMemberCases();

} // namespace NexluminaBootStrapper::Testing
