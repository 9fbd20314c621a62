#include "platform/CrashHandler.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>

#include <execinfo.h>
#include <fcntl.h>
#include <ucontext.h>
#include <unistd.h>

namespace NexluminaBootStrapper::Os {
namespace {

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS};
constexpr int backtraceDepth = 64;

// Set before the handler is installed and only read inside it.
std::array<char, 4096> dumpPath{};
std::atomic<bool> dumpStarted{false};
// A stack overflow leaves no room on the thread's own stack for the handler.
alignas(16) std::array<char, 256 * 1024> alternateStack;

const char* SignalName(int signal)
{
    switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "?";
    }
}

// Text output with nothing but write(2): the C library's formatting and buffered streams are not
// safe inside a signal handler.
class DumpWriter {
public:
    explicit DumpWriter(int fd) : fd_(fd) {}

    DumpWriter& Text(const char* text)
    {
        Write(text, std::strlen(text));
        return *this;
    }

    DumpWriter& Decimal(long value)
    {
        char digits[24];
        std::size_t at = sizeof digits;
        const auto bits = static_cast<unsigned long>(value);
        unsigned long magnitude = value < 0 ? 0UL - bits : bits;
        do {
            digits[--at] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) {
            digits[--at] = '-';
        }
        Write(digits + at, sizeof digits - at);
        return *this;
    }

    DumpWriter& Hex(uintptr_t value)
    {
        char digits[2 + 2 * sizeof value];
        std::size_t at = sizeof digits;
        do {
            digits[--at] = "0123456789abcdef"[value % 16];
            value /= 16;
        } while (value != 0);
        digits[--at] = 'x';
        digits[--at] = '0';
        Write(digits + at, sizeof digits - at);
        return *this;
    }

    void CopyFile(const char* path)
    {
        const int source = ::open(path, O_RDONLY | O_CLOEXEC);
        if (source < 0) {
            return;
        }
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::read(source, buffer, sizeof buffer);
            if (n > 0) {
                Write(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                break;
            }
        }
        ::close(source);
    }

private:
    void Write(const char* data, std::size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(fd_, data, size);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return;
            }
            data += n;
            size -= static_cast<std::size_t>(n);
        }
    }

    int fd_;
};

void WriteDump(int signal, const siginfo_t& info, const ucontext_t& context)
{
    // Created anew: never through a file or link that was there before.
    ::unlink(dumpPath.data());
    const int fd = ::open(dumpPath.data(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return;
    }
    DumpWriter out(fd);
    out.Text("Crash dump\nsignal ").Decimal(signal).Text(" (").Text(SignalName(signal)).Text(") code ");
    out.Decimal(info.si_code).Text("\n");
    if (info.si_code > 0) {
        // Raised by the kernel for this thread's own instruction.
        out.Text("fault address ").Hex(reinterpret_cast<uintptr_t>(info.si_addr)).Text("\n");
    } else {
        out.Text("sent by process ").Decimal(info.si_pid).Text("\n");
    }
    out.Text("process ").Decimal(::getpid()).Text(" thread ").Decimal(::gettid()).Text("\n");
    const greg_t* registers = context.uc_mcontext.gregs;
    out.Text("pc ").Hex(static_cast<uintptr_t>(registers[REG_RIP]));
    out.Text(" sp ").Hex(static_cast<uintptr_t>(registers[REG_RSP]));
    out.Text(" bp ").Hex(static_cast<uintptr_t>(registers[REG_RBP])).Text("\n");
    out.Text("backtrace:\n");
    void* frames[backtraceDepth];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, backtraceDepth), fd);
    out.Text("memory map:\n");
    out.CopyFile("/proc/self/maps");
    out.Text("end of dump\n");
    ::close(fd);
}

void OnFatalSignal(int signal, siginfo_t* info, void* context)
{
    if (dumpStarted.exchange(true)) {
        // Another thread writes the dump and then ends the process.
        for (;;) {
            ::pause();
        }
    }
    WriteDump(signal, *info, *static_cast<const ucontext_t*>(context));
    // The default action ends the process: the raised signal is delivered as soon as this handler
    // returns and unblocks it, before a faulting instruction could be tried again.
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    sigemptyset(&defaultAction.sa_mask);
    ::sigaction(signal, &defaultAction, nullptr);
    ::raise(signal);
}

} // namespace

bool InstallCrashHandler(const std::string& path)
{
    if (path.empty() || path.size() >= dumpPath.size()) {
        return false;
    }
    // backtrace loads its unwinder on first use, which is not safe inside a signal handler.
    void* frame = nullptr;
    ::backtrace(&frame, 1);
    path.copy(dumpPath.data(), path.size());
    dumpPath[path.size()] = '\0';

    stack_t stack{};
    stack.ss_sp = alternateStack.data();
    stack.ss_size = alternateStack.size();
    if (::sigaltstack(&stack, nullptr) != 0) {
        return false;
    }
    struct sigaction action {};
    action.sa_sigaction = OnFatalSignal;
    // Every fatal signal stays blocked while the dump is written, so a fault in the writing ends
    // the process at once instead of starting another dump.
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals) {
        sigaddset(&action.sa_mask, signal);
    }
    for (const int signal : fatalSignals) {
        if (::sigaction(signal, &action, nullptr) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace NexluminaBootStrapper::Os
