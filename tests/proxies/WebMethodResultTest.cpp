#include "base/Exception.h"
#include "base/TextConversion.h"
#include "json/JsonObject.h"
#include "json/Uuid.h"
#include "proxies/WebMethodMembers.h"
#include "records/GameSessionRecords.h"
#include "records/PlatformAndVersionRecords.h"
#include "tests/proxies/FakeTransport.h"
#include "platform/DebugOutputCapture.h"
#include "tests/proxies/ProxyCases.h"
#include "tests/proxies/ResultText.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// The argument type that a success callback of kind T receives.
template <class Callback>
struct ReceivedType;
template <class Arg>
struct ReceivedType<void (*)(Arg, void*)> {
    using Type = Arg;
};

struct Outcome {
    std::vector<std::string> calls;
};

template <class Arg>
void Received(Arg value, void* userData)
{
    static_cast<Outcome*>(userData)->calls.push_back(Describe(value));
}

void ReceivedNothing(void* userData)
{
    static_cast<Outcome*>(userData)->calls.push_back("success");
}

void Failed(MethodCallException* error, void* userData)
{
    static_cast<Outcome*>(userData)->calls.push_back(Describe(*error));
}

template <class T>
typename WebMethodResult<T>::Success SuccessOf()
{
    if constexpr (std::is_void_v<T>) {
        return &ReceivedNothing;
    } else {
        return &Received<typename ReceivedType<typename WebMethodResult<T>::Success>::Type>;
    }
}

// The blocking and the asynchronous call of kind T, each answered with the reply.
template <class T>
std::vector<std::string> CallBoth(const std::string& reply)
{
    FakeTransport transport;
    std::vector<std::string> seen;
    transport.Answer(reply);
    try {
        if constexpr (std::is_void_v<T>) {
            CallProxyMethod<T>(transport, String(u"W"), u"M", String());
            seen.push_back("returned");
        } else {
            T value = CallProxyMethod<T>(transport, String(u"W"), u"M", String());
            seen.push_back(Describe(value));
            Discard(value);
        }
    } catch (const MethodCallException& error) {
        seen.push_back("throws " + Describe(error));
    }
    transport.Answer(reply);
    Outcome outcome;
    CallProxyMethodAsync<T>(transport, String(u"W"), u"M", String(), SuccessOf<T>(), &Failed, &outcome);
    transport.Tick();
    seen.insert(seen.end(), outcome.calls.begin(), outcome.calls.end());
    return seen;
}

struct Case {
    const char* reply;
    std::vector<std::string> seen;
};

template <class T>
void Check(const char* kind, const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(kind) + " " + c.reply);
        EXPECT_EQ(CallBoth<T>(c.reply), c.seen);
    }
}

constexpr char missing[] = R"({"Other":1})";
constexpr char serverError[] = R"({"Error":{"Name":"NotFound","Message":"no such game"}})";
const std::string blockingMissing = "throws error 0 'Failed to fetch the return value of the web method' ''";
const std::string asyncMissing = "error 0 'Failed fetching the return value of the web method' ''";
const std::string blockingError = "throws error 0 'no such game' 'NotFound'";
const std::string asyncError = "error 0 'no such game' 'NotFound'";

// The failures that every kind with a result shares.
std::vector<Case> WithFailures(std::vector<Case> cases)
{
    cases.push_back({missing, {blockingMissing, asyncMissing}});
    cases.push_back({serverError, {blockingError, asyncError}});
    return cases;
}

TEST(WebMethodResult, ScalarsReadTheirOwnJsonTypeOnly)
{
    Check<bool>("bool", WithFailures({{R"({"Result":true})", {"true", "true"}},
                                      {R"({"Result":null})", {"false", "false"}},
                                      {R"({"Result":1})", {"false", "false"}},
                                      {R"({"Result":true,"Error":null})", {"true", "true"}}}));
    Check<int32_t>("int", WithFailures({{R"({"Result":-12})", {"-12", "-12"}},
                                        {R"({"Result":2.5})", {"0", "0"}},
                                        {R"({"Result":"3"})", {"0", "0"}}}));
    Check<int64_t>("int64", WithFailures({{R"({"Result":7})", {"7L", "7L"}}, {R"({"Result":"7"})", {"0L", "0L"}}}));
    Check<float>("float", WithFailures({{R"({"Result":1.5})", {"1.500000", "1.500000"}},
                                        {R"({"Result":2})", {"2.000000", "2.000000"}},
                                        {R"({"Result":true})", {"0.000000", "0.000000"}}}));
    Check<String>("String", WithFailures({{R"({"Result":"a\"b"})", {"'a\"b'", "'a\"b'"}},
                                          {R"({"Result":5})", {"''", "''"}}}));
    Check<DateTime>("DateTime", WithFailures({{R"({"Result":"\/Date(1000000)\/"})", {"date 1000000", "date 1000000"}},
                                              {R"({"Result":1000000})", {"date 0", "date 0"}}}));
}

