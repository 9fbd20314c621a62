#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// An IPv4 end point; both words in network byte order, the port in the low 16 bits.
struct SocketAddress {
    // A dotted IPv4 text, never a name: anything else gives the address 255.255.255.255.
    static SocketAddress Set(const String& host, uint16_t port);

    uint32_t port = 0;
    uint32_t address = 0;
};

} // namespace NexluminaBootStrapper
