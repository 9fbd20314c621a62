#include "installer/DownloadFileListThread.h"

#include "support/Base64.h"
#include "tests/installer/InstallerFixture.h"
#include "tests/net/ClientDriving.h"
#include "tests/standin/StandinProcess.h"
#include "tests/support/PeerHold.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <thread>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// Seven files from the stand-in's file server through WebClientBSD, each reply held until the
// test lets it go: six requests arrive together, the seventh only once a slot is free.
TEST(ParallelDownloads, SixAtATimeThroughWebClientBSD)
{
    PeerHold hold;
    const Standin::StandinProcess standin;
    const std::string storage = "http://127.0.0.1:" + std::to_string(standin.Port()) + "/files/v1.0/";
    InstallerFixture installer(nullptr, storage);
    Array<DownloadItem> items;
    for (int i = 0; i < 7; ++i) {
        const std::string name = "file" + std::to_string(i) + ".dat";
        const Bytes body = RandomBytes(100000 + static_cast<std::size_t>(i), static_cast<uint32_t>(i));
        items.Add(installer.List(name, body));
        standin.Post("files/put", nlohmann::json{{"path", "/files/v1.0/" + name},
                                                 {"body", Base64(body)},
                                                 {"holdHead", true},
                                                 {"hold", hold.Folder().string()}}
                                      .dump());
    }
    DownloadFileListThread thread(&installer.Manager(), items);
    thread.Start();

    ASSERT_TRUE(hold.WaitUntilHeld(6)) << standin.RequestCount();
    // A seventh request, were it sent, would have a moment to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(standin.RequestCount(), 6);
    EXPECT_EQ(installer.Manager().GetActiveCount(), 6u);
    EXPECT_EQ(hold.ReleaseAll(), 6);
    ASSERT_TRUE(hold.WaitUntilHeld(1)) << "the seventh, once a slot is free";
    EXPECT_EQ(standin.RequestCount(), 7);

    hold.Open();
    const bool finished = Eventually([&] { return thread.IsFinished(); });
    thread.RequestStop();
    thread.WaitForExit();
    ASSERT_TRUE(finished);
    EXPECT_EQ(standin.RequestCount(), 7);
    int64_t total = 0;
    for (const DownloadItem& item : items) {
        const std::string name = Narrow(item.FileName);
        const Bytes body = installer.Folder().Read(name);
        EXPECT_EQ(Md5Of(body), Narrow(item.MD5)) << name;
        EXPECT_EQ(installer.Folder().ReadText(name + ".INFO"), Narrow(item.MD5)) << name;
        EXPECT_FALSE(installer.Folder().Has(name + "TEMPFILE")) << name;
        total += item.FileSize;
    }
    EXPECT_EQ(thread.GetBytesDone(), total);
}

} // namespace
