#include "net/ReplyHead.h"
#include "tests/support/CostShapes.h"
#include "tests/support/RepeatedText.h"

#include <gtest/gtest.h>

#include <string>

namespace NexluminaBootStrapper {
namespace {

// A server sends what head it likes (the client takes 2 KiB of it at most, but the reading of any
// head costs time in its length): its worst shapes at two sizes 16 times apart take about 16 times
// as long, never the square.
TEST(ReplyHead, AHeadIsReadInTimeThatGrowsWithItsLength)
{
    const Testing::TextShape shapes[] = {
        {"many tiny lines", [](std::size_t bytes) { return Testing::Numbered("HTTP/1.1 200 OK", "\r\nA:#", "\r\n\r\n", bytes); }, 2048},
        {"many lengths", [](std::size_t bytes) { return Testing::Numbered("HTTP/1.1 200 OK", "\r\ncontent-length: 7", "\r\n\r\n", bytes); }, 2048},
        {"one long line", [](std::size_t bytes) { return Testing::Numbered("HTTP/1.1 200 OK\r\nX: ", "a", "\r\n\r\n", bytes); }, 2048},
        {"a long length", [](std::size_t bytes) { return Testing::Numbered("HTTP/1.1 200 OK\r\nContent-Length: ", "0", "\r\n\r\n", bytes); }, 2048},
        {"lines of blanks", [](std::size_t bytes) { return Testing::Numbered("HTTP/1.1 200 OK", "\r\nzlib:      ", "\r\n\r\n", bytes); }, 2048},
    };
    Testing::ExpectCostGrowsLinearly(shapes, [](const std::string& head) {
        // One head many times over, so that even the smaller ones take a few milliseconds.
        for (int i = 0; i < 32; ++i) {
            EXPECT_EQ(ReadReplyHead(head).status, "200");
        }
    });
}

} // namespace
} // namespace NexluminaBootStrapper
