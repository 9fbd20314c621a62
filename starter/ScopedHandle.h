#pragma once

#include <windows.h>

#include <utility>

namespace NexluminaBootStrapper {

// Owns one Windows handle and gives it back with Close when it goes.
template <typename Handle, auto Close>
class ScopedHandle {
public:
    explicit ScopedHandle(Handle owned = nullptr) : handle(owned) {}
    ScopedHandle(ScopedHandle&& other) noexcept : handle(std::exchange(other.handle, nullptr)) {}
    ScopedHandle& operator=(ScopedHandle&& other) noexcept {
        std::swap(handle, other.handle);
        return *this;
    }
    ~ScopedHandle() {
        if (handle) {
            Close(handle);
        }
    }

    Handle Get() const { return handle; }
    explicit operator bool() const { return handle != nullptr; }

private:
    Handle handle;
};

using KernelHandle = ScopedHandle<HANDLE, &CloseHandle>;
using FileSearchHandle = ScopedHandle<HANDLE, &FindClose>;
using LibraryHandle = ScopedHandle<HMODULE, &FreeLibrary>;
using RegistryKey = ScopedHandle<HKEY, &RegCloseKey>;

// A function of a loaded library, by name or by the number it is exported under.
template <typename Function>
Function* LookUpFunction(const LibraryHandle& library, const char* nameOrNumber) {
    return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(library.Get(), nameOrNumber)));
}

} // namespace NexluminaBootStrapper
