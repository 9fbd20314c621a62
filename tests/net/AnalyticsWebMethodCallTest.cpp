#include "json/JsonMember.h"
#include "net/AsyncTask.h"
#include "net/WebMethodCall.h"
#include "net/WebMethodRequest.h"
#include "tests/net/StandinFixture.h"
#include "tests/support/Printers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {
namespace {

// Notes the name of every task it is given.
class NamingConnection : public TestConnection {
public:
    using TestConnection::TestConnection;

    void QueueTask(std::unique_ptr<AsyncTask> task) override
    {
        names.push_back(Narrow(task->GetName()));
        TestConnection::QueueTask(std::move(task));
    }

    std::vector<std::string> names;
};

struct AnalyticsOutcome {
    bool done = false;
    std::string result;
    std::string error;
};

void RecordAnalyticsSuccess(void* userData)
{
    auto& outcome = *static_cast<AnalyticsOutcome*>(userData);
    outcome.done = true;
    outcome.result = "done";
}

void RecordAnalyticsError(MethodCallException* error, void* userData)
{
    auto& outcome = *static_cast<AnalyticsOutcome*>(userData);
    outcome.done = true;
    outcome.error = Narrow(error->Exception::GetMessage());
}

class AnalyticsWebMethodCallTest : public StandinTest {
protected:
    // Runs one call of the given kind and gives what it delivered: the result's JSON text, or
    // "done" for an asynchronous success.
    AnalyticsOutcome Call(bool analytics, bool blocking)
    {
        AnalyticsOutcome outcome;
        if (blocking) {
            try {
                const std::unique_ptr<JsonMember> result =
                    analytics ? CallAnalyticsWebMethod(connection, u"Telemetry", u"Record", u"1")
                              : CallWebMethod(connection, u"Telemetry", u"Record", u"1");
                outcome.result = Narrow(result->GetValue().ToJsonText());
            } catch (const MethodCallException& error) {
                outcome.error = Narrow(error.Exception::GetMessage());
            }
            return outcome;
        }
        const auto call = analytics ? &CallAnalyticsWebMethodAsync<WebMethodVoidSuccess>
                                    : &CallWebMethodAsync<WebMethodVoidSuccess>;
        call(connection, u"Telemetry", u"Record", u"1", &WebMethodVoidResultHandler, &RecordAnalyticsSuccess, &RecordAnalyticsError,
             &outcome, PlainCallMode);
        RunUntil([&] {
            connection.Tick();
            return outcome.done;
        });
        return outcome;
    }

    NamingConnection connection{Wide(Standin().BaseUrl())};
};

TEST_F(AnalyticsWebMethodCallTest, EachCallGoesToItsOwnServiceAndOnlyTheWebServiceTasksAreNamed)
{
    struct Case {
        bool analytics;
        bool blocking;
        const char* path;
        const char* success;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {true, false, "/Analytics/WebObjects.ashx", "done", {""}},
        {true, true, "/Analytics/WebObjects.ashx", "7", {}},
        {false, false, "/WebObjects.ashx", "done", {"Telemetry::Record() "}},
        {false, true, "/WebObjects.ashx", "7", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + (c.blocking ? " blocking" : " asynchronous"));
        Standin().Post("requests/clear", "{}");
        connection.names.clear();
        QueueAnswers(R"([{"result":7},{"error":{"Name":"Refused","Message":"no"}}])");

        EXPECT_EQ(Call(c.analytics, c.blocking).result, c.success);
        EXPECT_EQ(Call(c.analytics, c.blocking).error, "no");

        ASSERT_EQ(Standin().RequestCount(), 2);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(Standin().RequestField(i, "target"), std::string(c.path) + "?CompEncInBody=1");
            EXPECT_EQ(Standin().RequestField(i, "malformed"), "");
        }
        std::vector<std::string> names = c.names;
        names.insert(names.end(), c.names.begin(), c.names.end());
        EXPECT_EQ(connection.names, names);
        EXPECT_EQ(connection.Factory().Alive(), 0);
    }
}

TEST_F(AnalyticsWebMethodCallTest, AnEncryptedAnalyticsCallWithoutAListenerIsRefusedAtOnce)
{
    AnalyticsOutcome outcome;
    CallAnalyticsWebMethodAsync(connection, u"Telemetry", u"Record", u"1", &WebMethodVoidResultHandler,
                                &RecordAnalyticsSuccess, &RecordAnalyticsError, &outcome, EncryptedCallMode);
    EXPECT_TRUE(outcome.done);
    EXPECT_EQ(outcome.error,
              "Trying to call an encrypted web method function with a symmetric key while no listener is registered!");
    EXPECT_EQ(connection.Factory().Created(), 0);
}

} // namespace
} // namespace NexluminaBootStrapper::Testing
