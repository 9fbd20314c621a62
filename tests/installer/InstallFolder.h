#pragma once

#include "base/Compression.h"
#include "base/Md5.h"
#include "base/String.h"
#include "base/TextConversion.h"
#include "support/ByteArrays.h"
#include "support/TemporaryFolder.h"
#include "tests/support/Units.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace NexluminaBootStrapper::Testing {

inline Bytes Deflated(const Bytes& plain)
{
    Array<uint8_t> deflated;
    CompressBuffer(ToArray(plain), deflated);
    return ToBytes(deflated);
}

inline Bytes AsBytes(const std::string& text)
{
    return Bytes(text.begin(), text.end());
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

} // namespace NexluminaBootStrapper::Testing
