#pragma once

#include "base/Array.h"
#include "base/Thread.h"

#include <atomic>
#include <cstdint>

namespace NexluminaBootStrapper {

class WebClientBSD;

// Receives, in turn, the bodies of every download that goes straight into a file. One per
// process, started on first need; it ends only when the process exits.
class BSDReceivingThread final : public Thread {
public:
    static BSDReceivingThread& Instance();

    void AddClient(WebClientBSD* client);
    // With wait, returns only after the thread has finished any pass that could still use the
    // client (or has ended), so the client may be deleted then.
    void RemoveClient(WebClientBSD* client, bool wait);

    void Run() override;
    bool IsFinished() override { return false; }

private:
    BSDReceivingThread() = default;
    // Ends the thread before exit destroys the clock it sleeps on.
    static void StopAtExit();

    // The client to serve in this pass, taken in turn; null when there is none.
    WebClientBSD* BeginPass();
    bool RemovalPending();

    // Guarded by the thread's critical section.
    Array<WebClientBSD*> clients_;
    bool removalPending_ = false;
    uint32_t nextIndex_ = 0;
    std::atomic<bool> keepRunning_{true};
    // Set once Run has returned: no pass will clear removalPending_ any more.
    std::atomic<bool> stopped_{false};
};

} // namespace NexluminaBootStrapper
