#pragma once

#include "base/Md5.h"
#include "installer/DownloadItem.h"
#include "tests/installer/PatchBuilder.h"
#include "tests/installer/ScriptedDownloads.h"
#include "support/ByteArrays.h"

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// A version as its storage serves it to the scripted downloads: the file table, the files and
// their patches, the pack list and its packs, all below one storage URL.
inline constexpr const char* installerStorage = "http://files/v1.0/";

inline std::string Url(const std::string& name)
{
    return installerStorage + name;
}

struct TocFile {
    std::string name;
    Bytes content;
    bool initial = false;
    bool primary = false;
    bool compressed = false;
    // Not empty: the table has a patch from these bytes to the content.
    Bytes patchFrom = {};
};

// A file of the table with the content's size and MD5, of version "1.0".
inline DownloadItem TableItem(const std::string& name, const Bytes& content, int32_t compressedSize = 0)
{
    DownloadItem item;
    item.FileName = String(name.c_str());
    item.FileVersionPath = String(u"1.0");
    item.FileSize = static_cast<int32_t>(content.size());
    item.CompressedFileSize = compressedSize;
    item.MD5 = String(Md5Of(content).c_str());
    return item;
}

inline std::string PatchUrl(const TocFile& file)
{
    return Url(file.name + "." + Md5Of(file.patchFrom) + ".PATCH");
}

inline std::string TocFlag(bool value)
{
    return value ? "true" : "false";
}

inline std::string TocXml(const std::vector<TocFile>& files)
{
    std::string xml = "<?xml version=\"1.0\"?>\n<FileList><MajorVersion>1</MajorVersion><MinorVersion>0"
                      "</MinorVersion><Files>\n";
    for (const TocFile& file : files) {
        const std::size_t compressed = file.compressed ? Deflated(file.content).size() : 0;
        xml += "<FileEntryXML><FileName>" + file.name + "</FileName><FileVersionPath>1.0</FileVersionPath>"
               "<FileSize>" + std::to_string(file.content.size()) + "</FileSize><CompressedFileSize>" +
               std::to_string(compressed) + "</CompressedFileSize><MD5>" + Md5Of(file.content) + "</MD5>"
               "<bIsInitial>" + TocFlag(file.initial) + "</bIsInitial><bIsPrimaryExecutable>" + TocFlag(file.primary) +
               "</bIsPrimaryExecutable>";
        if (!file.patchFrom.empty()) {
            xml += "<PatchInfos><FilePatchInfoXML><PatchFileSize>" +
                   std::to_string(PatchOf(file.patchFrom, file.content).size()) + "</PatchFileSize><PatchFileMD5>" +
                   Md5Of(PatchOf(file.patchFrom, file.content)) + "</PatchFileMD5><PrePatchMD5>" +
                   Md5Of(file.patchFrom) + "</PrePatchMD5></FilePatchInfoXML></PatchInfos>";
        }
        xml += "</FileEntryXML>\n";
    }
    return xml + "</Files></FileList>\n";
}

// Packs and the pack list that names their pieces.
class PackSet {
public:
    // Appends the piece to pack n (from 1); listed with another size when one is given.
    void Piece(const std::string& name, int pack, const Bytes& bytes, int fileIndex, int listedSize = -1)
    {
        Bytes& content = packs_[pack];
        List(name, pack, content.size(), listedSize >= 0 ? static_cast<std::size_t>(listedSize) : bytes.size(),
             fileIndex);
        content.insert(content.end(), bytes.begin(), bytes.end());
    }
    // Lists a piece of what pack n holds already.
    void List(const std::string& name, int pack, std::size_t offset, std::size_t size, int fileIndex)
    {
        entries_ += "<PackFileEntry><FileName>" + name + "</FileName><FileSize>" + std::to_string(size) +
                    "</FileSize><FileOffset>" + std::to_string(offset) + "</FileOffset><PatchFileIndex>" +
                    std::to_string(pack) + "</PatchFileIndex><FileIndex>" + std::to_string(fileIndex) +
                    "</FileIndex></PackFileEntry>\n";
    }
    std::string ListXml() const
    {
        std::string xml = "<FileList><Packs>";
        for (const auto& [number, content] : packs_) {
            xml += "<Pack><FileSize>" + std::to_string(content.size()) + "</FileSize><Index>" +
                   std::to_string(number) + "</Index><MD5>" + Md5Of(content) + "</MD5></Pack>";
        }
        return xml + "</Packs><Files>" + entries_ + "</Files></FileList>";
    }
    const std::map<int, Bytes>& Packs() const { return packs_; }

private:
    std::map<int, Bytes> packs_;
    std::string entries_;
};

// The table of the files, and the files and their patches as the version's storage holds them.
inline void ServeToc(ScriptedDownloads& downloads, const std::vector<TocFile>& files, bool withContent = true)
{
    downloads.Serve(Url("FILETOC.COM"), Deflated(AsBytes(TocXml(files))));
    for (const TocFile& file : files) {
        if (withContent) {
            downloads.Serve(Url(file.name), file.compressed ? Deflated(file.content) : file.content);
        }
        if (!file.patchFrom.empty()) {
            downloads.Serve(PatchUrl(file), PatchOf(file.patchFrom, file.content));
        }
    }
}

// The pack list and its packs.
inline void ServePacks(ScriptedDownloads& downloads, const PackSet& packs)
{
    downloads.Serve(Url("INITIALPACKS.XML"), AsBytes(packs.ListXml()));
    for (const auto& [number, content] : packs.Packs()) {
        downloads.Serve(Url("PACK" + std::to_string(number) + ".FILE"), content);
    }
}


} // namespace NexluminaBootStrapper::Testing
