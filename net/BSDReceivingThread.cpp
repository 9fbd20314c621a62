#include "net/BSDReceivingThread.h"

#include "base/Clock.h"
#include "net/WebClientBSD.h"

#include <cstdlib>

namespace NexluminaBootStrapper {
namespace {

constexpr float idleSeconds = 0.01f;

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
        auto* created = new BSDReceivingThread;
        created->Start();
        std::atexit(StopAtExit);
        return created;
    }();
    return *thread;
}

void BSDReceivingThread::StopAtExit()
{
    BSDReceivingThread& thread = Instance();
    thread.keepRunning_.store(false);
    thread.WaitForExit();
    thread.stopped_.store(true);
}

void BSDReceivingThread::AddClient(WebClientBSD* client)
{
    client->registered_.store(true);
    const Held held(criticalSection_);
    clients_.Add(client);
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

WebClientBSD* BSDReceivingThread::BeginPass()
{
    const Held held(criticalSection_);
    removalPending_ = false;
    if (clients_.IsEmpty()) {
        return nullptr;
    }
    const uint32_t index = nextIndex_ % clients_.Count();
    nextIndex_ = index + 1;
    return clients_[index];
}

void BSDReceivingThread::Run()
{
    while (keepRunning_.load()) {
        WebClientBSD* client = BeginPass();
        if (client == nullptr) {
            SleepSeconds(idleSeconds);
            continue;
        }
        client->State_ReceivingData();
        if (client->GetState() != WebClientBSD::StateReceivingData) {
            RemoveClient(client, false);
        }
        SleepSeconds(0.0f);
    }
}

} // namespace NexluminaBootStrapper
