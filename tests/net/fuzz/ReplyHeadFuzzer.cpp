// libFuzzer target: the socket client's reading of a reply's head (status line, header lines, the
// body's length), from an exactly sized copy. The status is taken from the head, the encryption
// mode is a digit, and a length is a count.
#include "net/ReplyHead.h"
#include "tests/records/fuzz/FuzzCheck.h"
#include "tests/support/FuzzText.h"
#include "tests/support/SlowestFuzzInput.h"

#include <cstdint>

using namespace NexluminaBootStrapper;
using NexluminaBootStrapper::Testing::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    const Testing::SlowestFuzzInput timing(size);
    const Testing::FuzzText input(data, size);
    const std::string_view head = input.View();
    const ReplyHead reply = ReadReplyHead(head);
    Check(reply.status.size() <= 3, "the status is longer than three characters");
    Check(reply.status.empty() ||
              (reply.status.data() > head.data() && reply.status.data() + reply.status.size() <= head.data() + head.size()),
          "the status is not taken from the head");
    Check(reply.encryption >= 0 && reply.encryption <= 9, "the encryption mode is not a digit");
    Check(!reply.length || *reply.length >= 0, "the length is negative");
    Check(!reply.length || head.find("\r\n") != std::string_view::npos, "a length without a header line");
    return 0;
}
