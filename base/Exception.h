#pragma once

#include "base/String.h"

#include <cstdint>

namespace NexluminaBootStrapper {

// Thrown by value, caught by reference; the message is the only payload.
class Exception {
public:
    Exception() : message_("") {}
    explicit Exception(const String& message) : message_(message) {}
    Exception(const Exception&) = default;
    Exception& operator=(const Exception&) = default;
    virtual ~Exception() = default;

    virtual String GetMessage() const { return message_; }

private:
    String message_;
};

class RunTimeException : public Exception {
public:
    explicit RunTimeException(const String& message) : Exception(message) {}
};

class InvalidArgumentException : public Exception {
public:
    explicit InvalidArgumentException(const String& message) : Exception(message) {}
};

class OutOfRangeException : public Exception {
public:
    OutOfRangeException() = default;
    explicit OutOfRangeException(const String& message) : Exception(message) {}
};

// A failed web-method call: the server's message with its error code and the URL called.
class MethodCallException : public Exception {
public:
    MethodCallException() = default;
    explicit MethodCallException(const String& message) : Exception(message) {}
    MethodCallException(int32_t errorCode, const String& message, const String& url)
        : Exception(message), errorCode_(errorCode), url_(url)
    {
    }

    String GetMessage() const override;
    int32_t GetErrorCode() const { return errorCode_; }
    const String& GetUrl() const { return url_; }

private:
    int32_t errorCode_ = 0;
    String url_;
};

} // namespace NexluminaBootStrapper
