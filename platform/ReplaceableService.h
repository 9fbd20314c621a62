#pragma once

#include <atomic>

namespace NexluminaBootStrapper::Os {

// Storage for a system implementation that is never destroyed: threads that outlive main's
// return, or that run while static objects are torn down, may still call it.
template <class T>
union NeverDestroyed {
    constexpr NeverDestroyed() : value() {}
    ~NeverDestroyed() {}
    T value;
};

// The implementation of a process-wide service that is in use: the system's own unless a test
// installed another.
template <class Service>
class InstalledService {
public:
    constexpr explicit InstalledService(Service& system) : system_(system), installed_(&system) {}

    Service& Get() const { return *installed_.load(); }
    // Null puts the system's own back.
    Service* Exchange(Service* service) { return installed_.exchange(service != nullptr ? service : &system_); }

private:
    Service& system_;
    std::atomic<Service*> installed_;
};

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

} // namespace NexluminaBootStrapper::Os
