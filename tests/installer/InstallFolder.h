#pragma once

#include "base/Md5.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "support/ByteArrays.h"
#include "support/TemporaryFolder.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// A name the installer gives its staging files: a download, inflation, patch or record not yet in
// place, a body waiting for its stage, a slot's temporary file.
inline bool IsStagingName(const std::string& name)
{
    const std::string slot = "TEMPFILE";
    const bool slotFile = name.starts_with(slot) && name.size() > slot.size() &&
                          std::all_of(name.begin() + static_cast<std::ptrdiff_t>(slot.size()), name.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
    return slotFile || name.ends_with(slot) || name.ends_with(".DOWNLOAD") || name.ends_with(".TEMP");
}

// The installer's staging files below the folder, as sorted relative paths with "/".
inline std::vector<std::string> StagingFilesBelow(const std::filesystem::path& folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> found;
    std::error_code error;
    for (fs::recursive_directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        if (IsStagingName(entry->path().filename().string())) {
            found.push_back(entry->path().lexically_relative(folder).generic_string());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

// An install folder of the running test; its text ends with "\" as the launcher's does, and
// relative names may use "\" too.
class InstallFolder {
public:
    InstallFolder()
        : folder_("installer-" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()))
    {
    }

    String Text() const { return String((folder_.Path().string() + "\\").c_str()); }
    std::filesystem::path Real(const std::string& relative) const
    {
        std::string path = relative;
        for (char& c : path) {
            c = c == '\\' ? '/' : c;
        }
        return folder_.Path() / path;
    }
    void Put(const std::string& relative, const Bytes& bytes) const
    {
        const std::filesystem::path path = Real(relative);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    void Put(const std::string& relative, const std::string& text) const { Put(relative, AsBytes(text)); }
    bool Has(const std::string& relative) const { return std::filesystem::exists(Real(relative)); }
    std::vector<std::string> StagingFiles() const { return StagingFilesBelow(folder_.Path()); }
    Bytes Read(const std::string& relative) const
    {
        const std::filesystem::path path = Real(relative);
        Bytes bytes(std::filesystem::exists(path) ? std::filesystem::file_size(path) : 0);
        std::ifstream(path, std::ios::binary).read(reinterpret_cast<char*>(bytes.data()),
                                                   static_cast<std::streamsize>(bytes.size()));
        return bytes;
    }
    std::string ReadText(const std::string& relative) const
    {
        const Bytes bytes = Read(relative);
        return std::string(bytes.begin(), bytes.end());
    }

private:
    TemporaryFolder folder_;
};

// The file's ".INFO" holds the MD5 of what the file holds.
inline bool HoldsItsTruth(const InstallFolder& folder, const std::string& name)
{
    return folder.ReadText(name + ".INFO") == Md5Of(folder.Read(name));
}

// The ".INFO" records below the folder that a cache check deletes: none in a folder whose name
// begins with ".".
inline int RecordsLeft(const InstallFolder& folder)
{
    int left = 0;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder.Real(""));
         entry != std::filesystem::recursive_directory_iterator(); ++entry) {
        const std::string name = entry->path().filename().string();
        if (entry->is_directory() && name.starts_with('.')) {
            entry.disable_recursion_pending();
        }
        left += name.ends_with(".INFO") ? 1 : 0;
    }
    return left;
}

} // namespace NexluminaBootStrapper::Testing
