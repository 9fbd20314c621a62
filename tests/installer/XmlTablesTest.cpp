#include "installer/XmlTables.h"

#include "support/CostGrowth.h"
#include "support/Printers.h"
#include "tests/installer/InstallFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <limits>
#include <numeric>
#include <string>
#include <vector>

using namespace NexluminaBootStrapper;
using namespace NexluminaBootStrapper::Testing;

namespace {

// The parsers work in place on a writable copy.
bool Toc(std::string text, FileToc& table, String& error)
{
    return ParseFileToc(text.data(), table, error);
}

bool Packs(std::string text, InitialPacks& table, String& error)
{
    return ParseInitialPacks(text.data(), table, error);
}

// Why the table of contents (or else the pack list) is refused; empty when it is not.
String Refusal(const std::string& text, bool toc)
{
    String error;
    FileToc tocTable;
    InitialPacks packTable;
    const bool parsed = toc ? Toc(text, tocTable, error) : Packs(text, packTable, error);
    return parsed ? String() : error;
}

std::string TocWith(const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<FileList>\n\t<MajorVersion>1</MajorVersion>\n"
           "\t<MinorVersion>27</MinorVersion>\n\t<Files>\n" +
           entries + "\t</Files>\n\t<Trailing/>\n</FileList>\n";
}

std::string Entry(const std::string& name, const std::string& more = "")
{
    return "<FileEntryXML><FileName>" + name + "</FileName><FileVersionPath>1.27</FileVersionPath>"
           "<FileSize>10</FileSize><MD5>abc</MD5>" + more + "</FileEntryXML>\n";
}

std::string PacksWith(const std::string& packs, const std::string& files)
{
    return "<FileList><Packs>" + packs + "</Packs><Files>" + files + "</Files></FileList>";
}

std::string Piece(const std::string& name, const std::string& size = "10", const std::string& offset = "0",
                  const std::string& index = "0")
{
    return "<PackFileEntry><FileName>" + name + "</FileName><FileSize>" + size + "</FileSize><FileOffset>" +
           offset + "</FileOffset><PatchFileIndex>1</PatchFileIndex><FileIndex>" + index +
           "</FileIndex></PackFileEntry>";
}

// Both tables refuse an entry of the name for the reason given; an empty reason: both take it.
void ExpectBothRefuse(const std::string& name, const String& reason)
{
    EXPECT_EQ(Refusal(TocWith(Entry("fine") + Entry(name)), true), reason);
    EXPECT_EQ(Refusal(PacksWith("", Piece(name)), false), reason);
}

// Why a table of contents whose one entry is served under the name is refused; empty when not.
String MetaNameRefusal(const std::string& name)
{
    return Refusal(TocWith(Entry("Game", "<MetaFileEntries><MetaFileEntryXML MetaKey=\"STEAM\"><File><FileName>" +
                                             name + "</FileName></File></MetaFileEntryXML></MetaFileEntries>")),
                   true);
}

TEST(XmlTables, PackListGivesThePacksAndTheirPieces)
{
    const std::string text =
        PacksWith("<Pack><FileSize>120</FileSize><Index>1</Index><MD5>m1</MD5></Pack>"
                  "<Pack><Index>3</Index><FileSize> 7</FileSize><MD5>m3</MD5><Unknown>x</Unknown></Pack>",
                  Piece("Game", "100", "0", "0") + Piece("Data\\Town.SKM", "20", "100", "0") +
                      Piece("Data\\Town.SKM", "7", "0", "1"));
    InitialPacks table;
    String error;
    ASSERT_TRUE(Packs(text, table, error)) << Narrow(error);
    ASSERT_EQ(table.Packs.Count(), 2u);
    EXPECT_EQ(table.Packs[0].FileName, String(u"PACK1.FILE"));
    EXPECT_EQ(table.Packs[0].FileSize, 120);
    EXPECT_EQ(table.Packs[0].MD5, String(u"m1"));
    EXPECT_EQ(table.Packs[1].FileName, String(u"PACK3.FILE"));
    EXPECT_EQ(table.Packs[1].FileSize, 7);
    ASSERT_EQ(table.Entries.Count(), 3u);
    EXPECT_EQ(table.Entries[1].FileName, String(u"Data\\Town.SKM"));
    EXPECT_EQ(table.Entries[1].FileSize, 20);
    EXPECT_EQ(table.Entries[1].FileOffset, 100);
    EXPECT_EQ(table.Entries[1].PatchFileIndex, 1);
    EXPECT_EQ(table.Entries[2].FileIndex, 1);
}

TEST(XmlTables, TocEntriesReadAsTheTableGivesThem)
{
    const std::string entries =
        Entry("HolWarGame", "<bIsInitial>true</bIsInitial><bIsPrimaryExecutable>true</bIsPrimaryExecutable>"
                            "<CompressedFileSize>  6</CompressedFileSize><MetaTag> tag </MetaTag>"
                            "<PatchInfos><FilePatchInfoXML><PatchFileSize>3</PatchFileSize><PatchFileMD5>p1"
                            "</PatchFileMD5><PrePatchMD5>old1</PrePatchMD5></FilePatchInfoXML></PatchInfos>"
                            "<PatchInfos><FilePatchInfoXML><PrePatchMD5>old2</PrePatchMD5></FilePatchInfoXML>"
                            "<Other/></PatchInfos><MD5>later</MD5>") +
        Entry("Upper", "<bIsInitial>True</bIsInitial>") + Entry("Blank", "<bIsInitial> true</bIsInitial>") +
        Entry("Meta", "<MetaFileEntries><MetaFileEntryXML MetaKey=\"other\" MetaKey=\"steam\"><File>"
                      "<FileName>Meta.steam</FileName><FileSize>4</FileSize><MD5>meta</MD5></File>"
                      "</MetaFileEntryXML></MetaFileEntries>") +
        Entry("NotMeta", "<MetaFileEntries><MetaFileEntryXML MetaKey=\"STEAMY\"><File><FileName>x</FileName>"
                         "</File></MetaFileEntryXML></MetaFileEntries>");
    FileToc table;
    String error;
    ASSERT_TRUE(Toc(TocWith(entries), table, error)) << Narrow(error);
    ASSERT_EQ(table.Files.Count(), 5u);
    EXPECT_EQ(table.PrimaryBinaryName, String(u"HolWarGame"));

    const DownloadItem& game = table.Files[0];
    EXPECT_TRUE(game.bIsInitial);
    EXPECT_EQ(game.FileVersionPath, String(u"1.27"));
    EXPECT_EQ(game.FileSize, 10);
    EXPECT_EQ(game.CompressedFileSize, 6);
    EXPECT_EQ(game.MD5, String(u"later"));
    EXPECT_EQ(game.MetaTag, String(u" tag "));
    ASSERT_EQ(game.PatchInfos.Count(), 2u);
    EXPECT_EQ(game.PatchInfos[0].PatchFileSize, 3);
    EXPECT_EQ(game.PatchInfos[0].PatchFileMD5, String(u"p1"));
    EXPECT_EQ(game.PatchInfos[1].PrePatchMD5, String(u"old2"));
    EXPECT_FALSE(table.Files[1].bIsInitial);
    EXPECT_FALSE(table.Files[2].bIsInitial);

    // A "STEAM" meta entry is served under its own name with its own values.
    const DownloadItem& meta = table.Files[3];
    EXPECT_EQ(meta.FileName, String(u"Meta"));
    EXPECT_EQ(meta.RemoteFileName, String(u"Meta.steam"));
    EXPECT_EQ(meta.FileSize, 4);
    EXPECT_EQ(meta.MD5, String(u"meta"));
    EXPECT_TRUE(meta.FileVersionPath.IsEmpty());
    EXPECT_TRUE(table.Files[4].RemoteFileName.IsEmpty());
    EXPECT_EQ(table.Files[4].MD5, String(u"abc"));
}

// A text longer than the read converts at once is read as a whole: no character is split, also one
// that lies across where the read cuts it, and bytes that are no character read as they would in
// a short text.
TEST(XmlTables, LongTextsReadAsWholeTexts)
{
    const std::string characters[] = {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xE2\x82", "\x82\x82\x82\x82\x82",
                                      "\xF0\x9F\x98"};
    for (const std::string& character : characters) {
        for (std::size_t lead = 0; lead < 4; ++lead) {
            std::string text(lead, 'a');
            while (text.size() < 64 * 1024 + 16) {
                text += character + "b";
            }
            SCOPED_TRACE(testing::Message() << character.size() << " bytes after " << lead);
            FileToc table;
            String error;
            ASSERT_TRUE(Toc(TocWith(Entry("Game", "<MetaTag>" + text + "</MetaTag>")), table, error)) << Narrow(error);
            EXPECT_TRUE(table.Files[0].MetaTag == String(text.c_str()));
        }
    }
}

// A name that could leave the install folder, one no file system should see, or one of a folder,
// refuses the whole table, naming the entry.
TEST(XmlTables, UnsafeNamesRefuseTheTable)
{
    const struct Case {
        const char* name;
        const char* shown;
    } refused[] = {
        {"", ""},
        {"/etc/passwd", "/etc/passwd"},
        {"\\Windows\\win.ini", "\\Windows\\win.ini"},
        {"C:\\Game.exe", "C:\\Game.exe"},
        {"c:relative", "c:relative"},
        {"..\\outside", "..\\outside"},
        {"Data/../../outside", "Data/../../outside"},
        {"Data\\..", "Data\\.."},
        {"a&#9;b", "a?b"},
        {"bell&#7;", "bell?"},
        {"del&#127;", "del?"},
        {"nul&#0;after", "nul?"},
        // Folders' names: no file can be installed as one.
        {"Data\\", "Data\\"},
        {"Data/", "Data/"},
        {"Data\\.", "Data\\."},
        {"Data/.", "Data/."},
        {".", "."},
        {"Data\\Sub\\", "Data\\Sub\\"},
        {".\\", ".\\"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.name);
        ExpectBothRefuse(c.name, String(u"refused file name \"") + String(c.shown) + u"\"");
    }
    for (const char* name :
         {"..dots", "a..b", "Data\\Town.SKM", "Movies/Intro.bik", ".hidden", "dir.\\x", ".\\Game", "Data\\.\\x"}) {
        SCOPED_TRACE(name);
        ExpectBothRefuse(name, String());
    }
    EXPECT_EQ(MetaNameRefusal("../up"), String(u"refused file name \"../up\""));
    EXPECT_EQ(MetaNameRefusal("Data/"), String(u"refused file name \"Data/\""));
}

// No entry of either table may be written over a record of the installer, in any letter case.
TEST(XmlTables, RecordNamesRefuseTheTable)
{
    for (const char* name :
         {"PRIMARYBINARY", "installedverv2", "Versions.BLOB", "INITIALPACKS.XML", "PACKS.DONE", "FILETOC.COM",
          "filetoc.xml", "LoginInfo.txt", "LauncherPath", "TEMPFILE0", "TEMPFILE12", "PACK1.FILE", "pack-2.file",
          "Game.INFO", "sub\\Game.exe.info", "sub/deeper/a.datTEMPFILE", "Game.TEMP", ".\\PRIMARYBINARY",
          "./sub//a.INFO", "sub\\Game.exe.download", "verifycache"}) {
        SCOPED_TRACE(name);
        ExpectBothRefuse(name, String(u"reserved file name \"") + String(name) + u"\"");
    }
    // Records of the folder itself are only names there; the endings only whole endings.
    for (const char* name : {"sub\\PRIMARYBINARY", "Saves/LoginInfo.txt", "Saves\\Slot1.INFORMATION",
                             "Notes.INFO.txt", "TEMPFILES", "TEMPFILE1a", "PACK.FILE", "PACKx.FILE",
                             "sub\\PACK1.FILE", "MyTEMPFILE.dat", "Game.TEMPLATE", "FILETOC.COM.bak",
                             "Game.DOWNLOADS", "sub\\VERIFYCACHE"}) {
        SCOPED_TRACE(name);
        ExpectBothRefuse(name, String());
    }
    EXPECT_EQ(MetaNameRefusal("Game.INFO"), String()) << "the server's name, which no file of the folder takes";
}

// A folder of a record's name would take the record's place: a name is refused when any of its
// folders is one, with either separator and in any letter case.
TEST(XmlTables, FoldersOfRecordNamesRefuseTheTable)
{
    for (const char* folder :
         {"PRIMARYBINARY", "installedverv2", "Versions.blob", "INITIALPACKS.XML", "PACKS.DONE", "FILETOC.COM",
          "FILETOC.XML", "LoginInfo.txt", "LauncherPath", "TEMPFILE3", "PACK1.FILE", "Game.exe.INFO",
          "Game.exeTEMPFILE", "Game.exe.temp", "Game.exe.DOWNLOAD", "sub\\Game.exe.DOWNLOAD", ".\\PRIMARYBINARY"}) {
        for (const char* rest : {"/x", "\\x", "/deeper\\Game.exe"}) {
            const std::string name = std::string(folder) + rest;
            SCOPED_TRACE(name);
            ExpectBothRefuse(name, String(u"reserved file name \"") + String(name.c_str()) + u"\"");
        }
    }
    // Below the install folder only the endings are records.
    for (const char* name : {"sub\\PRIMARYBINARY\\x", "Saves/LoginInfo.txt/x", "Data/TEMPFILE3/x", "sub\\PACK1.FILE\\x",
                             "Game.INFORMATION/x", "Game.DOWNLOADS\\x", "TEMPFILES/x"}) {
        SCOPED_TRACE(name);
        ExpectBothRefuse(name, String());
    }
}

// A file below another file of the same table, as below a folder of that name, however the name
// is written: the two cannot both be installed, and a link at the upper name would lead the lower
// one's writes wherever it leads.
TEST(XmlTables, AFileBelowAnotherFileRefusesTheTable)
{
    const struct Case {
        const char* upper;
        const char* lower;
    } cases[] = {
        {"Data", "Data\\Map.dat"}, {"Data", "Data/deeper\\Map.dat"}, {"sub\\Data", "sub/Data/Map.dat"},
        {"Data", ".\\Data\\.\\Map.dat"}, {"Data", "Data//Map.dat"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lower);
        const String reason = String(u"refused file name \"") + String(c.lower) + u"\" below the file \"" +
                              String(c.upper) + u"\"";
        EXPECT_EQ(Refusal(TocWith(Entry(c.lower) + Entry("fine") + Entry(c.upper)), true), reason);
        EXPECT_EQ(Refusal(PacksWith("", Piece(c.upper) + Piece(c.lower)), false), reason);
    }
    // Files of other names, or of another letter case, lie apart; a file's pieces are one file.
    EXPECT_EQ(Refusal(TocWith(Entry("Data") + Entry("Data.dat") + Entry("DataSets/Map.dat") + Entry("data/Map.dat")),
                      true),
              String());
    EXPECT_EQ(Refusal(PacksWith("", Piece("Data\\Map.dat") + Piece("Data\\Map.dat", "10", "10", "1")), false),
              String());
}

TEST(XmlTables, SizesAndOffsetsMustBeCountsOf32Bits)
{
    const struct Case {
        std::string text;
        bool toc;
        const char16_t* error;
    } cases[] = {
        {TocWith(Entry("a", "<FileSize>-1</FileSize>")), true, u"FileSize out of range for \"a\""},
        {TocWith(Entry("a", "<FileSize>2147483648</FileSize>")), true, u"FileSize out of range for \"a\""},
        {TocWith(Entry("a", "<CompressedFileSize>-5</CompressedFileSize>")), true,
         u"CompressedFileSize out of range for \"a\""},
        {TocWith(Entry("a", "<PatchInfos><FilePatchInfoXML><PatchFileSize>99999999999</PatchFileSize>"
                            "</FilePatchInfoXML></PatchInfos>")),
         true, u"PatchFileSize out of range for \"a\""},
        {PacksWith("", Piece("a", "-10")), false, u"FileSize out of range for \"a\""},
        {PacksWith("", Piece("a", "10", "-1")), false, u"FileOffset out of range for \"a\""},
        {PacksWith("<Pack><FileSize>-1</FileSize><Index>2</Index></Pack>", ""), false,
         u"FileSize out of range for \"pack 2\""},
        {PacksWith("<Pack><Index>4294967296</Index></Pack>", ""), false, u"Index out of range for \"pack 2147483648\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Refusal(c.text, c.toc), String(c.error)) << c.text;
    }
    FileToc toc;
    String error;
    ASSERT_TRUE(Toc(TocWith(Entry("a", "<FileSize>2147483647</FileSize>")), toc, error)) << Narrow(error);
    EXPECT_EQ(toc.Files[0].FileSize, 2147483647);
}

TEST(XmlTables, DocumentsWithoutTheirPartsAreRefused)
{
    const struct Case {
        std::string text;
        bool toc;
        const char16_t* error;
    } cases[] = {
        {"", true, u"no FileList element"},
        {"<Other/>", true, u"no FileList element"},
        {"<FileList><MajorVersion>1</MajorVersion><MinorVersion>2</MinorVersion></FileList>", true,
         u"no version numbers and file list"},
        {"<FileList><Files/></FileList>", true, u"no version numbers and file list"},
        {"<FileList><Packs/></FileList>", false, u"no pack and file lists"},
        {"<FileList><Packs/><Files>", false, u"unexpected end of data"},
        {"<FileList><Packs a=b/><Files/></FileList>", false, u"expected ' or \""},
        {"text", false, u"expected <"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Refusal(c.text, c.toc), String(c.error)) << c.text;
    }
    FileToc toc;
    String error;
    EXPECT_TRUE(Toc(TocWith(""), toc, error)) << Narrow(error);
    EXPECT_TRUE(toc.Files.IsEmpty());
}

// The parser recurses per nested element, so nesting is bounded before it runs; what the parser
// skips (comments, CDATA, declarations, attribute values) can neither hide nor fake a level.
TEST(XmlTables, NestingIsBounded)
{
    const auto nested = [](int depth, const std::string& middle = "") {
        std::string open;
        std::string close;
        for (int i = 0; i < depth; ++i) {
            open += "<a>";
            close += "</a>";
        }
        return "<FileList><Packs/><Files/>" + open + middle + close + "</FileList>";
    };
    std::string fakeCloses;
    for (int i = 0; i < 40; ++i) {
        fakeCloses += "</a>";
    }
    const struct Case {
        std::string text;
        bool accepted;
    } cases[] = {
        {nested(62), true},
        {nested(64), false},
        {nested(40, "<!--" + fakeCloses + "-->" + nested(30)), false},
        {nested(40, "<![CDATA[" + fakeCloses + "]]>" + nested(30)), false},
        {nested(40, "<?pi " + fakeCloses + "?>" + nested(30)), false},
        {nested(40, "<!DOCTYPE x [" + fakeCloses + "]>" + nested(30)), false},
        {nested(40, "<b c='" + fakeCloses + "'/>" + nested(30)), false},
        {nested(40, "<b c=\"<a><a><a>\" d='>'/>" + nested(20)), true},
        {nested(60, "<!-- <a><a><a><a><a><a> -->"), true},
    };
    for (const Case& c : cases) {
        String error;
        InitialPacks packs;
        EXPECT_EQ(Packs(c.text, packs, error), c.accepted) << c.text.substr(0, 80) << ": " << Narrow(error);
        if (!c.accepted) {
            EXPECT_EQ(error, String(u"elements nested too deeply"));
        }
    }
}

// The worst shapes of a table's entries for the checks of its names, each at about the size
// given: what a check that costs time in the square of a name, or of the names, shows in.
struct CostShape {
    const char* name;
    std::function<std::string(std::size_t)> entries;
};

std::string Named(const std::string& name)
{
    return "<E><FileName>" + name + "</FileName></E>";
}

const CostShape costShapes[] = {
    {"a deep name",
     [](std::size_t size) {
         std::string name;
         while (name.size() < size) {
             name += "a/";
         }
         return Named(name + "f");
     }},
    {"a long name", [](std::size_t size) { return Named(std::string(size, 'a')); }},
    {"many tiny entries",
     [](std::size_t size) {
         std::string entries;
         for (std::size_t i = 0; entries.size() < size; ++i) {
             entries += Named(std::to_string(i));
         }
         return entries;
     }},
    {"many names in a long folder",
     [](std::size_t size) {
         std::string folder;
         while (folder.size() < 2048) {
             folder += "Folder\\";
         }
         std::string entries;
         for (std::size_t i = 0; entries.size() < size; ++i) {
             entries += Named(folder + std::to_string(i));
         }
         return entries;
     }},
    {"repeated names",
     [](std::size_t size) {
         std::string entries;
         while (entries.size() < size) {
             entries += Named("Data/Map.dat");
         }
         return entries;
     }},
};

// Each shape's table is accepted, and reading it at 16 times the size takes at most about 16
// times the CPU time.
void ExpectReadsCostTimeInTheirLength(const std::function<std::string(const std::string&)>& table,
                                      const std::function<bool(char*, String&)>& read)
{
    // Large enough that the smaller table takes milliseconds to read.
    constexpr std::size_t size = 16 * 1024;
    for (const CostShape& shape : costShapes) {
        SCOPED_TRACE(shape.name);
        const auto readCopy = [&](const std::string& text) {
            std::string copy = text;
            String error;
            return read(copy.data(), error) ? String() : error;
        };
        ASSERT_EQ(readCopy(table(shape.entries(size))), String());
        const double growth = CostGrowth([&](std::size_t n) { return table(shape.entries(n)); }, readCopy, size);
        EXPECT_LT(growth, linearGrowthBound);
    }
}

TEST(XmlTables, TocReadCostsTimeInItsLength)
{
    ExpectReadsCostTimeInTheirLength(TocWith, [](char* text, String& error) {
        FileToc table;
        return ParseFileToc(text, table, error);
    });
}

// A stop during the read of a large table ends it soon, whatever part of the read it comes in:
// the stop is looked at all along the read, no stretch between two looks (or before the first or
// after the last) takes more than a quarter of the whole, and the read ends at the look that finds
// it stopped, giving nothing of the table. The longest stretch takes a fortieth of the whole or
// less; the quarter leaves room for a machine whose other work slows one stretch more than the
// others, while a part of the read that never looks and costs a quarter of it still shows.
TEST(XmlTables, AStopEndsTheReadOfALargeTableSoon)
{
    constexpr std::size_t size = 256 * 1024;
    // Outside the reads: freeing a table is its holder's work, not the read's.
    FileToc toc;
    InitialPacks packs;
    using Read = std::function<bool(char*, String&, const std::function<bool()>&)>;
    const Read readToc = [&](char* text, String& error, const std::function<bool()>& stopped) {
        return ParseFileToc(text, toc, error, stopped) || !toc.Files.IsEmpty();
    };
    const Read readPacks = [&](char* text, String& error, const std::function<bool()>& stopped) {
        return ParseInitialPacks(text, packs, error, stopped) || !packs.Entries.IsEmpty();
    };
    const struct Case {
        const char* shape;
        std::string text;
        const Read& read;
    } cases[] = {
        {"many tiny entries", TocWith(costShapes[2].entries(size)), readToc},
        {"a deep name", TocWith(costShapes[0].entries(size)), readToc},
        {"many tiny pieces", PacksWith("", costShapes[2].entries(size)), readPacks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shape);
        // The CPU time of each stretch of the read between two looks, the least of a few whole
        // reads: the looks come after the same work each time, and a stretch that the allocator or
        // the machine slowed once is not the read's.
        std::vector<double> stretches;
        for (int run = 0; run < 3; ++run) {
            std::string copy = c.text;
            String error;
            std::vector<double> looks = {CallingThreadCpuSeconds()};
            ASSERT_TRUE(c.read(copy.data(), error, [&] {
                looks.push_back(CallingThreadCpuSeconds());
                return false;
            })) << Narrow(error);
            looks.push_back(CallingThreadCpuSeconds());
            if (run == 0) {
                stretches.resize(looks.size() - 1, std::numeric_limits<double>::infinity());
            }
            ASSERT_EQ(stretches.size(), looks.size() - 1) << "looks after other work";
            for (std::size_t i = 0; i < stretches.size(); ++i) {
                stretches[i] = std::min(stretches[i], looks[i + 1] - looks[i]);
            }
        }
        const double whole = std::accumulate(stretches.begin(), stretches.end(), 0.0);
        EXPECT_LT(*std::max_element(stretches.begin(), stretches.end()), whole / 4)
            << stretches.size() - 1 << " looks";

        const std::size_t stopAt = stretches.size() / 2;
        std::size_t seen = 0;
        std::string copy = c.text;
        String error;
        EXPECT_FALSE(c.read(copy.data(), error, [&] { return ++seen == stopAt; })) << "something of it was given";
        EXPECT_EQ(error, String(u"the read was stopped"));
        EXPECT_EQ(seen, stopAt) << "looks after the stop";
    }
}

TEST(XmlTables, PackListReadCostsTimeInItsLength)
{
    ExpectReadsCostTimeInTheirLength([](const std::string& pieces) { return PacksWith("", pieces); },
                                     [](char* text, String& error) {
                                         InitialPacks table;
                                         return ParseInitialPacks(text, table, error);
                                     });
}

} // namespace
