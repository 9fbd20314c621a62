#include "net/BaseSocket.h"
#include "net/HostResolve.h"
#include "platform/Clock.h"
#include "platform/ReplaceableService.h"
#include "tests/net/ClientDriving.h"
#include "tests/support/HangLimit.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// A name that no look-up can resolve, refused before any query leaves the machine (its first
// label is longer than 63 characters); unique, as the cache keeps every name for good.
String UnresolvableName(const std::string& tag)
{
    return String((std::string(64, 'x') + "." + tag + ".invalid").c_str());
}

bool Settled(const HostResolveEntry* entry)
{
    return entry->resolved.load() || entry->failed.load();
}

uint32_t Ipv4(const char* dotted)
{
    return ::inet_addr(dotted);
}

TEST(ResolveHostBlocking, GivesTheAddressOrTheHostNotFoundCode)
{
    SocketAddress address;
    address.port = 1234;
    EXPECT_EQ(ResolveHostBlocking(String(u"localhost"), &address), 0);
    EXPECT_EQ(address.address, Ipv4("127.0.0.1"));
    EXPECT_EQ(address.port, 1234u);

    EXPECT_EQ(ResolveHostBlocking(String(u"127.0.0.9"), &address), 0);
    EXPECT_EQ(address.address, Ipv4("127.0.0.9"));

    address.address = 77;
    EXPECT_EQ(ResolveHostBlocking(UnresolvableName("blocking"), &address), SocketErrorHostNotFound);
    EXPECT_EQ(address.address, 77u);
}

TEST(ResolveHost, OneEntryPerNameIgnoringCase)
{
    HostResolveEntry* entry = ResolveHost(String(u"LocalHost"));
    EXPECT_EQ(ResolveHost(String(u"LOCALHOST")), entry);
    EXPECT_EQ(entry->host, String(u"LocalHost"));
    ASSERT_TRUE(Eventually([&] { return Settled(entry); }));
    EXPECT_TRUE(entry->resolved.load());
    EXPECT_EQ(entry->address.address, Ipv4("127.0.0.1"));
    EXPECT_EQ(entry->address.port, 0u);
    EXPECT_EQ(ResolveHost(String(u"localhost")), entry);
}

TEST(ResolveHost, AFailingNameFailsAfterItsAttemptsAndDoesNotBlockTheQueue)
{
    HostResolveEntry* failing = ResolveHost(UnresolvableName("queue"));
    HostResolveEntry* behind = ResolveHost(String(u"127.0.0.10"));
    ASSERT_TRUE(Eventually([&] { return Settled(failing) && Settled(behind); }));
    EXPECT_TRUE(failing->failed.load());
    EXPECT_FALSE(failing->resolved.load());
    EXPECT_TRUE(behind->resolved.load());
    EXPECT_EQ(behind->address.address, Ipv4("127.0.0.10"));

    // Asking again clears the failure; the thread then tries anew and fails again.
    EXPECT_EQ(ResolveHost(UnresolvableName("queue")), failing);
    EXPECT_FALSE(failing->failed.load());
    EXPECT_TRUE(Eventually([&] { return failing->failed.load(); }));
}

TEST(StopHostResolveThread, ALaterNameStartsAnotherThread)
{
    StopHostResolveThread();
    StopHostResolveThread();
    HostResolveEntry* entry = ResolveHost(String(u"127.0.0.11"));
    ASSERT_TRUE(Eventually([&] { return Settled(entry); }));
    EXPECT_TRUE(entry->resolved.load());
}

// Time whose every sleep lasts for good: a resolver thread that sleeps on it stays busy, as it
// would in a slow look-up.
class EndlessSleepClock final : public Os::TimeSource {
public:
    double NowSeconds() override { return 0.0; }
    void SleepMilliseconds(uint32_t) override
    {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
};

TEST(ResolveHostDeathTest, ExitDoesNotWaitForABusyResolverThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // A hang ends the child instead of the run.
            ::alarm(static_cast<unsigned>(Testing::hangLimit.count()));
            // Never destroyed: the resolver thread sleeps on it while exit tears down statics.
            static Os::NeverDestroyed<EndlessSleepClock> clock;
            Os::ExchangeTimeSource(&clock.value);
            HostResolveEntry* entry = ResolveHost(String(u"127.0.0.12"));
            std::exit(Eventually([&] { return Settled(entry); }) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
