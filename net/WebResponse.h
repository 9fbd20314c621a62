#pragma once

#include "base/Exception.h"
#include "base/String.h"
#include "json/JsonObject.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class JsonMember;
struct WebClientResponse;

// The reply of one web-method call as the system reads it: the members of the reply's JSON
// object, or of a failure ("type" "Error", "errorCode", "message", "url").
class WebResponse {
public:
    static constexpr int32_t TransportErrorCode = 116;
    // A failure message quotes at most this many bytes of the reply's body.
    static constexpr uint32_t QuotedBodyBytes = 256;

    WebResponse() = default;
    WebResponse(const WebResponse&) = delete;
    WebResponse& operator=(const WebResponse&) = delete;

    // The JSON reply of a 200 answer (whose flag bytes are already undone), else a failure.
    static std::unique_ptr<WebResponse> FromClient(const WebClientResponse& result);
    // The JSON reply of the text, parsed in place: what it leaves of the text is no JSON.
    static std::unique_ptr<WebResponse> FromText(Array<uint8_t>& text, const String& url);
    // A failure with error code 0: a reply the system cannot read.
    static std::unique_ptr<WebResponse> Unreadable(const String& message, const String& url);

    // A failed transfer, a reply that is not JSON, or one whose "type" is "Error".
    bool IsError() const { return isError_; }
    const JsonObject& GetBody() const { return body_; }

    // The first member of that name, ignoring case, or null.
    JsonMember* FindMember(const String& name) const;
    int32_t GetInt(const String& name) const;
    String GetString(const String& name) const;
    void AddString(const String& name, const String& value);
    void AddInt(const String& name, int32_t value);
    void SetError(int32_t errorCode, const String& message, const String& url);

private:
    // The NUL-terminated text is parsed in place.
    static std::unique_ptr<WebResponse> FromBytes(char* text, const String& url);
    static std::unique_ptr<WebResponse> FromHttpError(const WebClientResponse& result);

    bool isError_ = false;
    JsonObject body_;
};

// True when the reply is a failure, with the exception filled: a server "Error" object (code 0,
// its "Message", its "Name" in the URL field), else a failure reply's own code, message and URL.
bool ReadWebMethodReply(const WebResponse& reply, MethodCallException& exception);

// A failure reply's "errorCode", "message" and "url".
MethodCallException FailureOf(const WebResponse& reply);

} // namespace NexluminaBootStrapper