TEST(WebMethodResult, ValuesMadeFromResultAreTheirEmptyFormWithoutAnObject)
{
    const std::string empty = "0-00000000000000000000000000000000";
    Check<Uuid>("Uuid", WithFailures({{R"({"Result":{"Shard":3,"Id":"0123456789abcdef0123456789abcdef"}})",
                                       {"3-0123456789abcdef0123456789abcdef", "3-0123456789abcdef0123456789abcdef"}},
                                      {R"({"Result":null})", {empty, empty}},
                                      {R"({"Result":4})", {empty, empty}}}));
    const std::string reset =
        R"({ "AccessKey" : "" , "SecurityKey" : "" , "SecurityToken" : "" , "BucketName" : "" , "UploadPath" : "" })";
    const std::string bucket =
        R"({ "AccessKey" : "" , "SecurityKey" : "" , "SecurityToken" : "" , "BucketName" : "b" , "UploadPath" : "" })";
    Check<UploadResults>("record by value",
                         WithFailures({{R"({"Result":{"bucketname":"b"}})", {bucket, bucket}},
                                       {R"({"Result":null})", {reset, reset}},
                                       {R"({"Result":[1]})", {reset, reset}}}));
}

TEST(WebMethodResult, ObjectsAreNewOnlyForAnObject)
{
    Check<JsonObject*>("JsonObject", WithFailures({{R"({"Result":{"a":[1,{"b":"c"}]}})",
                                                    {R"({ "a" : [1,{ "b" : "c" }] })", R"({ "a" : [1,{ "b" : "c" }] })"}},
                                                   {R"({"Result":null})", {"null", "null"}},
                                                   {R"({"Result":"x"})", {"null", "null"}}}));
    Check<GameVersionGrid*>("record", WithFailures({{R"({"Result":{}})", {R"({ "rows" : [] })", R"({ "rows" : [] })"}},
                                                    {R"({"Result":null})", {"null", "null"}},
                                                    {R"({"Result":[{}]})", {"null", "null"}}}));
}

TEST(WebMethodResult, ListsOfObjectsReadArraysAndTheOnePacketObject)
{
    Check<Array<JsonObject*>>("objects", WithFailures({{R"({"Result":[{"a":1},2,{"b":2}]})",
                                                        {R"([{ "a" : 1 },{  },{ "b" : 2 }])", R"([{ "a" : 1 },{  },{ "b" : 2 }])"}},
                                                       {R"({"Result":{"saveDataHugeStringPacket":"p"}})",
                                                        {R"([{ "saveDataHugeStringPacket" : "p" }])",
                                                         R"([{ "saveDataHugeStringPacket" : "p" }])"}},
                                                       {R"({"Result":{"a":1}})", {"[]", "[]"}},
                                                       {R"({"Result":null})", {"[]", "[]"}}}));
    Check<Array<GameVersionGrid*>>("records", {{R"({"Result":[{},{}]})",
                                                {R"([{ "rows" : [] },{ "rows" : [] }])",
                                                 R"([{ "rows" : [] },{ "rows" : [] }])"}},
                                               {R"({"Result":{"saveDataHugeStringPacket":1}})",
                                                {R"([{ "rows" : [] }])", R"([{ "rows" : [] }])"}}});
}

TEST(WebMethodResult, ListsOfValuesReadArraysOnly)
{
    Check<Array<String>>("texts", WithFailures({{R"({"Result":["a",1,"b"]})", {"['a','','b']", "['a','','b']"}},
                                                {R"({"Result":{"saveDataHugeStringPacket":1}})", {"[]", "[]"}}}));
    Check<Array<int32_t>>("integers", WithFailures({{R"({"Result":[1,"2",-3]})", {"[1,0,-3]", "[1,0,-3]"}},
                                                    {R"({"Result":7})", {"[]", "[]"}}}));
    const std::string major2 = R"({ "Id" : { "Shard" : 0 , "Id" : "00000000000000000000000000000000" } , "Major" : 2 ,)";
    const std::vector<std::string> seen = CallBoth<Array<GameVersion>>(R"({"Result":[{"major":2},null]})");
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(seen[0].rfind("[" + major2, 0), 0u) << seen[0];
    EXPECT_NE(seen[0].find(R"(},{ "Id" : { "Shard" : 0)"), std::string::npos) << "a null element is a reset record";
}

