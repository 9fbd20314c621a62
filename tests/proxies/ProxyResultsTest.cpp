#include "base/Exception.h"
#include "proxies/MessagesProxy.h"
#include "proxies/MiscServicesProxy.h"
#include "proxies/NotificationsProxy.h"
#include "proxies/PlatformsProxy.h"
#include "proxies/ReportCategorysProxy.h"
#include "proxies/SuspensionReportsProxy.h"
#include "proxies/UserTransactionsProxy.h"
#include "tests/proxies/FakeTransport.h"
#include "tests/proxies/ProxyCases.h"
#include "tests/proxies/ResultText.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// What the blocking member returned, or threw.
template <class Call>
std::string Returned(const Call& call)
{
    try {
        auto value = call();
        std::string text = Describe(value);
        Discard(value);
        return text;
    } catch (const MethodCallException& error) {
        return "throws " + Describe(error);
    }
}

template <class Arg>
void Heard(Arg value, void* userData)
{
    *static_cast<std::string*>(userData) = Describe(value);
}

void HeardError(MethodCallException* error, void* userData)
{
    *static_cast<std::string*>(userData) = Describe(*error);
}

// One member of a result kind that this part of the schema brings: its blocking and its
// asynchronous call, each answered with the reply.
struct ResultCase {
    const char* name;
    const char* reply;
    std::function<std::string(FakeTransport&)> blocking;
    std::function<void(FakeTransport&, std::string& heard)> async;
    std::string seen;
};

const Uuid none;

TEST(ProxyResults, KindsOfTheseProxiesAsTheBlockingAndTheAsynchronousMemberSeeThem)
{
    const std::string defaultListener =
        R"({ "ListenerId" : { "Shard" : 0 , "Id" : "00000000000000000000000000000000" } , "EventsServerIP" : "" ,)"
        R"( "EventsServerPort" : 0 , "AESKey" : "" })";
    const std::vector<ResultCase> cases = {
        {"a 64-bit count, widened", R"({"Result":7})",
         [](FakeTransport& t) { return Returned([&] { return ReportCategorysProxy(t).GetReportCategorysCount(); }); },
         [](FakeTransport& t, std::string& h) {
             ReportCategorysProxy(t).GetReportCategorysCountAsync(&Heard<int64_t>, &HeardError, &h);
         },
         "7L"},
        {"a negative 64-bit count", R"({"Result":-3})",
         [](FakeTransport& t) {
             return Returned([&] { return SuspensionReportsProxy(t).GetAllReportsGroupedCount(&none); });
         },
         [](FakeTransport& t, std::string& h) {
             SuspensionReportsProxy(t).GetAllReportsGroupedCountAsync(&none, &Heard<int64_t>, &HeardError, &h);
         },
         "-3L"},
        {"a 64-bit count that is no number", R"({"Result":"7"})",
         [](FakeTransport& t) { return Returned([&] { return ReportCategorysProxy(t).GetReportCategorysCount(); }); },
         [](FakeTransport& t, std::string& h) {
             ReportCategorysProxy(t).GetReportCategorysCountAsync(&Heard<int64_t>, &HeardError, &h);
         },
         "0L"},
        {"credit from an integer", R"({"Result":12})",
         [](FakeTransport& t) { return Returned([&] { return UserTransactionsProxy(t).GetUserCredit(&none); }); },
         [](FakeTransport& t, std::string& h) {
             UserTransactionsProxy(t).GetUserCreditAsync(&none, &Heard<float>, &HeardError, &h);
         },
         "12.000000"},
        {"credit that is no number", R"({"Result":"12"})",
         [](FakeTransport& t) { return Returned([&] { return UserTransactionsProxy(t).AddCredits(&none, 1.0f); }); },
         [](FakeTransport& t, std::string& h) {
             UserTransactionsProxy(t).AddCreditsAsync(&none, 1.0f, &Heard<float>, &HeardError, &h);
         },
         "0.000000"},
        {"the server's time", R"({"Result":"\/Date(1000000)\/"})",
         [](FakeTransport& t) { return Returned([&] { return MiscServicesProxy(t).GetCurrentTimeUtc(); }); },
         [](FakeTransport& t, std::string& h) {
             MiscServicesProxy(t).GetCurrentTimeUtcAsync(&Heard<DateTime>, &HeardError, &h);
         },
         "date 1000000"},
        {"a time that is no date", R"({"Result":5})",
         [](FakeTransport& t) { return Returned([&] { return MiscServicesProxy(t).GetCurrentTimeUtc(); }); },
         [](FakeTransport& t, std::string& h) {
             MiscServicesProxy(t).GetCurrentTimeUtcAsync(&Heard<DateTime>, &HeardError, &h);
         },
         "date 0"},
        {"a registration by value", R"({"Result":{"listenerid":{"Shard":4,"Id":"ab"},"EventsServerPort":9,"AESKey":"k"}})",
         [](FakeTransport& t) {
             return Returned([&] {
                 return NotificationsProxy(t).RegisterListener({}, u"Windows", 5, true, true, &none, &none);
             });
         },
         [](FakeTransport& t, std::string& h) {
             NotificationsProxy(t).RegisterListenerAsync({}, u"Windows", 5, true, true, &none, &none,
                                                         &Heard<RegisterListenerResult>, &HeardError, &h);
         },
         R"({ "ListenerId" : { "Shard" : 4 , "Id" : "ab" } , "EventsServerIP" : "" , "EventsServerPort" : 9 ,)"
         R"( "AESKey" : "k" })"},
        {"a registration of null", R"({"Result":null})",
         [](FakeTransport& t) {
             return Returned([&] { return NotificationsProxy(t).RegisterListenerWeb({}, u"", 0, false, false,
                                                                                    nullptr, nullptr); });
         },
         [](FakeTransport& t, std::string& h) {
             NotificationsProxy(t).RegisterListenerWebAsync({}, u"", 0, false, false, nullptr, nullptr,
                                                            &Heard<RegisterListenerResult>, &HeardError, &h);
         },
         defaultListener},
        {"polled events", R"({"Result":[{"EventId":"e1","ParametersTypeName":"CreditUpdate","Parameters":{"Credit":2}},5]})",
         [](FakeTransport& t) { return Returned([&] { return NotificationsProxy(t).PollEvents(&none); }); },
         [](FakeTransport& t, std::string& h) {
             NotificationsProxy(t).PollEventsAsync(&none, &Heard<Array<Event*>*>, &HeardError, &h);
         },
         R"([{ "EventId" : "e1" , "Parameters" : { "Credit" : 2 } , "ParametersTypeName" : "CreditUpdate" },)"
         R"({ "EventId" : "" , "Parameters" : {  } , "ParametersTypeName" : "" }])"},
        {"platform names that are no list", R"({"Result":{"a":"b"}})",
         [](FakeTransport& t) { return Returned([&] { return PlatformsProxy(t).GetPlatformsNames(1); }); },
         [](FakeTransport& t, std::string& h) {
             PlatformsProxy(t).GetPlatformsNamesAsync(1, &Heard<Array<String>*>, &HeardError, &h);
         },
         "[]"},
    };
    for (const ResultCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeTransport transport;
        transport.Answer(c.reply);
        const std::string returned = c.blocking(transport);
        transport.Answer(c.reply);
        std::string heard = "nothing";
        c.async(transport, heard);
        transport.Tick();
        EXPECT_EQ(returned, c.seen);
        EXPECT_EQ(heard, returned);
    }
}

