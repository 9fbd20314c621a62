#pragma once

namespace NexluminaBootStrapper {

// printf-style line to the debug output, followed by "\r\n": its first 4095 bytes at most, with the
// secrets that the process holds hidden before it is cut, and cut where it splits none of them and
// no character.
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace NexluminaBootStrapper
