#include "net/WebClientFactoryCURL.h"

#include "net/WebClientCURL.h"

namespace NexluminaBootStrapper {

WebClient* WebClientFactoryCURL::Create()
{
    return new WebClientCURL();
}

} // namespace NexluminaBootStrapper
