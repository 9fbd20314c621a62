#include "net/SocketAddress.h"

#include "base/TextConversion.h"

#include <arpa/inet.h>

namespace NexluminaBootStrapper {

SocketAddress SocketAddress::Set(const String& host, uint16_t port)
{
    SocketAddress result;
    result.address = ::inet_addr(WideToAnsi(host.CStr()).Get());
    result.port = htons(port);
    return result;
}

} // namespace NexluminaBootStrapper
