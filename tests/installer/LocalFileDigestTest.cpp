#include "installer/LocalFileDigest.h"

#include "support/ByteArrays.h"
#include "support/OddFile.h"
#include "support/Printers.h"
#include "support/TemporaryFolder.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
namespace fs = std::filesystem;

namespace {

// The size and the digest are of one file, the one at the path when the digest was made, also when
// another takes its name before its bytes are read; what cannot be opened has neither.
TEST(LocalFileDigest, SizeAndDigestAreOfTheFileAsFirstOpened)
{
    const TemporaryFolder folder("digest");
    const Bytes large = RandomBytes(200 * 1024 + 17, 7);
    const struct Case {
        const char* what;
        Bytes content;
        // Put at the path once the digest has been made, before its bytes are read.
        bool replacedAfter;
    } cases[] = {
        {"an empty file", Bytes(), false},
        {"a file of several read pieces", large, false},
        {"a file whose name another takes", large, true},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder.Path() / ("file" + std::to_string(number++));
        std::ofstream(path, std::ios::binary) << std::string(c.content.begin(), c.content.end());
        LocalFileDigest digest(String(path.string().c_str()));
        if (c.replacedAfter) {
            const fs::path other = path.string() + ".other";
            std::ofstream(other, std::ios::binary) << std::string(c.content.size() + 5, 'o');
            fs::rename(other, path);
        }
        EXPECT_EQ(digest.Size(), static_cast<int32_t>(c.content.size()));
        EXPECT_EQ(Narrow(digest.Text()), Md5Of(c.content));
        EXPECT_EQ(Narrow(digest.Text()), Md5Of(c.content)) << "asked again";
    }

    const OddFile link(folder.Path() / "link", OddFile::Kind::LinkToFile);
    const OddFile pipe(folder.Path() / "pipe", OddFile::Kind::NamedPipe);
    for (const char* name : {"missing", "link", "pipe"}) {
        SCOPED_TRACE(name);
        LocalFileDigest digest(String((folder.Path() / name).string().c_str()));
        EXPECT_LT(digest.Size(), 0);
        EXPECT_EQ(digest.Text(), String());
    }
    EXPECT_FALSE(pipe.HadToLetGo()) << "the digest waited on the pipe";
}

} // namespace
