#include "platform/StandardError.h"

#include "platform/HeldSecrets.h"

#include <cerrno>
#include <string>
#include <unistd.h>

namespace NexluminaBootStrapper::Os {

void WriteStandardError(std::string_view text)
{
    const std::string shown = HideHeldSecrets(text);
    std::string_view rest = shown;
    while (!rest.empty()) {
        const ssize_t written = ::write(STDERR_FILENO, rest.data(), rest.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        rest.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace NexluminaBootStrapper::Os
