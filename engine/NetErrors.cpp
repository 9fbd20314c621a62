/*
 * Maps an error name to its negative number by comparing it with a fixed table, after dropping a
 * leading "net::" if there is one; a name outside the table gives the general failure.
 */
#include "engine/NetErrors.h"

#include <utility>

namespace NexluminaBootStrapper::Engine {
namespace {

// Searched from first to last, so the entries need no sorting; names stand without "net::" and
// must match exactly, case included.
constexpr std::pair<std::string_view, int32_t> kErrors[] = {
    {"ERR_IO_PENDING", -1},
    {"ERR_FAILED", -2},
    {"ERR_ABORTED", -3},
    {"ERR_INVALID_ARGUMENT", -4},
    {"ERR_FILE_NOT_FOUND", -6},
    {"ERR_TIMED_OUT", -7},
    {"ERR_FILE_TOO_BIG", -8},
    {"ERR_ACCESS_DENIED", -10},
    {"ERR_BLOCKED_BY_CLIENT", -20},
    {"ERR_BLOCKED_BY_RESPONSE", -27},
    {"ERR_CONNECTION_CLOSED", -100},
    {"ERR_CONNECTION_RESET", -101},
    {"ERR_CONNECTION_REFUSED", -102},
    {"ERR_CONNECTION_ABORTED", -103},
    {"ERR_CONNECTION_FAILED", -104},
    {"ERR_NAME_NOT_RESOLVED", -105},
    {"ERR_INTERNET_DISCONNECTED", -106},
    {"ERR_ADDRESS_INVALID", -108},
    {"ERR_ADDRESS_UNREACHABLE", -109},
    {"ERR_CONNECTION_TIMED_OUT", -118},
    {"ERR_NAME_RESOLUTION_FAILED", -137},
    {"ERR_INVALID_URL", -300},
    {"ERR_DISALLOWED_URL_SCHEME", -301},
    {"ERR_UNKNOWN_URL_SCHEME", -302},
    {"ERR_TOO_MANY_REDIRECTS", -310},
    {"ERR_EMPTY_RESPONSE", -324},
    {"ERR_INVALID_RESPONSE", -320},
    {"ERR_HTTP_RESPONSE_CODE_FAILURE", -379},
};

} // namespace

int32_t NetErrorCode(std::string_view errorText)
{
    // "net::ERR_TIMED_OUT" loses five characters and finds -7, as plain "ERR_TIMED_OUT" does.
    if (errorText.starts_with("net::")) {
        errorText.remove_prefix(5);
    }
    for (const auto& [name, code] : kErrors) {
        if (name == errorText) {
            return code;
        }
    }
    return -2;
}

} // namespace NexluminaBootStrapper::Engine
