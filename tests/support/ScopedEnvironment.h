#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace NexluminaBootStrapper::Testing {

// One environment variable set to a value, or removed, while this lives; then as it was.
class ScopedEnvironment {
public:
    ScopedEnvironment(const std::string& name, const std::optional<std::string>& value) : name_(name)
    {
        if (const char* old = std::getenv(name.c_str())) {
            old_ = old;
        }
        Set(value);
    }
    ~ScopedEnvironment() { Set(old_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    void Set(const std::optional<std::string>& value) const
    {
        if (value) {
            setenv(name_.c_str(), value->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }

    std::string name_;
    std::optional<std::string> old_;
};

} // namespace NexluminaBootStrapper::Testing
