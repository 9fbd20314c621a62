#pragma once

#include <memory>

namespace NexluminaBootStrapper {

// An optional extension of the platform connection. This system has none.
class PlatformExtension {
public:
    virtual ~PlatformExtension() = default;
};

// Always null: there is no extension to make, and the connection keeps none.
std::unique_ptr<PlatformExtension> CreatePlatformExtensionObject();

} // namespace NexluminaBootStrapper
