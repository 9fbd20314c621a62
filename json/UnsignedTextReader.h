#pragma once

#include <cstdint>
#include <string_view>

namespace NexluminaBootStrapper {

// Reads a number the way the C library's strtoul does where unsigned long has 32 bits: leading
// white space, an optional sign (a "-" negates modulo 2^32), and with base 0 a "0x" prefix for
// hexadecimal or a leading "0" for octal. Reading stops at the first unit that does not fit; no
// digits give 0 and a value above 4294967295 gives 4294967295. Base is 0 or 2 to 36.
uint32_t ReadUnsigned32(std::u16string_view text, int base);

} // namespace NexluminaBootStrapper
