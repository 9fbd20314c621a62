#pragma once

#include "base/Array.h"
#include "base/Exception.h"
#include "base/String.h"

namespace NexluminaBootStrapper {

class RequestHeaderList;
class Uuid;
class WebMethodConnection;

namespace Os {
class HeldSecret;
}

// The texts of one web-method call that no report of its failure may show: its secret parameters
// (passwords, tokens), the connection's authentication token and its events listener id. A server
// or a proxy in between may quote a request back in its error text, and that text reaches the
// caller and the log.
class SecretTexts {
public:
    static constexpr char16_t Hidden[] = u"********";

    // An empty text hides nothing and is left out.
    void Add(const String& text);
    // The value of the connection's "authToken" pair, when it has one.
    void AddAuthToken(const RequestHeaderList& requestParams);
    // A listener id in its text form and its digits alone (as its JSON object shows them); the
    // empty id hides nothing.
    void AddListenerId(const Uuid& id);
    // What any call of the connection may carry: its token and its listener id.
    void AddConnectionSecrets(const WebMethodConnection& connection);
    void AddAll(const SecretTexts& other);

    // The text with every secret shown as Hidden, in every form that Os::SecretValues knows: in any
    // letter case, as it stands, percent-encoded or JSON-escaped.
    String Hide(const String& text) const;
    MethodCallException Hide(const MethodCallException& error) const;
    // The secrets held by `held` in place of what it held, so that no line of the process's output
    // shows them.
    void HoldIn(Os::HeldSecret& held) const;

private:
    Array<String> texts_;
};

} // namespace NexluminaBootStrapper
