#pragma once

#include <type_traits>

namespace NexluminaBootStrapper {

// The containers move their elements as raw bytes (realloc, memmove). A type that holds no
// pointer into itself opts in by specialising this; trivially copyable types qualify already.
template <class T>
inline constexpr bool IsRelocatable = std::is_trivially_copyable_v<T>;

template <class T>
concept Relocatable = IsRelocatable<T>;

} // namespace NexluminaBootStrapper
