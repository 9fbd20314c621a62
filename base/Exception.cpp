/*
 * Builds the message of a failed web call from its error code, its URL and the server's own text.
 */
#include "base/Exception.h"

#include "base/TextConversion.h"

namespace NexluminaBootStrapper {

String MethodCallException::GetMessage() const
{
    return String(u"Failed calling web method with error code: ") + IntToString(errorCode_) + u" from URL: " + url_
        + u", The server said: " + Exception::GetMessage() + u".";
}

} // namespace NexluminaBootStrapper
