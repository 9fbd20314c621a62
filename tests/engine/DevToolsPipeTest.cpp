#include "engine/DevToolsPipe.h"
#include "tests/support/PeakResidentMemory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <fcntl.h>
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
                EXPECT_TRUE(pipe_.ReadAvailable(messages_, skipped_));
            }
            writer.join();
            EXPECT_TRUE(pipe_.ReadAvailable(messages_, skipped_));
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
    EXPECT_FALSE(pipe_.ReadAvailable(messages_, skipped_));
    EXPECT_EQ(messages_, std::vector<std::string>{"{}"});
}

} // namespace
} // namespace NexluminaBootStrapper::Engine
