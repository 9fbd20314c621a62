#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {

// The process's standard error goes to a file while the object lives, or until Text is read.
class CapturedStderr {
public:
    CapturedStderr()
    {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int file = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        dup2(file, STDERR_FILENO);
        close(file);
    }
    CapturedStderr(const CapturedStderr&) = delete;
    CapturedStderr& operator=(const CapturedStderr&) = delete;
    ~CapturedStderr()
    {
        Restore();
        std::remove(path_.c_str());
    }

    // What was written, once standard error is back.
    std::string Text()
    {
        Restore();
        return SoFar();
    }
    // What was written by now, while standard error still goes to the file.
    std::string SoFar() const
    {
        std::ifstream file(path_);
        return {std::istreambuf_iterator<char>(file), {}};
    }

private:
    void Restore()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            dup2(saved_, STDERR_FILENO);
            close(saved_);
            saved_ = -1;
        }
    }

    std::string path_ = testing::TempDir() + "captured-stderr-" + std::to_string(getpid());
    int saved_ = -1;
};

} // namespace NexluminaBootStrapper::Engine
