#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// The result of one HTTP request as a client reports it.
struct WebClientResponse {
    static constexpr int32_t StatusOk = 200;
    // Every failure, whatever went wrong.
    static constexpr int32_t StatusFailed = 116;

    // Empties the texts and the body (keeping its storage) and zeroes the numbers and flags.
    void Reset();

    // Without the query text.
    String url;
    Array<uint8_t> body;
    String contentType;
    int32_t bytesReceived = 0;
    // 0 until the request has ended.
    int32_t status = 0;
    String statusText;
    // The response announced a zlib-compressed body.
    bool zlib = false;
    // The encryption mode the response announced; 0 for none.
    int32_t encryption = 0;
};

// The text of every failure.
inline constexpr char16_t FailedStatusText[] = u"File Download Failed";

} // namespace NexluminaBootStrapper
