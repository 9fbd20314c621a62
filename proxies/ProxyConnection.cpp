#include "proxies/ProxyConnection.h"

#include "base/Exception.h"
#include "base/String.h"

namespace NexluminaBootStrapper {

WebMethodConnection* RequireConnection(WebMethodConnection* connection)
{
    if (connection == nullptr) {
        RefuseMissingConnection();
    }
    return connection;
}

void RefuseMissingConnection()
{
    throw InvalidArgumentException(String(u"The connection parameter cannot be NULL"));
}

} // namespace NexluminaBootStrapper
