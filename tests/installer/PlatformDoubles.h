#pragma once

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The platform layer's test doubles as the installer's tests use them: installed for a scope.

// Installs a manual clock for its lifetime.
class ManualTime {
public:
    explicit ManualTime(double startSeconds);
    ~ManualTime();
    ManualTime(const ManualTime&) = delete;
    ManualTime& operator=(const ManualTime&) = delete;

    void Advance(double seconds);

private:
    struct Installed;
    std::unique_ptr<Installed> installed_;
};

// Collects the debug output for its lifetime.
class CapturedLog {
public:
    CapturedLog();
    ~CapturedLog();
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    std::string Text() const;
    std::vector<std::string> Lines() const;
    bool Has(const std::string& line) const;

private:
    struct Installed;
    std::unique_ptr<Installed> installed_;
};

} // namespace NexluminaBootStrapper::Testing
