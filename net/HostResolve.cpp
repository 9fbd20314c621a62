#include "net/HostResolve.h"

#include "base/Array.h"
#include "base/Clock.h"
#include "base/CriticalSectionLock.h"
#include "base/Mutex.h"
#include "base/TextConversion.h"
#include "net/BaseSocket.h"
#include "net/HostResolveThread.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>

namespace NexluminaBootStrapper {
namespace {

constexpr int lookupAttempts = 3;
constexpr float passPauseSeconds = 0.01f;
constexpr int32_t socketErrorTryAgain = 11002;
constexpr int32_t socketErrorNoRecovery = 11003;

// Created once, whichever thread comes first, and never destroyed: the resolver thread may still
// use them while the process exits.
Mutex& ResolverLock()
{
    static Mutex* const lock = new Mutex;
    return *lock;
}

Array<HostResolveEntry*>& Cache()
{
    static Array<HostResolveEntry*>* const cache = new Array<HostResolveEntry*>;
    return *cache;
}

// Guarded by the resolver lock.
HostResolveThread* resolverThread = nullptr;

int32_t LookupError(int result)
{
    switch (result) {
    case EAI_NONAME:
    case EAI_NODATA:
    case EAI_ADDRFAMILY:
        return SocketErrorHostNotFound;
    case EAI_AGAIN:
        return socketErrorTryAgain;
    case EAI_SYSTEM:
        return errno != 0 ? errno : socketErrorNoRecovery;
    default:
        return socketErrorNoRecovery;
    }
}

HostResolveEntry* NextWaitingEntry()
{
    const CriticalSectionLock guard(ResolverLock());
    for (HostResolveEntry* entry : Cache()) {
        if (!entry->resolved.load(std::memory_order_acquire) && !entry->failed.load()) {
            return entry;
        }
    }
    return nullptr;
}

// A stop between attempts leaves the entry waiting, for the next thread to try afresh.
void Resolve(HostResolveEntry& entry, const std::atomic<bool>& keepRunning)
{
    for (int attempt = 0; attempt < lookupAttempts; ++attempt) {
        if (attempt > 0 && !keepRunning.load()) {
            return;
        }
        if (ResolveHostBlocking(entry.host, &entry.address) == 0) {
            entry.resolved.store(true, std::memory_order_release);
            return;
        }
    }
    entry.failed.store(true);
}

} // namespace

HostResolveEntry* ResolveHost(const String& host)
{
    const CriticalSectionLock guard(ResolverLock());
    for (HostResolveEntry* entry : Cache()) {
        if (entry->host == host) {
            entry->failed.store(false);
            return entry;
        }
    }
    auto* entry = new HostResolveEntry;
    entry->host = host;
    Cache().Add(entry);
    if (resolverThread == nullptr) {
        // Runs until the process ends: exit does not wait for a look-up in progress, and
        // everything the thread touches outlives exit.
        resolverThread = new HostResolveThread;
        resolverThread->Start();
    }
    return entry;
}

int32_t ResolveHostBlocking(const String& host, SocketAddress* address)
{
    const CriticalSectionLock guard(ResolverLock());
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const int result = ::getaddrinfo(WideToAnsi(host.CStr()).Get(), nullptr, &hints, &found);
    if (result != 0) {
        return LookupError(result);
    }
    int32_t error = SocketErrorHostNotFound;
    if (found->ai_family == AF_INET) {
        address->address = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
        error = 0;
    }
    ::freeaddrinfo(found);
    return error;
}

void StopHostResolveThread()
{
    HostResolveThread* thread = nullptr;
    {
        const CriticalSectionLock guard(ResolverLock());
        thread = resolverThread;
        resolverThread = nullptr;
    }
    if (thread == nullptr) {
        return;
    }
    thread->RequestStop();
    while (!thread->IsFinished()) {
        SleepSeconds(passPauseSeconds);
    }
    thread->WaitForExit();
    delete thread;
}

void HostResolveThread::Run()
{
    while (keepRunning_.load()) {
        if (HostResolveEntry* entry = NextWaitingEntry()) {
            Resolve(*entry, keepRunning_);
        }
        SleepSeconds(passPauseSeconds);
    }
    finished_.store(true);
}

} // namespace NexluminaBootStrapper
