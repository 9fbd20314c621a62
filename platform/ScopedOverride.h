#pragma once

namespace NexluminaBootStrapper::Platform {

// Replaces one process-wide service for the life of the scope (tests install their doubles with
// it). Exchange installs its argument, null meaning the system implementation, and returns what
// was installed before.
template <class Service, Service* (*Exchange)(Service*)>
class ScopedOverride {
public:
    explicit ScopedOverride(Service& replacement) : previous_(Exchange(&replacement)) {}
    ~ScopedOverride() { Exchange(previous_); }
    ScopedOverride(const ScopedOverride&) = delete;
    ScopedOverride& operator=(const ScopedOverride&) = delete;

private:
    Service* previous_;
};

} // namespace NexluminaBootStrapper::Platform
