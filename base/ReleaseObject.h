#pragma once

#include <type_traits>

namespace NexluminaBootStrapper {

// Deletes the object through its virtual destructor; null is allowed.
template <class T>
    requires std::has_virtual_destructor_v<T>
void ReleaseObject(T* object)
{
    delete object;
}

} // namespace NexluminaBootStrapper
