#include "base/TextConversion.h"
#include "connection/AnalyticsManager.h"
#include "connection/AnalyticsSink.h"
#include "connection/AnalyticsThread.h"
#include "connection/AnalyticsValue.h"
#include "connection/AnalyticsValues.h"
#include "tests/net/ClientDriving.h"
#include "tests/support/HangLimit.h"
#include "tests/support/ThreadCalls.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper {
namespace {

// What a sink was given, shared with the test so that it outlives the sink.
struct SinkLog {
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::string> items;
    int shutdowns = 0;
    bool deleted = false;
    // Set: the sink waits in TakeEventA until the test releases it.
    bool holdEvents = false;
    bool holding = false;
    // The thread that the sink holds.
    pid_t holder = 0;

    void Add(std::string item)
    {
        const std::lock_guard held(lock);
        items.push_back(std::move(item));
        changed.notify_all();
    }
    std::vector<std::string> Items()
    {
        const std::lock_guard held(lock);
        return items;
    }
    // Waits, in real time, for the sink to have taken this many items; false when it never does.
    bool WaitForItems(std::size_t count)
    {
        std::unique_lock held(lock);
        return changed.wait_for(held, Testing::hangLimit, [&] { return items.size() >= count; });
    }
};

// Writes what it takes as "A name key=value", "B ...", "T name text" and "R name key=value".
class RecordingSink : public AnalyticsSink {
public:
    explicit RecordingSink(std::shared_ptr<SinkLog> log) : log_(std::move(log)) {}
    ~RecordingSink() override
    {
        const std::lock_guard held(log_->lock);
        log_->deleted = true;
    }

    void TakeRecord(const String& name, const AnalyticsValues& values) override
    {
        log_->Add("R " + Narrow(name) + Count(values));
    }
    void TakeEventA(const String& name, const AnalyticsEventData& data) override
    {
        std::unique_lock held(log_->lock);
        if (log_->holdEvents) {
            log_->holding = true;
            log_->holder = ::gettid();
            log_->changed.notify_all();
            log_->changed.wait(held, [&] { return !log_->holdEvents; });
        }
        held.unlock();
        log_->Add("A " + Narrow(name) + Count(data.values));
    }
    void TakeEventB(const String& name, const AnalyticsEventData& data) override
    {
        log_->Add("B " + Narrow(name) + Count(data.values));
    }
    void TakeTextEvent(const String& name, const String& text) override
    {
        log_->Add("T " + Narrow(name) + " " + Narrow(text));
    }
    void Shutdown() override
    {
        const std::lock_guard held(log_->lock);
        ++log_->shutdowns;
    }

private:
    static std::string Count(const AnalyticsValues& values)
    {
        const AnalyticsValue* count = values.Find(u"count");
        return count == nullptr ? "" : " count=" + std::to_string(count->GetInt());
    }

