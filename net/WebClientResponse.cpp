#include "net/WebClientResponse.h"

namespace NexluminaBootStrapper {

void WebClientResponse::Reset()
{
    url = String();
    body.Clear();
    contentType = String();
    bytesReceived = 0;
    status = 0;
    statusText = String();
    zlib = false;
    encryption = 0;
}

} // namespace NexluminaBootStrapper
