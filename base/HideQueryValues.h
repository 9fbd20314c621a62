#pragma once

#include <string>
#include <string_view>

namespace NexluminaBootStrapper {

// The text as a log line may show it: in every address in it ("scheme://..."), each value of its
// query, and each part of the query without a name, reads "********"; the names, the rest of the
// address and the text around it stay. A page's address may carry the sign-in token in its query,
// and the browser and the page's own messages quote whole addresses.
std::string HideQueryValues(std::string_view text);
// One address of any kind (relative, "javascript:", "data:"...) as a log line may show it: the values
// of the query that its first "?" starts read "********", up to its fragment.
std::string HideAddressQuery(std::string_view address);

} // namespace NexluminaBootStrapper