TEST(WebMethodResult, MethodsWithoutAResultIgnoreResult)
{
    Check<void>("none", {{R"({"Result":1})", {"returned", "success"}},
                         {missing, {"returned", "success"}},
                         {serverError, {blockingError, asyncError}}});
}

TEST(WebMethodResult, TransportFailuresReachTheCallerAfterTheRetries)
{
    FakeTransport transport;
    for (int attempt = 0; attempt < 13; ++attempt) {
        transport.FailTransport();
    }
    EXPECT_THROW(CallProxyMethod<bool>(transport, String(u"W"), u"M", String()), MethodCallException);
    EXPECT_EQ(transport.Calls().size(), 13u);
    for (int attempt = 0; attempt < 13; ++attempt) {
        transport.FailTransport();
    }
    Outcome outcome;
    CallProxyMethodAsync<bool>(transport, String(u"W"), u"M", String(), &Received<bool>, &Failed, &outcome);
    transport.TickFor(60.0);
    EXPECT_EQ(outcome.calls, std::vector<std::string>{"error 116 'HTTP Error 116\r\n Status Text: 'File Download "
                                                      "Failed\r\n ResponseBody: ''' "
                                                      "'http://fake.invalid/WebObjects.ashx'"});
}

// No failure passes without a trace; a callback that is not wanted is not called.
TEST(WebMethodResult, CallbacksThatAreNotSetAreSkippedAndFailuresWithoutOneAreLogged)
{
    const std::string prefix = "A web method failed and its caller has no error callback: "
                               "Failed calling web method with error code: ";
    const std::string noResult = prefix + "0 from URL: , The server said: Failed fetching the return value of the "
                                          "web method.";
    const std::string refused = prefix + "0 from URL: NotFound, The server said: no such game.";
    // The transport's message runs over three lines.
    const std::vector<std::string> unreachable = {
        prefix + "116 from URL: http://fake.invalid/WebObjects.ashx, The server said: HTTP Error 116",
        " Status Text: 'File Download Failed", " ResponseBody: ''."};
    // What the callbacks saw and what was logged, with a result and without one.
    struct Seen {
        std::vector<std::string> calls;
        std::vector<std::string> log;
    };
    struct NullCase {
        const char* name;
        const char* reply;
        bool withSuccess;
        bool withError;
        Seen withResult;
        Seen withoutResult;
    };
    const char* transportFailure = "";
    const std::vector<NullCase> cases = {
        {"no success callback, no result", missing, false, true, {}, {}},
        {"no success callback, a value", R"({"Result":true})", false, true, {}, {}},
        {"no error callback, no result", missing, true, false, {{}, {noResult}}, {{"success"}, {}}},
        {"no error callback, an error", serverError, true, false, {{}, {refused}}, {{}, {refused}}},
        {"no error callback, unreachable", transportFailure, true, false, {{}, unreachable}, {{}, unreachable}},
        {"neither callback, an error", serverError, false, false, {{}, {refused}}, {{}, {refused}}},
        {"both, a value", R"({"Result":true})", true, true, {{"true"}, {}}, {{"success"}, {}}},
    };
    for (const NullCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool unreachableService = c.reply == transportFailure;
        for (const bool voidMethod : {false, true}) {
            SCOPED_TRACE(voidMethod ? "without a result" : "with a result");
            FakeTransport transport;
            for (int attempt = 0; attempt < (unreachableService ? 13 : 1); ++attempt) {
                unreachableService ? transport.FailTransport() : transport.Answer(c.reply);
            }
            const Os::DebugOutputCapture log;
            Outcome outcome;
            const WebMethodErrorCallback onError = c.withError ? &Failed : nullptr;
            if (voidMethod) {
                CallProxyMethodAsync<void>(transport, String(u"W"), u"M", String(),
                                           c.withSuccess ? &ReceivedNothing : nullptr, onError, &outcome);
            } else {
                CallProxyMethodAsync<bool>(transport, String(u"W"), u"M", String(),
                                           c.withSuccess ? &Received<bool> : nullptr, onError, &outcome);
            }
            transport.TickFor(unreachableService ? 60.0 : 0.0);
            const Seen& expected = voidMethod ? c.withoutResult : c.withResult;
            EXPECT_EQ(outcome.calls, expected.calls);
            EXPECT_EQ(log.Lines(), expected.log);
        }
    }
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
