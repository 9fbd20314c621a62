#include "installer/FileNameHash.h"

#include "base/HashedMap.h"
#include "installer/RemoteFileSystemInfo.h"
#include "support/CostGrowth.h"
#include "tests/installer/ScriptedInstallerHost.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// Two processes' keys, as two runs of the launcher draw them.
const SipHashKey& FirstKey()
{
    static const SipHashKey key{0x0706050403020100, 0x0f0e0d0c0b0a0908};
    return key;
}

const SipHashKey& SecondKey()
{
    static const SipHashKey key{0x9e3779b97f4a7c15, 0xc2b2ae3d27d4eb4f};
    return key;
}

// Forty names as a table writes them and as another table, or the same under another server,
// writes them in other letter case, of a-z or of the Latin-1 letters: under any key each pair is
// one entry of the map, never two.
template <const SipHashKey& (*Key)()>
void ExpectPairsAreOneEntry()
{
    FileNameMap<int, Key> index;
    constexpr int pairs = 40;
    for (int n = 0; n < pairs; ++n) {
        index.Set(String(("Data/f" + std::to_string(n) + (n % 2 == 0 ? ".pak" : "\xc3\xa9.\xc3\xbe")).c_str()), n);
    }
    for (int n = 0; n < pairs; ++n) {
        const String other(("data/F" + std::to_string(n) + (n % 2 == 0 ? ".PAK" : "\xc3\x89.\xc3\x9e")).c_str());
        const int* found = index.Find(other);
        ASSERT_NE(found, nullptr) << "pair " << n;
        EXPECT_EQ(*found, n);
        index.Set(other, -n);
    }
    EXPECT_EQ(index.Count(), pairs) << "a name in other case replaced its entry rather than adding one";
}

TEST(FileNameHash, NamesThatDifferOnlyInCaseAreOneEntryUnderEveryKey)
{
    EXPECT_NE(FileNameHash(FirstKey(), String(u"Data/f7.pak")), FileNameHash(SecondKey(), String(u"Data/f7.pak")))
        << "the keys are two";
    ExpectPairsAreOneEntry<&FirstKey>();
    ExpectPairsAreOneEntry<&SecondKey>();
    ExpectPairsAreOneEntry<&FileNameHashKey>();
    EXPECT_TRUE(SameFileName(String(u"Caf\u00e9\\\u00fe"), String(u"CAF\u00c9\\\u00de")));
    EXPECT_FALSE(SameFileName(String(u"Caf\u00e9"), String(u"Cafe")));
    EXPECT_FALSE(SameFileName(String(u"Data\\a"), String(u"Data\\a\\")));
}

// The file index of the installer: an item added under one spelling is found, and replaced, under
// another.
TEST(FileNameHash, TheFileIndexFindsANameInAnyLetterCase)
{
    ScriptedInstallerHost host;
    RemoteFileSystemInfo info(&host);
    DownloadItem item;
    item.FileName = String(u"Data\\Town.SKM");
    item.FileSize = 1;
    info.AddFile(item);
    item.FileName = String(u"DATA\\town.skm");
    item.FileSize = 2;
    info.AddFile(item);

    DownloadItem found;
    ASSERT_TRUE(info.FindFile(String(u"data\\TOWN.skm"), found));
    EXPECT_EQ(found.FileSize, 2) << "the later item replaced the earlier in the lookup";
    EXPECT_EQ(info.GetFileTable().Count(), 2u) << "the table keeps both";
}

// Spellings of one name that differ only in the case of its sixteen letters "é": n of them, the
// one at i of size i.
std::vector<DownloadItem> CaseSpellings(std::size_t n)
{
    constexpr std::size_t letters = 16;
    std::vector<DownloadItem> items(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::u16string name = u"Data\\";
        for (std::size_t letter = 0; letter < letters; ++letter) {
            name += ((i >> letter) & 1) != 0 ? u'\u00c9' : u'\u00e9';
        }
        name += u".dat";
        items[i].FileName = String(name.c_str());
        items[i].FileSize = static_cast<int32_t>(i);
    }
    return items;
}

// A table may name one file in every spelling of the case of its letters beyond a-z: to the file
// index, as to its hash, "é" and "É" are one letter, so the spellings are one entry, found under any
// of them, and the table's read costs time in their count, never in its square.
TEST(FileNameHash, SpellingsThatDifferInTheCaseOfLettersBeyondAsciiAreOneEntry)
{
    ScriptedInstallerHost host;
    const auto read = [&host](const std::vector<DownloadItem>& items) {
        RemoteFileSystemInfo info(&host);
        for (const DownloadItem& item : items) {
            info.AddFile(item);
        }
    };
    RemoteFileSystemInfo info(&host);
    const std::vector<DownloadItem> spellings = CaseSpellings(64);
    for (const DownloadItem& item : spellings) {
        info.AddFile(item);
    }
    for (const DownloadItem& item : spellings) {
        DownloadItem found;
        ASSERT_TRUE(info.FindFile(item.FileName, found));
        EXPECT_EQ(found.FileSize, 63) << "the last spelling replaced every earlier one";
    }
    EXPECT_LT(CostGrowth(CaseSpellings, read, 256), linearGrowthBound);
}

} // namespace
