#pragma once

#include "base/String.h"
#include "net/SocketAddress.h"

#include <atomic>
#include <cstdint>

namespace NexluminaBootStrapper {

// One name of the process-wide resolver cache. Clients poll the flags without a lock: once
// resolved reads true (acquire), address holds the name's IPv4 address (its port word is 0).
struct HostResolveEntry {
    String host;
    SocketAddress address;
    std::atomic<bool> resolved{false};
    // Three look-ups in a row failed; cleared when a client asks for the name again.
    std::atomic<bool> failed{false};
};

// The cache entry of the name (compared ignoring case), queued for the resolver thread when it is
// new. The entry lives as long as the process.
HostResolveEntry* ResolveHost(const String& host);
// 0 with the first IPv4 address in address->address, else the socket error code of the look-up
// (SocketErrorHostNotFound for a name without an IPv4 address). Holds the resolver lock throughout.
int32_t ResolveHostBlocking(const String& host, SocketAddress* address);
// Ends the resolver thread; a later new name starts another.
void StopHostResolveThread();

} // namespace NexluminaBootStrapper
