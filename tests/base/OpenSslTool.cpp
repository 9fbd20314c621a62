#include "tests/base/OpenSslTool.h"

#include "platform/ProcessStarter.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

using NexluminaBootStrapper::Os::CurrentProcessStarter;

void OpenSslTool::Write(const std::string& name, const std::vector<uint8_t>& bytes) const
{
    std::ofstream file(Path(name), std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> OpenSslTool::Read(const std::string& name) const
{
    std::ifstream file(Path(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

std::string OpenSslTool::Run(const std::vector<std::string>& arguments) const
{
    std::vector<std::string> command{"openssl"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto run = CurrentProcessStarter().RunCapturingOutput(command);
    if (!run || run->exitCode != 0) {
        // openssl's own complaint is on the test's standard error.
        throw std::runtime_error("openssl " + arguments.front() + " failed");
    }
    return run->output;
}
