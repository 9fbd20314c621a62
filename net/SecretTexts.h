#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/String.h"

namespace NexluminaBootStrapper {

class RequestHeaderList;

// The texts of one web-method call that no report of its failure may show: its secret parameters
// (passwords, tokens) and the connection's authentication token. A server or a proxy in between
// may quote a request back in its error text, and that text reaches the caller and the log.
class SecretTexts {
public:
    static constexpr char16_t Hidden[] = u"********";

    // An empty text hides nothing and is left out.
    void Add(const String& text);
    // The value of the connection's "authToken" pair, when it has one.
    void AddAuthToken(const RequestHeaderList& requestParams);
    void AddAll(const SecretTexts& other);

    // The text with every secret, in any letter case, as it stands or JSON-escaped, shown as Hidden.
    String Hide(const String& text) const;
    MethodCallException Hide(const MethodCallException& error) const;

private:
    Array<String> texts_;
};

} // namespace NexluminaBootStrapper
