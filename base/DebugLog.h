#pragma once

namespace NexluminaBootStrapper {

// printf-style line to the debug output; cut at 4095 bytes, followed by "\r\n".
void DebugLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace NexluminaBootStrapper
