#pragma once

#include "base/String.h"
#include "base/TextConversion.h"
#include "net/BSDReceivingThread.h"
#include "net/WebClientBSD.h"
#include "support/ByteArrays.h"
#include "support/TemporaryFolder.h"
#include "tests/net/ClientDriving.h"
#include "tests/support/ThreadCpuClock.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// A fresh folder for the running test, removed afterwards.
class ScratchFolder : public TemporaryFolder {
public:
    ScratchFolder()
        : TemporaryFolder("net-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
    }
};

inline void WriteBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline Bytes ReadBytes(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// A GET started on the client through the base, into the file when one is given.
inline WebClientBSD* StartOn(WebClientBSD& client, const std::string& url, const std::filesystem::path& file = {},
                             float timeout = 30.0f, const RequestHeaderList& pairs = {})
{
    if (!file.empty()) {
        client.SetDownloadFile(String(file.c_str()), false);
    }
    client.Request(WebClient::MethodGet, String(url.c_str()), pairs, timeout);
    return &client;
}

// The same on a new client.
inline std::unique_ptr<WebClientBSD> StartGet(const std::string& url, const std::filesystem::path& file = {},
                                              float timeout = 30.0f, const RequestHeaderList& pairs = {})
{
    auto client = std::make_unique<WebClientBSD>();
    StartOn(*client, url, file, timeout, pairs);
    return client;
}

// Polls the client to its end within real seconds, and gives its result.
inline WebClientResponse Finished(WebClient& client)
{
    EXPECT_TRUE(Eventually([&] { return client.Poll(); })) << "the request did not end";
    WebClientResponse result;
    client.GetResult(result);
    return result;
}

// The clients have each received one byte of more announced, and no more comes: the receiving
// thread then waits on their sockets. Over a second of real time it wakes only for its time-outs (20
// a second), where a polling thread wakes hundreds of times, and it takes a few milliseconds of CPU
// (0.022 s at the most seen, under the sanitizers on a busy machine), where a spinning one takes
// the whole second of its core. Both bounds lie over twenty times beyond a sleeping thread, and
// well below either fault.
inline void ExpectTheReceivingThreadSleepsWhileTheyWait(const std::vector<std::unique_ptr<WebClientBSD>>& clients)
{
    ASSERT_TRUE(Eventually([&] {
        bool all = true;
        for (const std::unique_ptr<WebClientBSD>& client : clients) {
            client->Poll();
            all = all && client->GetBytesReceived() == 1;
        }
        return all;
    }));
    const std::optional<double> cpuBefore = ThreadCpuSeconds(BSDReceivingThread::Name);
    const std::optional<long> sleepsBefore = ThreadSleeps(BSDReceivingThread::Name);
    ASSERT_TRUE(cpuBefore && sleepsBefore) << "no thread named " << BSDReceivingThread::Name;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double used = ThreadCpuSeconds(BSDReceivingThread::Name).value_or(0.0) - *cpuBefore;
    const long sleeps = ThreadSleeps(BSDReceivingThread::Name).value_or(0) - *sleepsBefore;
    EXPECT_LT(used, 0.5) << "CPU seconds of the receiving thread over one second of waiting";
    EXPECT_LT(sleeps, 200) << "wake-ups of the receiving thread over one second of waiting";
    for (const std::unique_ptr<WebClientBSD>& client : clients) {
        EXPECT_EQ(client->GetState(), WebClientBSD::StateReceivingData);
    }
}

} // namespace NexluminaBootStrapper::Testing
