#pragma once

#include "base/Array.h"
#include "base/Thread.h"

#include <poll.h>

#include <atomic>
#include <cstdint>
#include <vector>

namespace NexluminaBootStrapper {

class WebClientBSD;

// Receives, in turn, the replies of every download that goes straight into a file, from their
// headers on. One per
// process, started on first need; it ends only when the process exits. Between passes it waits
// on its clients' sockets, so downloads that wait for data cost no CPU.
class BSDReceivingThread final : public Thread {
public:
    // The thread's name as the system lists it (for debuggers and profilers).
    static constexpr char Name[] = "BSDReceiving";

    static BSDReceivingThread& Instance();

    void AddClient(WebClientBSD* client);
    // With wait, returns only after the thread has finished any pass that could still use the
    // client (or has ended), so the client may be deleted then.
    void RemoveClient(WebClientBSD* client, bool wait);

    void Run() override;
    bool IsFinished() override { return false; }

private:
    BSDReceivingThread();
    // Ends the thread before exit destroys the clock that its clients read.
    static void StopAtExit();

    // Takes the clients of this pass, in turn from the next index, and the sockets to wait on.
    void BeginPass();
    // Until a socket of the pass can be read, the list changes or, with clients, a short time has
    // passed.
    void Wait();
    // Receives for every client whose socket can be read and lets go of those that are over.
    void Serve();
    bool RemovalPending();
    // Ends a wait of the thread at once.
    void WakeUp();

    // Guarded by the thread's critical section.
    Array<WebClientBSD*> clients_;
    bool removalPending_ = false;
    uint32_t nextIndex_ = 0;
    std::atomic<bool> keepRunning_{true};
    // Set once Run has returned: no pass will clear removalPending_ any more.
    std::atomic<bool> stopped_{false};
    // An event descriptor that the thread waits on beside the sockets.
    const int wakeUp_;
    // The thread's own: the clients of the current pass and, at the same indexes, their sockets,
    // followed by the wake-up.
    std::vector<WebClientBSD*> pass_;
    std::vector<pollfd> waits_;
    // A client of the pass has bytes held above its socket, so the pass does not wait.
    bool buffered_ = false;
};

} // namespace NexluminaBootStrapper
