#include "installer/BinaryPatchApplier.h"

#include "base/Md5.h"
#include "files/LocalFileManager.h"
#include "platform/ProcessStarter.h"
#include "support/ByteArrays.h"
#include "support/TemporaryFolder.h"
#include "tests/installer/PatchBuilder.h"
#include "tests/installer/PlatformDoubles.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;
namespace fs = std::filesystem;

namespace {

void Write(const fs::path& path, const Bytes& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

Bytes Read(const fs::path& path)
{
    Bytes bytes(fs::exists(path) ? fs::file_size(path) : 0);
    std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

String Wide(const fs::path& path)
{
    return String(path.c_str());
}

void RunTool(const std::vector<std::string>& arguments)
{
    const std::optional<Os::CapturedRun> run = Os::CurrentProcessStarter().RunCapturingOutput(arguments);
    ASSERT_TRUE(run.has_value()) << arguments[0] << " did not start";
    ASSERT_EQ(run->exitCode, 0) << arguments[0] << " failed";
}

Bytes Joined(std::initializer_list<Bytes> parts)
{
    Bytes joined;
    for (const Bytes& part : parts) {
        joined.insert(joined.end(), part.begin(), part.end());
    }
    return joined;
}

Bytes Slice(const Bytes& bytes, std::size_t from, std::size_t to)
{
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to));
}

Bytes WithEdits(Bytes bytes, std::size_t every)
{
    for (std::size_t i = every / 2; i < bytes.size(); i += every) {
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ 0x5A);
    }
    return bytes;
}

class BinaryPatchApplier : public testing::Test {
protected:
    fs::path At(const std::string& name) const { return folder_.Path() / name; }

    TemporaryFolder folder_{"patch"};
};

