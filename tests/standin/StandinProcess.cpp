#include "tests/standin/StandinProcess.h"

#include "tests/standin/LoopbackHttp.h"
#include "tests/support/HangLimit.h"
#include "tests/standin/StandinPackage.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <chrono>
#include <stdexcept>

namespace NexluminaBootStrapper::Standin {
namespace {

[[noreturn]] void FailStandin(const std::string& what)
{
    throw std::runtime_error("StandinProcess: " + what);
}

uint16_t ParsePort(const std::string& line)
{
    constexpr std::string_view key = "\"port\":";
    const size_t at = line.find(key);
    if (at == std::string::npos)
        FailStandin("the start line has no port: " + line);
    size_t begin = at + key.size();
    while (begin < line.size() && line[begin] == ' ')
        ++begin;
    unsigned port = 0;
    const auto [end, error] = std::from_chars(line.data() + begin, line.data() + line.size(), port);
    if (error != std::errc() || port == 0 || port > 65535)
        FailStandin("the start line has no valid port: " + line);
    return static_cast<uint16_t>(port);
}

std::vector<std::string> CommandLine(const std::vector<std::string>& arguments)
{
    std::vector<std::string> line{standinPython, "-B", "-m", "standin", "--watch-stdin"};
    line.insert(line.end(), arguments.begin(), arguments.end());
    return line;
}

} // namespace

StandinProcess::StandinProcess() : StandinProcess(std::vector<std::string>{}) {}

StandinProcess::StandinProcess(const std::vector<std::string>& arguments)
    : process_(CommandLine(arguments), {std::string("PYTHONPATH=") + standinPackageFolder},
               Testing::hangLimit),
      port_(ParsePort(process_.StartLine()))
{
}

std::vector<uint16_t> StandinProcess::TlsPorts() const
{
    const nlohmann::json line = nlohmann::json::parse(process_.StartLine(), nullptr, false);
    if (!line.is_object() || !line.contains("tlsPorts"))
        return {};
    return line["tlsPorts"].get<std::vector<uint16_t>>();
}

std::string StandinProcess::BaseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

std::string StandinProcess::Control(std::string_view method, std::string_view controlPath,
                                    std::string_view body) const
{
    const std::string target = "/_standin/" + std::string(controlPath);
    const LoopbackHttpReply reply = LoopbackHttpExchange(port_, method, target, body, Testing::hangLimit);
    if (reply.status != 200)
        FailStandin(std::string(method) + " " + target + " gave " + std::to_string(reply.status) + ": " + reply.body);
    return reply.body;
}

void StandinProcess::HoldDeliveries(std::string_view path, const Testing::PeerHold& hold, int32_t bytesBefore) const
{
    Post("files/faults", nlohmann::json{{"path", path},
                                        {"always", {{"holdAfter", bytesBefore}, {"hold", hold.Folder().string()}}}}
                             .dump());
}

std::string StandinProcess::Get(std::string_view controlPath) const
{
    return Control("GET", controlPath, {});
}

std::string StandinProcess::Post(std::string_view controlPath, std::string_view json) const
{
    return Control("POST", controlPath, json);
}

int StandinProcess::RequestCount() const
{
    const std::string text = Get("requests/count");
    int count = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), count).ec != std::errc())
        FailStandin("requests/count gave " + text);
    return count;
}

std::string StandinProcess::RequestField(int index, std::string_view field) const
{
    return Get("requests/" + std::to_string(index) + "/" + std::string(field));
}

} // namespace NexluminaBootStrapper::Standin
