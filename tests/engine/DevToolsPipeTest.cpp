#include "engine/DevToolsPipe.h"
#include "tests/support/PeakResidentMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <climits>
#include <cstdint>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace NexluminaBootStrapper::Engine {
namespace {

constexpr std::size_t kBound = DevToolsPipe::mostMessageBytes;
constexpr std::size_t kMiB = std::size_t(1) << 20;

// What the browser writes at once: the text, the given number of times over.
struct Piece {
    std::string text;
    std::size_t times = 1;
};

// The reader's end of a real pipe, as the browser's pipe is: non-blocking, while the writer's end
// blocks. Each piece is written whole and everything that came is read after it, so that a
// message of several pieces is split across reads; a piece larger than the pipe holds is read
// while it is being written.
class DevToolsPipeTest : public testing::Test {
protected:
    struct Ends {
        int read = -1;
        int write = -1;
    };
    static Ends MakePipe()
    {
        int ends[2] = {-1, -1};
        EXPECT_EQ(pipe(ends), 0);
        fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
        return {ends[0], ends[1]};
    }
    ~DevToolsPipeTest() override
    {
        close(ends_.read);
        if (ends_.write >= 0) {
            close(ends_.write);
        }
    }

    void Feed(const std::vector<Piece>& pieces)
    {
        for (const Piece& piece : pieces) {
            std::atomic<bool> written = false;
            std::thread writer([&] {
                for (std::size_t i = 0; i < piece.times; ++i) {
                    for (std::size_t done = 0; done < piece.text.size();) {
                        const ssize_t count = write(ends_.write, piece.text.data() + done, piece.text.size() - done);
                        if (count <= 0) {
                            ADD_FAILURE() << "the pipe took no more";
                            written = true;
                            return;
                        }
                        done += static_cast<std::size_t>(count);
                    }
                }
                written = true;
            });
            while (!written) {
                pipe_.WaitReadable(10);
                EXPECT_TRUE(Drain());
            }
            writer.join();
            EXPECT_TRUE(Drain());
        }
    }

    // Takes every message that has come, however much it is; false once the pipe is closed.
    bool Drain()
    {
        while (true) {
            std::string message;
            DevToolsPipe::SkippedMessage skipped;
            switch (pipe_.Next(message, skipped, SIZE_MAX)) {
            case DevToolsPipe::Arrival::Message:
                messages_.push_back(std::move(message));
                break;
            case DevToolsPipe::Arrival::Skipped:
                skipped_.push_back(std::move(skipped));
                break;
            case DevToolsPipe::Arrival::Nothing:
                return true;
            case DevToolsPipe::Arrival::Closed:
                return false;
            }
        }
    }

    Ends ends_ = MakePipe();
    DevToolsPipe pipe_{ends_.read, -1};
    std::vector<std::string> messages_;
    std::vector<DevToolsPipe::SkippedMessage> skipped_;
};

TEST_F(DevToolsPipeTest, AMessageLargerThanTheBoundIsReadPastWithoutBeingHeldAndTheMessagesAroundItArrive)
{
    const std::string before = R"({"id":1,"result":{}})";
    const std::string start = R"({"method":"Runtime.bindingCalled","params":{"payload":")";
    const std::string after = R"({"method":"Page.frameStoppedLoading","params":{}})";
    const std::size_t fill = 8 * kBound;
    Testing::ResetPeakResidentBytes();
    const std::size_t peakBefore = Testing::PeakResidentBytes();

    Feed({{before + '\0' + start}, {std::string(kMiB, 'x'), fill / kMiB}, {std::string("\"}}") + '\0' + after + '\0'}});

    EXPECT_EQ(messages_, (std::vector<std::string>{before, after}));
    ASSERT_EQ(skipped_.size(), 1u);
    EXPECT_EQ(skipped_[0].bytes, start.size() + fill + 3);
    EXPECT_EQ(skipped_[0].head, (start + std::string(kMiB, 'x')).substr(0, DevToolsPipe::skippedHeadBytes));
    EXPECT_EQ(skipped_[0].tail, std::string(DevToolsPipe::skippedHeadBytes - 3, 'x') + "\"}}");
    // What it takes to grow a message up to the bound (with the allocator's keeping of what it
    // outgrew), never the message: taken whole, the message alone would be eight times the bound.
    const std::size_t grown = Testing::PeakResidentBytes() - peakBefore;
    EXPECT_LT(grown, 4 * kBound) << grown / kMiB << " MiB";

    // The pipe goes on taking messages.
    Feed({{before + '\0'}});
    EXPECT_EQ(messages_.back(), before);
}

TEST_F(DevToolsPipeTest, MessagesAreTakenWholeUpToTheBoundWhereverTheReadsSplitThem)
{
    const std::string x(kMiB, 'x');
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<std::size_t> messageSizes;
        std::vector<std::size_t> skippedSizes;
    };
    const Case cases[] = {
        {"exactly the bound", {{x, kBound / kMiB}, {std::string(1, '\0')}}, {kBound}, {}},
        {"one byte more", {{x, kBound / kMiB}, {"y"}, {std::string(1, '\0')}}, {}, {kBound + 1}},
        {"the bound passed with the NUL in the same read",
         {{x, kBound / kMiB - 1}, {x + "y" + '\0' + "{}" + '\0'}},
         {2},
         {kBound + 1}},
        {"split in small pieces", {{"{\"id\":"}, {"7"}, {"}"}, {std::string(1, '\0') + "{}"}, {std::string(1, '\0')}}, {8, 2}, {}},
        {"an empty message between two", {{std::string("{}") + '\0' + '\0' + "{}" + '\0'}}, {2, 0, 2}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages_.clear();
        skipped_.clear();
        Feed(c.pieces);
        std::vector<std::size_t> messageSizes;
        for (const std::string& message : messages_) {
            messageSizes.push_back(message.size());
            EXPECT_EQ(message.find('\0'), std::string::npos);
        }
        std::vector<std::size_t> skippedSizes;
        for (const DevToolsPipe::SkippedMessage& message : skipped_) {
            skippedSizes.push_back(message.bytes);
        }
        EXPECT_EQ(messageSizes, c.messageSizes);
        EXPECT_EQ(skippedSizes, c.skippedSizes);
    }
}