// Debian's bsdiff makes each patch, Debian's bspatch applies it beside ours: both outputs must be
// the new file, byte for byte.
TEST_F(BinaryPatchApplier, AgreesWithBspatch)
{
    const Bytes base = RandomBytes(3 << 20, 11);
    const Bytes small = Slice(base, 0, 100000);
    // Debian's bsdiff cannot read an empty file, and takes long over much new data: those patches
    // are written by hand, as bsdiff would write them.
    const Bytes fresh = RandomBytes(5000, 5);
    PatchBuilder fromNothing;
    fromNothing.control = {{0, 5000, 0}};
    fromNothing.extra = fresh;
    fromNothing.newSize = 5000;
    Bytes longExtra(6 << 20);
    for (std::size_t i = 0; i < longExtra.size(); ++i) {
        longExtra[i] = static_cast<uint8_t>(i * 7 % 251);
    }
    PatchBuilder acrossExtra;
    acrossExtra.control = {{0, static_cast<int64_t>(longExtra.size()), 0}};
    acrossExtra.extra = longExtra;
    acrossExtra.newSize = static_cast<int64_t>(longExtra.size());
    const struct Case {
        const char* name;
        Bytes old;
        Bytes updated;
        Bytes handMadePatch = {};
    } cases[] = {
        {"random", RandomBytes(20000, 1), RandomBytes(30000, 2)},
        {"near-equal", small, WithEdits(small, 9973)},
        {"shrinking", small, Joined({Slice(small, 0, 30000), Slice(small, 50000, 100000)})},
        {"growing", small, Joined({Slice(small, 0, 40000), RandomBytes(10000, 3), Slice(small, 40000, 100000),
                                   RandomBytes(5000, 4)})},
        {"empty old", {}, fresh, fromNothing.Build()},
        {"empty new", RandomBytes(5000, 6), {}, PatchBuilder().Build()},
        // A diff step longer than the buffer's half, over a block moved to the front.
        {"across the diff buffer", base,
         Joined({Slice(base, 2500000, 2600000), WithEdits(Slice(base, 0, 2500000), 100003), RandomBytes(20000, 7),
                 Slice(base, 2600000, base.size())})},
        // An extra step longer than the whole buffer.
        {"across the extra buffer", small, longExtra, acrossExtra.Build()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(At("old"), c.old);
        Write(At("new"), c.updated);
        if (c.handMadePatch.empty()) {
            RunTool({"bsdiff", At("old"), At("new"), At("patch")});
        } else {
            Write(At("patch"), c.handMadePatch);
        }
        RunTool({"bspatch", At("old"), At("reference"), At("patch")});
        Write(At("target"), c.old);
        Array<uint8_t> patch;
        ASSERT_TRUE(LocalFileManager::ReadFileBytes(patch, Wide(At("patch"))));

        // The digest taken while the new file is written is the new file's.
        Md5 written;
        ASSERT_TRUE(WritePatchedFile(Wide(At("old")), patch, Wide(At("digested")), &written));
        written.Final();
        EXPECT_EQ(Narrow(written.ToHexString()), Md5Of(c.updated));
        EXPECT_EQ(ApplyPatchFile(Wide(At("target")), patch), 1);
        const Bytes ours = Read(At("target"));
        EXPECT_TRUE(ours == c.updated) << "ours differs from the new file (" << ours.size() << " bytes)";
        EXPECT_TRUE(ours == Read(At("reference"))) << "ours differs from bspatch's";
        EXPECT_FALSE(fs::exists(At("target.TEMP")));
    }
}

// Every fault of a patch ends in a refusal with its line; the target keeps its content and no
// ".TEMP" is left.
TEST_F(BinaryPatchApplier, RefusesCorruptPatches)
{
    const Bytes old = RandomBytes(4000, 8);
    const Bytes extra = RandomBytes(100, 9);
    // A valid patch: 1000 bytes from the old file's start, then 100 of extra, from old offset 500.
    const auto valid = [&] {
        PatchBuilder builder;
        builder.control = {{1000, 100, -500}, {500, 0, 0}};
        builder.diff = Bytes(1500, 1);
        builder.extra = extra;
        builder.newSize = 1600;
        return builder;
    };
    const auto with = [&](const std::function<void(PatchBuilder&)>& change) {
        PatchBuilder builder = valid();
        change(builder);
        return builder.Build();
    };
    const PatchBuilder base = valid();
    const Bytes controlBlock = base.ControlBlock();
    const Bytes diffBlock = Bzip2(base.diff);
    const Bytes extraBlock = Bzip2(base.extra);
    const auto headerOf = [&](int64_t controlLength, int64_t diffLength, int64_t newSize) {
        return PatchBuilder::Assemble(controlBlock, diffBlock, extraBlock, controlLength, diffLength, newSize);
    };
    const int64_t controlLength = static_cast<int64_t>(controlBlock.size());
    const int64_t diffLength = static_cast<int64_t>(diffBlock.size());
    Bytes flipped = base.Build();
    flipped[32 + controlLength + diffLength / 2] ^= 0xFF;
    Bytes magic = base.Build();
    magic[7] = '1';
    Bytes beyond32Bits = base.Build();
    beyond32Bits[24 + 4] = 1;
    const auto cut = [](const Bytes& block) { return Slice(block, 0, block.size() / 2); };
    const struct Case {
        const char* name;
        Bytes patch;
        const char* line;
    } cases[] = {
        {"short header", Slice(base.Build(), 0, 31), "GenerateFileDiff: Corrupt patch"},
        {"bad magic", magic, "GenerateFileDiff: Corrupt patch"},
        {"negative control length", headerOf(-controlLength, diffLength, 1600), "GenerateFileDiff: Bad Header Corrupt patch"},
        {"negative diff length", headerOf(controlLength, -1, 1600), "GenerateFileDiff: Bad Header Corrupt patch"},
        {"negative new size", headerOf(controlLength, diffLength, -1600), "GenerateFileDiff: Bad Header Corrupt patch"},
        {"blocks past the patch", headerOf(controlLength, diffLength + static_cast<int64_t>(extraBlock.size()) + 1, 1600),
         "GenerateFileDiff: Bad Header Corrupt patch"},
        {"size beyond 32 bits", beyond32Bits, "GenerateFileDiff: Bad Header Corrupt patch"},
        {"no extra block", Slice(base.Build(), 0, static_cast<std::size_t>(32 + controlLength + diffLength)),
         "GenerateFileDiff: BZ2_bzReadOpenMem error 3"},
        {"truncated control stream",
         PatchBuilder::Assemble(cut(controlBlock), diffBlock, extraBlock, controlLength / 2, diffLength, 1600),
         "GenerateFileDiff: BZ2_bzReadMem error 3"},
        {"control ends early", with([](PatchBuilder& b) { b.control.pop_back(); }), "GenerateFileDiff: BZ2_bzReadMem error 3"},
        {"short diff", with([](PatchBuilder& b) { b.diff.resize(1200); }), "GenerateFileDiff: Corrupt patch on read diff"},
        {"truncated diff stream",
         PatchBuilder::Assemble(controlBlock, cut(diffBlock), extraBlock, controlLength, diffLength / 2, 1600),
         "GenerateFileDiff: Corrupt patch on read diff"},
        {"flipped diff bytes", flipped, "GenerateFileDiff: Corrupt patch on read diff"},
        {"short extra", with([](PatchBuilder& b) { b.extra.resize(50); }),
         "GenerateFileDiff: Corrupt patch on read extra string"},
        {"truncated extra stream", PatchBuilder::Assemble(controlBlock, diffBlock, cut(extraBlock), controlLength, diffLength, 1600),
         "GenerateFileDiff: Corrupt patch on read extra string"},
        {"diff past the new file", with([](PatchBuilder& b) { b.control[0].x = 1601; }), "GenerateFileDiff: Corrupt patch on size"},
        {"negative diff length", with([](PatchBuilder& b) { b.control[0].x = -5; }), "GenerateFileDiff: Corrupt patch on size"},
        {"diff length beyond 32 bits", with([](PatchBuilder& b) { b.control[0].x = int64_t{1} << 32; }),
         "GenerateFileDiff: Corrupt patch on size"},
        {"extra past the new file", with([](PatchBuilder& b) { b.control[0].y = 601; }),
         "GenerateFileDiff: Corrupt patch on size 2"},
        {"negative extra length", with([](PatchBuilder& b) { b.control[0].y = -1; }),
         "GenerateFileDiff: Corrupt patch on size 2"},
        {"diff past the old file", with([](PatchBuilder& b) { b.control[0].z = 3000; }),
         "GenerateFileDiff: Corrupt patch on old range"},
        {"negative seek", with([](PatchBuilder& b) { b.control[0].z = -1200; }),
         "GenerateFileDiff: Corrupt patch on old range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Write(At("target"), old);
        CapturedLog capture;
        EXPECT_EQ(ApplyPatchFile(Wide(At("target")), ToArray(c.patch)), 0);
        const std::vector<std::string> lines = capture.Lines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.line), lines.end()) << capture.Text();
        EXPECT_TRUE(Read(At("target")) == old);
        EXPECT_FALSE(fs::exists(At("target.TEMP")));
    }

    // The valid patch itself applies.
    Write(At("target"), old);
    ASSERT_EQ(ApplyPatchFile(Wide(At("target")), ToArray(base.Build())), 1);
    Bytes expected = Joined({Slice(old, 0, 1000), extra, Slice(old, 500, 1000)});
    for (std::size_t i = 0; i < 1000; ++i) {
        expected[i] = static_cast<uint8_t>(expected[i] + 1);
    }
    for (std::size_t i = 1100; i < 1600; ++i) {
        expected[i] = static_cast<uint8_t>(expected[i] + 1);
    }
    EXPECT_TRUE(Read(At("target")) == expected);
}

