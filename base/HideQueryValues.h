#pragma once

#include "platform/MaskedText.h"

#include <string>
#include <string_view>

namespace NexluminaBootStrapper {

// The text as a log line may show it: in every address in it ("scheme://...", also written with
// escaped slashes as JSON text shows it, "scheme:\/\/..."), each value of its query, and each part
// of the query without a name, reads "********"; so do the parameters of its fragment, when the
// fragment holds any ("#access_token=..."), the query of a hash route ("#/login?authToken=...") and
// the password of its user part ("user:********@host"). The names, the rest of the address and the
// text around it stay. A query that a blank or a quote interrupts goes on after it when a named
// part ("&name=") follows before the line or the next address begins, as in a decoded address. A
// page's address may carry the sign-in token, and the browser and the page's own messages quote
// whole addresses. The cost is linear in the text's length, whatever the text.
std::string HideQueryValues(std::string_view text);
// The same with what it masks; of a text's start, its settled part shows nothing that the rest of
// the text could make part of a masked value (a password whose "@" is still to come, a query part
// that goes on after a blank).
Os::MaskedText MaskQueryValues(std::string_view text, Os::TextExtent extent);
// One address of any kind (relative, "javascript:", "data:"...) as a log line may show it: the values
// of the query that its first "?" starts read "********", up to its fragment, whose parameters and
// query are hidden as HideQueryValues hides them, and so does the password of its user part.
std::string HideAddressQuery(std::string_view address);

} // namespace NexluminaBootStrapper