TEST_F(DevToolsPipeTest, TheEndOfTheBrowsersSideClosesThePipeAfterWhatCameBefore)
{
    Feed({{std::string("{}") + '\0' + "{\"id\""}});
    close(ends_.write);
    ends_.write = -1;
    EXPECT_FALSE(Drain());
    EXPECT_EQ(messages_, std::vector<std::string>{"{}"});
}

// Messages whose head names a kind of their own have a smaller bound, judged as soon as their head
// has come: one past it is read past without being held, whatever the reads, and the others pass.
TEST(DevToolsPipeBoundTest, AMessageWhoseHeadGivesItASmallerBoundIsReadPastAsItComes)
{
    int ends[2] = {-1, -1};
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[0], F_SETFL, fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, int(kMiB)), int(kMiB));
    constexpr std::size_t kSmall = 4096;
    DevToolsPipe pipe(ends[0], -1, [](std::string_view head) {
        return head.starts_with("{\"method\":\"small\"") ? kSmall : DevToolsPipe::mostMessageBytes;
    });
    const std::string small = "{\"method\":\"small\",\"params\":\"";
    const std::string other = "{\"method\":\"other\",\"params\":\"";
    const std::string fill(300 << 10, 'x');
    const std::vector<std::string> sent = {small + std::string(kSmall - small.size() - 2, 'x') + "\"}",
                                           small + fill + "\"}", other + fill + "\"}", "{}"};
    std::vector<std::string> messages;
    std::vector<DevToolsPipe::SkippedMessage> skipped;
    for (const std::string& message : sent) {
        ASSERT_EQ(write(ends[1], message.c_str(), message.size() + 1), ssize_t(message.size() + 1));
    }
    // Reads of a few bytes each, as of a pipe that the browser fills slowly.
    for (bool more = true; more;) {
        std::string next;
        DevToolsPipe::SkippedMessage skip;
        const std::size_t before = pipe.BytesRead();
        const DevToolsPipe::Arrival arrival = pipe.Next(next, skip, 100);
        if (arrival == DevToolsPipe::Arrival::Message) {
            messages.push_back(std::move(next));
        } else if (arrival == DevToolsPipe::Arrival::Skipped) {
            skipped.push_back(std::move(skip));
        }
        more = arrival != DevToolsPipe::Arrival::Nothing || pipe.BytesRead() > before;
    }
    close(ends[0]);
    close(ends[1]);
    EXPECT_EQ(messages, (std::vector<std::string>{sent[0], sent[2], sent[3]}));
    ASSERT_EQ(skipped.size(), 1u);
    EXPECT_EQ(skipped[0].bytes, sent[1].size());
    EXPECT_EQ(skipped[0].bound, kSmall);
    EXPECT_EQ(skipped[0].head, sent[1].substr(0, DevToolsPipe::skippedHeadBytes));
    // Its end came in reads of a few bytes.
    EXPECT_EQ(skipped[0].tail, sent[1].substr(sent[1].size() - DevToolsPipe::skippedHeadBytes));
}

TEST_F(DevToolsPipeTest, AReadTakesNoMoreThanItIsGivenAndLeavesTheRestInThePipeForTheNextReads)
{
    ASSERT_GE(fcntl(ends_.write, F_SETPIPE_SZ, int(kMiB)), int(kMiB));
    constexpr std::size_t kMessages = 12;
    const std::string message = "{\"payload\":\"" + std::string(50 << 10, 'x') + "\"}";
    for (std::size_t i = 0; i < kMessages; ++i) {
        ASSERT_EQ(write(ends_.write, message.c_str(), message.size() + 1), ssize_t(message.size() + 1));
    }
    const std::size_t inPipe = kMessages * (message.size() + 1);

    // A share of 128 KiB holds two whole messages; the third has begun.
    constexpr std::size_t kShare = 128 << 10;
    std::vector<std::string> taken;
    for (bool more = true; more;) {
        std::string next;
        DevToolsPipe::SkippedMessage skipped;
        const DevToolsPipe::Arrival arrival = pipe_.Next(next, skipped, kShare - pipe_.BytesRead());
        more = arrival == DevToolsPipe::Arrival::Message;
        if (more) {
            taken.push_back(std::move(next));
        } else {
            EXPECT_EQ(arrival, DevToolsPipe::Arrival::Nothing);
        }
    }
    EXPECT_EQ(pipe_.BytesRead(), kShare);
    EXPECT_EQ(taken, std::vector<std::string>(2, message));
    int waiting = 0;
    ASSERT_EQ(ioctl(ends_.read, FIONREAD, &waiting), 0);
    EXPECT_EQ(std::size_t(waiting), inPipe - kShare);

    // What stayed comes whole to the next reads, the begun message too.
    EXPECT_TRUE(Drain());
    EXPECT_EQ(messages_, std::vector<std::string>(kMessages - 2, message));
    EXPECT_EQ(pipe_.BytesRead(), inPipe);
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
