#pragma once

namespace NexluminaBootStrapper::Os {

// Whether this process may make a user namespace, which a browser's sandbox needs (a kernel or
// policy may forbid them to unprivileged users). Tried in a child that ends at once.
bool CanMakeUserNamespace();

} // namespace NexluminaBootStrapper::Os
