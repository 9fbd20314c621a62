// Calls between native code and pages written as addresses: a page function called by loading a
// "javascript:" address, and a page's native call arriving as a "js-call-" address.

#include "json/JsonMember.h"
#include "webui/WebBrowsersManager.h"

#include <string>

namespace NexluminaBootStrapper {
namespace {

constexpr std::u16string_view kJsCallPrefix = u"js-call-";

// The JSON text of a value is a script literal already, with its quotes and backslashes escaped;
// only "%" must be kept from the percent-decoding the address goes through before it runs.
void AppendScriptLiteral(std::u16string& script, const String& json)
{
    for (const char16_t unit : json.View()) {
        if (unit == u'%') {
            script += u"%25";
        } else {
            script += unit;
        }
    }
}

String TextOf(std::u16string_view units) { return String(static_cast<uint32_t>(units.size()), units.data()); }

} // namespace

void WebBrowsersManager::CallJavaScriptFunction(int32_t view, const String& objectName, const String& functionName,
                                                const JsonMemberList* arguments)
{
    std::u16string script = u"javascript:";
    if (!objectName.IsEmpty()) {
        script += objectName.View();
        script += u'.';
    }
    script += functionName.View();
    script += u'(';
    for (uint32_t i = 0; arguments != nullptr && i < arguments->Count(); ++i) {
        if (i > 0) {
            script += u", ";
        }
        AppendScriptLiteral(script, arguments->At(i)->ToJsonText());
    }
    script += u')';
    LoadURLIntoView(view, TextOf(script));
}

bool WebBrowsersManager::HandleJsCallURL(int32_t view, const String& url, const NativeCallSource& source)
{
    const std::size_t prefix = url.View().find(kJsCallPrefix);
    if (prefix == std::u16string_view::npos) {
        return false;
    }
    const std::u16string_view call = url.View().substr(prefix + kJsCallPrefix.size());
    const std::size_t dash = call.find(u'-');
    const String name = TextOf(call.substr(0, dash));
    const String parameters = dash == std::u16string_view::npos ? String() : TextOf(call.substr(dash + 1));
    OnNativeCallJSON(view, name, parameters.Replace(u"%22", u"\"", false).Replace(u"%20", u" ", false), source);
    return true;
}

} // namespace NexluminaBootStrapper
