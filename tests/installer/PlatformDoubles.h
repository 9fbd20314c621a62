#pragma once

#include <memory>
#include <string>
#include <vector>

namespace NexluminaBootStrapper::Testing {

// The platform layer's test doubles as the installer's tests use them: installed for a scope.

// Installs a manual clock for its lifetime.
class ManualTime {
public:
    // While it lives, only Advance moves the time: every thread's sleeps sleep on the system's
    // clock instead of moving it on, and its yields only yield, so that threads that poll between
    // short pauses never push it on, however fast or slowly the machine runs them.
    class OnlyAdvanceMovesIt {
    public:
        explicit OnlyAdvanceMovesIt(ManualTime& time);
        ~OnlyAdvanceMovesIt();
        OnlyAdvanceMovesIt(const OnlyAdvanceMovesIt&) = delete;
        OnlyAdvanceMovesIt& operator=(const OnlyAdvanceMovesIt&) = delete;

    private:
        ManualTime& time_;
    };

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
