#pragma once

#include "base/String.h"

#include <string>
#include <string_view>

// The pages and scripts that the system gives its views, 8-bit text compiled in from webui/pages/.
namespace NexluminaBootStrapper::PageTexts {

// The bridge between pages and native code, put into the system's own pages.
extern const std::string_view nativeBridgeScript;
// The status view's pages and the navigation bar that frames a browser's content.
extern const std::string_view loadingPage;
extern const std::string_view connectFailurePage;
extern const std::string_view navigationBarPage;
// The HTML popup menu: the page, its script, and the lines of one option and of a group.
extern const std::string_view popupMenuPage;
extern const std::string_view popupMenuScript;
extern const std::string_view popupMenuOption;
extern const std::string_view popupMenuGroup;
extern const std::string_view popupMenuGroupEnd;

// A page text as the system's text.
inline String ToString(std::string_view text) { return String(std::string(text).c_str()); }

} // namespace NexluminaBootStrapper::PageTexts
