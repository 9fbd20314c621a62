#include "tests/standin/VersionFixture.h"

#include "platform/ProcessStarter.h"
#include "tests/standin/StandinPackage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>

namespace NexluminaBootStrapper::Standin {
namespace {

using Json = nlohmann::json;
namespace fs = std::filesystem;

constexpr std::string_view infoSuffix = ".INFO";
constexpr size_t md5Digits = 32;

[[noreturn]] void FailFixture(const std::string& what)
{
    throw std::runtime_error("VersionFixture: " + what);
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The install folder's path of a table name: the installer turns "\" into "/".
std::string DiskName(std::string name)
{
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// A ".INFO" holds an MD5 text, which is compared ignoring letter case.
bool SameContent(const fs::path& actual, const fs::path& expected, bool isInfo)
{
    return isInfo ? Lower(ReadAll(actual)) == Lower(ReadAll(expected)) : ReadAll(actual) == ReadAll(expected);
}

// The files the installer keeps in the install folder besides the game's own.
bool IsInstallerFile(const std::string& name)
{
    static const std::regex own(R"re((INITIALPACKS\.XML|FILETOC\.COM|PACK[0-9]+\.FILE)(\.INFO)?)re"
                                R"re(|FILETOC\.XML|PACKS\.DONE|Versions\.blob|TEMPFILE[0-9]+)re");
    return std::regex_match(name, own);
}

// Every regular file below the folder, as sorted relative paths with "/".
std::set<std::string> FilesBelow(const fs::path& folder)
{
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file())
            names.insert(fs::relative(entry.path(), folder).generic_string());
    }
    return names;
}

// The MD5 text of each file, as md5sum gives it.
std::map<std::string, std::string> Md5Sums(const fs::path& folder, const std::vector<std::string>& names)
{
    std::map<std::string, std::string> sums;
    if (names.empty())
        return sums;
    std::vector<std::string> command{"md5sum", "-z", "--"};
    for (const std::string& name : names)
        command.push_back((folder / name).string());
    const auto run = Os::CurrentProcessStarter().RunCapturingOutput(command);
    if (!run || run->exitCode != 0)
        FailFixture("md5sum failed in " + folder.string());
    size_t begin = 0;
    for (const std::string& name : names) {
        const size_t end = run->output.find('\0', begin);
        if (end == std::string::npos || end - begin < md5Digits)
            FailFixture("md5sum gave no sum for " + name);
        sums[name] = run->output.substr(begin, md5Digits);
        begin = end + 1;
    }
    return sums;
}

FixtureServedFile ServedFileOf(const Json& item)
{
    return {item.at("name"), item.at("size"), item.at("md5"), item.at("path")};
}

FixtureFile FileOf(const Json& item)
{
    FixtureFile file{item.at("name"), item.at("size"), item.at("md5"), item.at("compressedSize"),
                     item.at("initial"), item.at("primary"), item.at("path"), {}};
    for (const Json& patch : item.at("patches"))
        file.patches.push_back({patch.at("from"), patch.at("prePatchMD5"), patch.at("size"), patch.at("md5"),
                                patch.at("path")});
    return file;
}

FixtureVersion VersionOf(const Json& item, const fs::path& root)
{
    FixtureVersion version;
    version.text = item.at("version");
    version.major = item.at("major");
    version.minor = item.at("minor");
    version.updateGuid = item.at("updateGuid");
    version.storageUrl = item.at("storageUrl");
    version.mountPath = item.at("mountPath");
    version.gameVersionDataJson = item.at("gameVersionData").dump();
    version.primaryExecutable = item.at("primaryExecutable");
    version.served = root / item.at("served").get<std::string>();
    version.installed = root / item.at("installed").get<std::string>();
    version.initialPacks = ServedFileOf(item.at("tables").at("INITIALPACKS.XML"));
    version.fileToc = ServedFileOf(item.at("tables").at("FILETOC.COM"));
    for (const Json& pack : item.at("packs"))
        version.packs.push_back(ServedFileOf(pack));
    for (const Json& file : item.at("files"))
        version.files.push_back(FileOf(file));
    return version;
}

} // namespace

const FixtureFile& FixtureVersion::File(std::string_view name) const
{
    for (const FixtureFile& file : files) {
        if (file.name == name)
            return file;
    }
    throw std::out_of_range("version " + text + " has no file " + std::string(name));
}

VersionFixture::VersionFixture(const StandinProcess& standin, std::string_view description,
                               std::string_view mountFolder)
    : standin_(standin), folder_("standin-versions")
{
    const fs::path descriptionPath = folder_.Path() / "description.json";
    std::ofstream(descriptionPath, std::ios::binary) << description;
    const fs::path output = folder_.Path() / "fixture";
    const std::string storageUrl = standin.BaseUrl() + "files/" + std::string(mountFolder) + "/";
    const auto run = Os::CurrentProcessStarter().RunCapturingOutput(
        {standinPython, "-B", std::string(standinPackageFolder) + "/standin/versionfixture.py", descriptionPath.string(),
         output.string(), "--storage-url", storageUrl});
    if (!run || run->exitCode != 0)
        FailFixture("the fixture builder refused the description (its reason is on standard error)");
    const Json manifest = Json::parse(ReadAll(output / "fixture.json"));
    gamePlatformJson_ = manifest.at("gamePlatform").dump();
    for (const Json& version : manifest.at("versions"))
        versions_.push_back(VersionOf(version, output));
    SetRate(0);
}

const FixtureVersion& VersionFixture::Version(std::string_view text) const
{
    for (const FixtureVersion& version : versions_) {
        if (version.text == text)
            return version;
    }
    throw std::out_of_range("the fixture has no version " + std::string(text));
}

std::string VersionFixture::AllowedVersionsJson(const std::vector<std::string>& versions) const
{
    Json list = Json::array();
    for (const std::string& text : versions)
        list.push_back(Json::parse(Version(text).gameVersionDataJson));
    return list.dump();
}

void VersionFixture::AnswerVersionRequests(const std::vector<std::string>& allowed) const
{
    const Json platform = Json::parse(gamePlatformJson_);
    const Json versions = Json::parse(AllowedVersionsJson(allowed));
    standin_.Post("webservice/answers",
                  Json{{"webObject", "GamePlatforms"}, {"method", "GetPlatform"}, {"always", {{"result", platform}}}}
                      .dump());
    for (const char* method : {"GetAllowedGameVersionsForBootStrapper", "GetAllowedGameVersions"}) {
        const Json answer{{"webObject", "GameVersions"}, {"method", method}, {"always", {{"result", versions}}}};
        standin_.Post("webservice/answers", answer.dump());
    }
}

void VersionFixture::QueueFaults(std::string_view path, std::string_view faults) const
{
    standin_.Post("files/faults", Json{{"path", path}, {"faults", Json::parse(faults)}}.dump());
}

void VersionFixture::SetRate(int32_t bytesPerSecond) const
{
    for (const FixtureVersion& version : versions_)
        Mount(version, bytesPerSecond);
}

void VersionFixture::Mount(const FixtureVersion& version, int32_t bytesPerSecond) const
{
    Json mount{{"path", version.mountPath}, {"folder", version.served.string()}};
    if (bytesPerSecond > 0)
        mount["rate"] = bytesPerSecond;
    standin_.Post("files/mount", mount.dump());
}

std::vector<std::string> VersionFixture::Differences(const fs::path& installFolder, std::string_view text) const
{
    const FixtureVersion& target = Version(text);
    if (!fs::is_directory(installFolder))
        return {"no install folder " + installFolder.string()};
    std::vector<std::string> differences;
    const std::set<std::string> expected = FilesBelow(target.installed);
    for (const std::string& name : expected) {
        if (!fs::is_regular_file(installFolder / name))
            differences.push_back("missing: " + name);
        else if (!SameContent(installFolder / name, target.installed / name, name.ends_with(infoSuffix)))
            differences.push_back("differs: " + name);
    }
    if (!target.primaryExecutable.empty()) {
        const fs::path primary = installFolder / DiskName(target.primaryExecutable);
        if (fs::exists(primary) && (fs::status(primary).permissions() & fs::perms::owner_exec) == fs::perms::none)
            differences.push_back("not executable: " + DiskName(target.primaryExecutable));
    }

    std::set<std::string> leftovers;
    for (const FixtureVersion& version : versions_) {
        for (const FixtureFile& file : version.files)
            leftovers.insert({DiskName(file.name), DiskName(file.name) + std::string(infoSuffix)});
    }
    std::vector<std::string> checked;
    for (const std::string& name : FilesBelow(installFolder)) {
        if (!expected.contains(name) && !leftovers.contains(name) && !IsInstallerFile(name))
            differences.push_back("unexpected: " + name);
        if (!name.ends_with(infoSuffix) || ReadAll(installFolder / name).empty())
            continue;
        const std::string file = name.substr(0, name.size() - infoSuffix.size());
        if (fs::is_regular_file(installFolder / file))
            checked.push_back(file);
        else
            differences.push_back("no file beside: " + name);
    }
    for (const auto& [file, sum] : Md5Sums(installFolder, checked)) {
        if (Lower(ReadAll(installFolder / (file + std::string(infoSuffix)))) != sum)
            differences.push_back("wrong .INFO: " + file + std::string(infoSuffix));
    }
    return differences;
}

} // namespace NexluminaBootStrapper::Standin