void HeardTransactions(Array<UserTransaction*>* list, void* userData)
{
    for (const UserTransaction* transaction : *list) {
        static_cast<std::vector<std::string>*>(userData)->push_back(NarrowText(transaction->TransactionId));
    }
}

TEST(ProxyResults, ListsOfRecordsKeepTheRepliesOrder)
{
    constexpr char reply[] = R"({"Result":[{"TransactionId":"t1"},{"TransactionId":"t2"}]})";
    FakeTransport transport;
    UserTransactionsProxy transactions(transport);
    transport.Answer(reply);
    Array<UserTransaction*> swapped = transactions.SwapCredit(&none, 1.0f, &none, 2.0f);
    std::vector<std::string> ids;
    for (const UserTransaction* transaction : swapped) {
        ids.push_back(NarrowText(transaction->TransactionId));
    }
    DeleteAll(swapped);
    transport.Answer(reply);
    transactions.SwapCreditAsync(&none, 1.0f, &none, 2.0f, &HeardTransactions, nullptr, &ids);
    transport.Tick();
    EXPECT_EQ(ids, (std::vector<std::string>{"t1", "t2", "t1", "t2"}));
}

// The three overloads of one wire name: the third reads its result as a list of objects.
TEST(ProxyResults, OverloadsOfOneMethodReadTheirOwnResultKinds)
{
    FakeTransport transport;
    MessagesProxy messages(transport);
    for (int i = 0; i < 3; ++i) {
        transport.Answer(R"({"Result":3})");
    }
    EXPECT_EQ(messages.GetUnreadMessagesCount(), 3);
    EXPECT_EQ(messages.GetUnreadMessagesCount2(1), 3);
    EXPECT_EQ(Returned([&] { return messages.GetUnreadMessagesCount3(1, true); }), "[]");
    transport.Answer(R"({"Result":[{"n":1}]})");
    EXPECT_EQ(Returned([&] { return messages.GetUnreadMessagesCount3(1, true); }), R"([{ "n" : 1 }])");
    std::vector<std::string> sent;
    for (const SentCall& call : transport.Calls()) {
        sent.push_back(NarrowText(String(call.method.c_str())) + "(" + NarrowText(String(call.params.c_str())) + ")");
    }
    EXPECT_EQ(sent, (std::vector<std::string>{"GetUnreadMessagesCount()", "GetUnreadMessagesCount(1)",
                                              "GetUnreadMessagesCount(1,true)", "GetUnreadMessagesCount(1,true)"}));
}

// A count that fails as every member with a result fails.
TEST(ProxyResults, ACountWithoutAResultFails)
{
    FakeTransport transport;
    transport.Answer(R"({"Other":1})");
    EXPECT_EQ(Returned([&] { return ReportCategorysProxy(transport).GetReportCategorysCount(); }),
              "throws error 0 'Failed to fetch the return value of the web method' ''");
    transport.Answer(R"({"Other":1})");
    std::string heard;
    ReportCategorysProxy(transport).GetReportCategorysCountAsync(&Heard<int64_t>, &HeardError, &heard);
    transport.Tick();
    EXPECT_EQ(heard, "error 0 'Failed fetching the return value of the web method' ''");
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
