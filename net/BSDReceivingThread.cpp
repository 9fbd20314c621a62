#include "net/BSDReceivingThread.h"

#include "base/Clock.h"
#include "net/WebClientBSD.h"

#include <openssl/ssl.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdlib>

namespace NexluminaBootStrapper {
namespace {

// The longest wait between passes while there are clients.
constexpr int waitMilliseconds = 50;

// Holds a critical section for the life of the scope.
class Held {
public:
    explicit Held(CriticalSection& lock) : lock_(lock) { lock_.Lock(); }
    ~Held() { lock_.Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

private:
    CriticalSection& lock_;
};

} // namespace

BSDReceivingThread& BSDReceivingThread::Instance()
{
    // Never freed: download threads may reach it until the process ends.
    static BSDReceivingThread* const thread = [] {
        // TLS reads run here too. TLS is set up first, so that its exit handler runs after the one
        // that ends this thread, and the thread's TLS state is freed while TLS is still there.
        OPENSSL_init_ssl(0, nullptr);
        auto* created = new BSDReceivingThread;
        created->Start();
        std::atexit(StopAtExit);
        return created;
    }();
    return *thread;
}

BSDReceivingThread::BSDReceivingThread() : wakeUp_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
}

void BSDReceivingThread::StopAtExit()
{
    BSDReceivingThread& thread = Instance();
    thread.keepRunning_.store(false);
    thread.WakeUp();
    thread.WaitForExit();
    thread.stopped_.store(true);
}

void BSDReceivingThread::AddClient(WebClientBSD* client)
{
    client->registered_.store(true);
    {
        const Held held(criticalSection_);
        clients_.Add(client);
    }
    WakeUp();
}

void BSDReceivingThread::RemoveClient(WebClientBSD* client, bool wait)
{
    {
        const Held held(criticalSection_);
        const uint32_t index = clients_.IndexOf(client, 0);
        if (index != Array<WebClientBSD*>::npos) {
            clients_.RemoveAt(index);
        }
        removalPending_ = true;
    }
    if (wait) {
        WakeUp();
    }
    while (wait && RemovalPending() && !stopped_.load()) {
        SleepSeconds(0.0f);
    }
    client->registered_.store(false);
}

bool BSDReceivingThread::RemovalPending()
{
    const Held held(criticalSection_);
    return removalPending_;
}

void BSDReceivingThread::WakeUp()
{
    const uint64_t one = 1;
    // A failed write leaves the thread to its next time-out.
    static_cast<void>(::write(wakeUp_, &one, sizeof one));
}

void BSDReceivingThread::BeginPass()
{
    pass_.clear();
    waits_.clear();
    const Held held(criticalSection_);
    removalPending_ = false;
    const uint32_t count = clients_.Count();
    buffered_ = false;
    for (uint32_t i = 0; i < count; ++i) {
        WebClientBSD* client = clients_[(nextIndex_ + i) % count];
        pass_.push_back(client);
        waits_.push_back({client->socket_->Descriptor(), POLLIN, 0});
        buffered_ = buffered_ || client->socket_->HasBufferedData();
    }
    nextIndex_ = count == 0 ? 0 : (nextIndex_ % count) + 1;
    waits_.push_back({wakeUp_, POLLIN, 0});
}

void BSDReceivingThread::Wait()
{
    // Bytes held above a socket are there already: the wait only looks at the others. Without a
    // client only a new one or the end brings work, and both wake the thread up: an idle program
    // does not wake it twenty times a second.
    const int timeout = buffered_ ? 0 : pass_.empty() && wakeUp_ >= 0 ? -1 : waitMilliseconds;
    if (::poll(waits_.data(), waits_.size(), timeout) > 0 && waits_.back().revents != 0) {
        uint64_t count = 0;
        static_cast<void>(::read(wakeUp_, &count, sizeof count));
    }
}

void BSDReceivingThread::Serve()
{
    for (std::size_t i = 0; i < pass_.size(); ++i) {
        WebClientBSD* client = pass_[i];
        // A request ended by its owner is let go of whether or not its socket has news.
        if (waits_[i].revents == 0 && !client->socket_->HasBufferedData() && client->IsReceiving()) {
            continue;
        }
        client->ReceiveInTurn();
        if (!client->IsReceiving()) {
            RemoveClient(client, false);
        }
    }
}

void BSDReceivingThread::Run()
{
    ::pthread_setname_np(::pthread_self(), Name);
    while (keepRunning_.load()) {
        BeginPass();
        Wait();
        // A client removed during the wait may be gone: the next pass takes the list again.
        if (!RemovalPending()) {
            Serve();
        }
    }
}

} // namespace NexluminaBootStrapper