    std::shared_ptr<SinkLog> log_;
};

TEST(AnalyticsValue, HoldsOneTypedValueInABlockOfItsOwn)
{
    struct Case {
        const char* what;
        std::function<void(AnalyticsValue&)> set;
        int32_t type;
        int32_t size;
        int32_t intValue;
        float floatValue;
        const char* text;
    };
    const Case cases[] = {
        {"new", [](AnalyticsValue&) {}, AnalyticsValue::NoType, -1, 0, 0.0f, nullptr},
        {"int", [](AnalyticsValue& v) { v.SetInt(-7); }, AnalyticsValue::IntType, 4, -7, 0.0f, nullptr},
        {"float", [](AnalyticsValue& v) { v.SetFloat(2.5f); }, AnalyticsValue::FloatType, 4, 0, 2.5f, nullptr},
        {"text", [](AnalyticsValue& v) { v.SetText("hello"); }, AnalyticsValue::TextType, 6, 0, 0.0f, "hello"},
        {"empty text", [](AnalyticsValue& v) { v.SetText(""); }, AnalyticsValue::TextType, 1, 0, 0.0f, ""},
        {"text over int", [](AnalyticsValue& v) { v.SetInt(3); v.SetText("abcde"); }, AnalyticsValue::TextType, 6, 0,
         0.0f, "abcde"},
        {"int over text", [](AnalyticsValue& v) { v.SetText("abcde"); v.SetInt(3); }, AnalyticsValue::IntType, 4, 3,
         0.0f, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalyticsValue value;
        c.set(value);
        AnalyticsValue copy(value);
        AnalyticsValue assigned;
        assigned.SetText("replaced");
        assigned = value;
        for (const AnalyticsValue* v : {&value, &copy, &assigned}) {
            EXPECT_EQ(v->GetType(), c.type);
            EXPECT_EQ(v->GetSize(), c.size);
            EXPECT_EQ(v->GetInt(), c.intValue);
            EXPECT_EQ(v->GetFloat(), c.floatValue);
            if (c.text == nullptr) {
                EXPECT_EQ(v->GetText(), nullptr);
            } else {
                ASSERT_NE(v->GetText(), nullptr);
                EXPECT_STREQ(v->GetText(), c.text);
            }
        }
        if (c.text != nullptr) {
            EXPECT_NE(copy.GetText(), value.GetText()) << "a block of its own";
        }
    }
}

TEST(AnalyticsValues, AKeyHoldsTheLastValueSetAndCopiesAreIndependent)
{
    AnalyticsValues values;
    values.SetInt(u"level", 4);
    values.SetText(u"level", "north");
    values.SetFloat(u"time", 1.5f);
    EXPECT_EQ(values.Count(), 2);
    ASSERT_NE(values.Find(u"level"), nullptr);
    EXPECT_EQ(values.Find(u"level")->GetType(), AnalyticsValue::TextType);
    EXPECT_EQ(values.Find(u"level")->GetSize(), 6);
    EXPECT_EQ(values.Find(u"missing"), nullptr);

    const AnalyticsValues copy(values);
    values.SetText(u"level", "south");
    values.SetInt(u"extra", 1);
    EXPECT_EQ(copy.Count(), 2);
    EXPECT_STREQ(copy.Find(u"level")->GetText(), "north");
}

TEST(AnalyticsManager, WithoutAThreadEverySendIsAcceptedAndDropped)
{
    AnalyticsManager manager;
    EXPECT_TRUE(manager.Initialize());
    AnalyticsValues values;
    values.SetInt(u"count", 1);
    EXPECT_TRUE(manager.SendRecord(u"record", values));
    EXPECT_TRUE(manager.SendEventA(u"a", AnalyticsEventData{values, String()}));
    EXPECT_TRUE(manager.SendEventB(u"b", AnalyticsEventData{values, String()}));
    EXPECT_TRUE(manager.SendTextEvent(u"t", u"text"));
    manager.Shutdown();
    manager.Shutdown();
}

TEST(AnalyticsManager, ItsThreadHandsCopiesToTheSinkByKindAndShutsTheSinkDownLast)
{
    const auto log = std::make_shared<SinkLog>();
    {
        AnalyticsManager manager(std::make_unique<RecordingSink>(log));
        AnalyticsValues values;
        values.SetInt(u"count", 1);
        AnalyticsEventData data{values, String(u"ignored")};
        EXPECT_TRUE(manager.SendEventA(u"first", data));
        EXPECT_TRUE(manager.SendRecord(u"record", values));
        values.SetInt(u"count", 2);
        data.values.SetInt(u"count", 2);
        EXPECT_TRUE(manager.SendEventB(u"second", data));
        EXPECT_TRUE(manager.SendTextEvent(u"third", u"words"));
        EXPECT_TRUE(manager.SendEventA(u"fourth", AnalyticsEventData{}));
        ASSERT_TRUE(log->WaitForItems(5));

        std::vector<std::string> events;
        std::vector<std::string> records;
        for (const std::string& item : log->Items()) {
            (item[0] == 'R' ? records : events).push_back(item);
        }
        EXPECT_EQ(events, (std::vector<std::string>{"A first count=1", "B second count=2", "T third words",
                                                    "A fourth"}));
        EXPECT_EQ(records, std::vector<std::string>{"R record count=1"}) << "the values as they were sent";
        EXPECT_EQ(log->shutdowns, 0);
        manager.Shutdown();
        EXPECT_EQ(log->shutdowns, 1);
        EXPECT_TRUE(log->deleted);
        EXPECT_TRUE(manager.SendTextEvent(u"after", u"shutdown")) << "accepted and dropped";
    }
    EXPECT_EQ(log->shutdowns, 1);
    EXPECT_EQ(log->items.size(), 5u);
}

// Destroyed while its thread is in the sink, the manager waits for the pass: the sink is neither
// shut down nor deleted under the thread.
TEST(AnalyticsManager, DestroyedWhileItsThreadIsInTheSinkItEndsThePassBeforeTheSinkGoes)
{
    const auto log = std::make_shared<SinkLog>();
    log->holdEvents = true;
    auto manager = std::make_unique<AnalyticsManager>(std::make_unique<RecordingSink>(log));
    EXPECT_TRUE(manager->SendEventA(u"held", AnalyticsEventData{}));
    {
        std::unique_lock held(log->lock);
        ASSERT_TRUE(log->changed.wait_for(held, Testing::hangLimit, [&] { return log->holding; }));
    }
    std::atomic<pid_t> destroyer{0};
    auto destroying = std::async(std::launch::async, [&manager, &destroyer] {
        destroyer = ::gettid();
        manager.reset();
    });
    // Once the destruction waits for the held thread's end: a manager that did not wait for its
    // thread is gone by then, and its sink with it.
    const pid_t holder = [&] {
        const std::lock_guard held(log->lock);
        return log->holder;
    }();
    const auto destroyed = [&] { return destroying.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    EXPECT_TRUE(Testing::Eventually(
        [&] { return destroyed() || (destroyer.load() != 0 && Testing::IsJoining(destroyer.load(), holder)); }));
    const bool destroyedMeanwhile = destroyed();
    bool sinkGoneMeanwhile = false;
    {
        const std::lock_guard held(log->lock);
        sinkGoneMeanwhile = log->shutdowns > 0 || log->deleted;
        log->holdEvents = false;
        log->changed.notify_all();
    }
    ASSERT_EQ(destroying.wait_for(Testing::hangLimit), std::future_status::ready);
    EXPECT_FALSE(destroyedMeanwhile);
    EXPECT_FALSE(sinkGoneMeanwhile);
    EXPECT_EQ(log->Items(), std::vector<std::string>{"A held"});
    EXPECT_EQ(log->shutdowns, 1);
    EXPECT_TRUE(log->deleted);
}

TEST(AnalyticsThread, AStopDuringAPassLetsThePassFinishAndTakesNoNewEvents)
{
    const auto log = std::make_shared<SinkLog>();
    RecordingSink sink(log);
    AnalyticsThread thread(sink);
    log->holdEvents = true;
    thread.QueueEvent(7, u"unknown kind", AnalyticsEventData{});
    thread.QueueEvent(AnalyticsEvent::KindA, u"held", AnalyticsEventData{});
    thread.Start();
    {
        std::unique_lock held(log->lock);
        ASSERT_TRUE(log->changed.wait_for(held, Testing::hangLimit, [&] { return log->holding; }));
    }
    thread.RequestStop();
    thread.QueueEvent(AnalyticsEvent::KindB, u"too late", AnalyticsEventData{});
    thread.QueueRecord(u"same pass", AnalyticsValues());
    EXPECT_FALSE(thread.IsFinished());
    {
        const std::lock_guard held(log->lock);
        log->holdEvents = false;
        log->changed.notify_all();
    }
    thread.WaitForExit();
    EXPECT_TRUE(thread.IsFinished());
    EXPECT_EQ(log->Items(), (std::vector<std::string>{"A held", "R same pass"}));
}

} // namespace
} // namespace NexluminaBootStrapper
