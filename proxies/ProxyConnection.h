#pragma once

namespace NexluminaBootStrapper {

class WebMethodConnection;

// The connection of a proxy built from a pointer; none is refused with InvalidArgumentException
// "The connection parameter cannot be NULL".
WebMethodConnection* RequireConnection(WebMethodConnection* connection);
// A proxy's default constructor: a proxy without a connection cannot exist.
[[noreturn]] void RefuseMissingConnection();

} // namespace NexluminaBootStrapper
