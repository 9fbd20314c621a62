/*
 * Checks the bytes that VersionsBlob::Build lays out for a version, its URL and a table of files,
 * and how its cost grows with the table. The blob is a fixed header, then one fixed-size record
 * per file in table order, then the patch records of the whole table, each pointing back to its
 * file by index. The first test builds a small table by hand and reads fields back at literal
 * offsets through NumberAt and TextAt, so a moved or resized field fails there. The second takes
 * its tables from Table and hands them to CostGrowth with the call to measure.
 */
#include "installer/VersionsBlob.h"

#include "support/CostGrowth.h"
#include "support/Printers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace NexluminaBootStrapper;

namespace {

uint32_t NumberAt(const Array<uint8_t>& blob, uint32_t at)
{
    // Lowest byte first: FE FF FF FF reads as 0xFFFFFFFE. The top byte is cast before its shift
    // because a uint8_t promotes to int, where 0x80 or more shifted by 24 would not fit.
    return blob[at] | blob[at + 1] << 8 | blob[at + 2] << 16 | static_cast<uint32_t>(blob[at + 3]) << 24;
}

// The text of a field up to its NUL, and whether the field ends with one.
std::string TextAt(const Array<uint8_t>& blob, uint32_t at, uint32_t field, bool& terminated)
{
    const char* text = reinterpret_cast<const char*>(blob.Data() + at);
    terminated = blob[at + field - 1] == 0;
    // The length is bounded by the field, so a text that fills it without a NUL does not run on
    // into the next field.
    return std::string(text, strnlen(text, field));
}

TEST(VersionsBlob, RecordsTheVersionEveryItemAndEveryPatch)
{
    Array<DownloadItem> table;
    DownloadItem plain;
    plain.FileName = String(u"FILETOC.COM");
    plain.FileVersionPath = String(u"1.27");
    table.Add(plain);
    DownloadItem patched;
    // Ten characters more than the 150-byte name field, to force a cut.
    patched.FileName = String(std::string(160, 'n').c_str());
    patched.FileVersionPath = String(u"1.27");
    patched.FileSize = -2;
    patched.CompressedFileSize = 700;
    patched.MD5 = String(u"0123456789abcdef0123456789abcdef");
    patched.MetaTag = String(u"tag");
    patched.RemoteFileName = String(u"remote");
    patched.PatchInfos.Add(FilePatchInfo{50, String(u"patch1"), String(u"base1")});
    patched.PatchInfos.Add(FilePatchInfo{60, String(u"patch2"), String(u"base2")});
    table.Add(patched);
    // A file after the patched one shows that patch records follow all the file records, not their
    // own file.
    table.Add(plain);

    const Array<uint8_t> blob = VersionsBlob::Build(String(u"1.27"), String(u"http://files/1.27/"), table);
    // 278 + 1203 + 148 = 1629 bytes. A file record is 150 + 10 + 4 + 4 + 33 + 50 + 150 = 401, a
    // patch record 4 + 4 + 33 + 33 = 74.
    ASSERT_EQ(blob.Count(), 278u + 3 * 401 + 2 * 74);
    bool terminated = false;
    EXPECT_EQ(TextAt(blob, 0, 70, terminated), "1.27");
    EXPECT_EQ(TextAt(blob, 70, 200, terminated), "http://files/1.27/");
    EXPECT_EQ(NumberAt(blob, 270), 3u);
    EXPECT_EQ(NumberAt(blob, 274), 2u);

    const uint32_t second = 278 + 401;
    EXPECT_EQ(TextAt(blob, second, 150, terminated), std::string(149, 'n'));
    EXPECT_TRUE(terminated) << "cut to leave the NUL";
    EXPECT_EQ(TextAt(blob, second + 150, 10, terminated), "1.27");
    // The size of -2 keeps its two's complement bits.
    EXPECT_EQ(NumberAt(blob, second + 160), 0xFFFFFFFEu);
    EXPECT_EQ(NumberAt(blob, second + 164), 700u);
    EXPECT_EQ(TextAt(blob, second + 168, 33, terminated), "0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(terminated);
    EXPECT_EQ(TextAt(blob, second + 201, 50, terminated), "tag");
    EXPECT_EQ(TextAt(blob, second + 251, 150, terminated), "remote");

    for (uint32_t patch = 0; patch < 2; ++patch) {
        // The patches start at 1481 and 1555.
        const uint32_t at = 278 + 3 * 401 + patch * 74;
        EXPECT_EQ(NumberAt(blob, at), 1u) << "the item's index";
        EXPECT_EQ(NumberAt(blob, at + 4), patch == 0 ? 50u : 60u);
        EXPECT_EQ(TextAt(blob, at + 8, 33, terminated), patch == 0 ? "patch1" : "patch2");
        EXPECT_EQ(TextAt(blob, at + 41, 33, terminated), patch == 0 ? "base1" : "base2");
    }
    EXPECT_EQ(VersionsBlob::Build(String(), String(), Array<DownloadItem>()).Count(), 278u);
}

// A table of `files` files, each with a long name of its own, a patch for every `patchEvery` of them.
Array<DownloadItem> Table(std::size_t files, std::size_t patchEvery)
{
    Array<DownloadItem> table;
    for (std::size_t i = 0; i < files; ++i) {
        DownloadItem item;
        item.FileName = String(("Data/" + std::string(120, 'n') + std::to_string(i)).c_str());
        item.FileVersionPath = String(u"1.27");
        item.MD5 = String(u"0123456789abcdef0123456789abcdef");
        // Index 0 always matches, so a patchEvery above the file count still leaves one patch in
        // the table. It must not be 0.
        if (i % patchEvery == 0) {
            item.PatchInfos.Add(FilePatchInfo{50, String(u"patch"), String(u"base")});
        }
        table.Add(item);
    }
    return table;
}

// The record of a table costs time in the table's length: many files, many patches, texts longer
// than their fields, at two sizes 16 times apart take about 16 times as long.
TEST(VersionsBlob, ARecordCostsTimeInTheTablesLength)
{
    const struct {
        const char* name;
        Array<DownloadItem> (*make)(std::size_t files);
    } shapes[] = {
        {"many files", [](std::size_t files) { return Table(files, files + 1); }},
        {"a patch for each file", [](std::size_t files) { return Table(files, 1); }},
        {"texts longer than their fields", [](std::size_t files) {
             Array<DownloadItem> table = Table(files, files + 1);
             for (DownloadItem& item : table) {
                 // The name has at least 126 characters, far more than the tag's 50 bytes.
                 item.MetaTag = item.RemoteFileName = item.FileName;
             }
             return table;
         }},
    };
    for (const auto& shape : shapes) {
        const auto record = [](const Array<DownloadItem>& table) {
            // A lower bound, since patch records come on top.
            EXPECT_GE(VersionsBlob::Build(String(u"1.27"), String(u"http://files/"), table).Count(),
                      VersionsBlob::HeaderBytes + table.Count() * VersionsBlob::FileRecordBytes);
        };
        EXPECT_LT(Testing::CostGrowth(shape.make, record, 100), Testing::linearGrowthBound) << shape.name;
    }
}

} // namespace