TEST_F(BinaryPatchApplier, NeedsItsBaseAndReplacesTheTargetWhole)
{
    PatchBuilder builder;
    builder.control = {{0, 3, 0}};
    builder.extra = {'n', 'e', 'w'};
    builder.newSize = 3;
    const Array<uint8_t> patch = ToArray(builder.Build());

    // Without its base a patch would write its diff bytes as they stand.
    {
        CapturedLog capture;
        EXPECT_EQ(ApplyPatchFile(Wide(At("missing")), patch), 0);
        EXPECT_EQ(capture.Lines(), std::vector<std::string>{"GenerateFileDiff: Missing old file"});
        EXPECT_FALSE(fs::exists(At("missing")));
        EXPECT_FALSE(fs::exists(At("missing.TEMP")));
    }

    // A link to the old file keeps the old content: the new one was written beside and renamed
    // over it, not into it. A stale ".TEMP" from an earlier run is replaced.
    Write(At("target"), {'o', 'l', 'd', '!'});
    fs::create_hard_link(At("target"), At("link"));
    Write(At("target.TEMP"), {'s', 't', 'a', 'l', 'e'});
    EXPECT_EQ(ApplyPatchFile(Wide(At("target")), patch), 1);
    EXPECT_EQ(Read(At("target")), Bytes({'n', 'e', 'w'}));
    EXPECT_EQ(Read(At("link")), Bytes({'o', 'l', 'd', '!'}));
    EXPECT_FALSE(fs::exists(At("target.TEMP")));

    // A patch to an empty file reads no control triple.
    PatchBuilder empty;
    EXPECT_EQ(ApplyPatchFile(Wide(At("target")), ToArray(empty.Build())), 1);
    EXPECT_EQ(fs::file_size(At("target")), 0u);
}

} // namespace
