#pragma once

#include <cstdint>
#include <string_view>

namespace NexluminaBootStrapper::Engine {

// Chromium's network error number of a protocol error text such as "net::ERR_NAME_NOT_RESOLVED";
// -2 (failed) for a text it does not know.
int32_t NetErrorCode(std::string_view errorText);

constexpr int32_t kNetErrorFailed = -2;
constexpr int32_t kNetErrorAborted = -3;
constexpr int32_t kNetErrorInvalidUrl = -300;

} // namespace NexluminaBootStrapper::Engine
