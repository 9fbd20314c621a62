#pragma once

#include "net/WebClientFactory.h"

namespace NexluminaBootStrapper {

class WebClientFactoryCURL : public WebClientFactory {
public:
    WebClient* Create() override;
};

} // namespace NexluminaBootStrapper
