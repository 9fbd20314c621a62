#include "installer/DownloadItem.h"

#include <gtest/gtest.h>

using namespace NexluminaBootStrapper;

namespace {

TEST(DownloadItem, DownloadSizeIsThatOfWhatIsFetched)
{
    DownloadItem compressed;
    compressed.FileSize = 1000;
    compressed.CompressedFileSize = 700;
    DownloadItem plain = compressed;
    plain.CompressedFileSize = 0;
    DownloadItem patched = compressed;
    patched.PatchInfos.Add(FilePatchInfo{80, String(u"a"), String(u"b")});
    patched.PatchInfos.Add(FilePatchInfo{50, String(u"c"), String(u"d")});
    patched.bUsePatch = true;
    patched.PatchIndex = 1;
    const struct Case {
        const char* name;
        DownloadItem item;
        int32_t size;
    } cases[] = {{"default", DownloadItem(), 0}, {"plain", plain, 1000}, {"compressed", compressed, 700},
                 {"patched", patched, 50}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.item.GetDownloadSize(), c.size) << c.name;
    }
    // Copies are deep: the patched copy's list did not reach the item it was made from.
    EXPECT_TRUE(compressed.PatchInfos.IsEmpty());
}

} // namespace
