#include "net/PlatformExtension.h"

namespace NexluminaBootStrapper {

std::unique_ptr<PlatformExtension> CreatePlatformExtensionObject()
{
    return nullptr;
}

} // namespace NexluminaBootStrapper
