#pragma once

#include "engine/ProtocolJson.h"

#include <string>

namespace NexluminaBootStrapper::Engine {

// The name of the protocol binding through which every page script reports to the engine.
inline constexpr const char* kPageBindingName = "__nxEngineSend";

// Added to every document of a view before the page's own scripts; in the top-level document only,
// it makes the view's global objects, and reports what the protocol does not (select drop-downs,
// the cursor, the focused element) through the binding as JSON messages with a kind "k":
//   {"k":"call","o":objectId,"m":method,"a":[JSON text of each argument, or null for undefined]}
//   {"k":"cursor","c":cursor} {"k":"focus","t":focusedElementType}
//   {"k":"popup","x":..,"y":..,"w":..,"h":..,"ih":itemHeight,"fs":fontSize,"si":selectedItem,
//    "ra":rightAligned,"f":one character per item,"n":[label length in UTF-16 units, ..],
//    "l":the labels one after the other}
//   where an item's character is '0' + type * 4 + rightToLeft * 2 + enabled.
const std::string& PageHelperScript();

// A script that gives the helper the view's global objects and zoom, in every top-level document
// from now on and at once in the current one. config: {"globals":[{"name","id","methods":[..],
// "properties":[[name,value],..]}],"zoom":percent}.
std::string PageConfigurationScript(const Json& config);

// Functions called in the main frame's context with their arguments as protocol values.
inline constexpr const char* kSelectPopupItemFunction =
    "function (item) { const h = globalThis.__nxEngineHelper; if (h) h.selectPopupItem(item); }";
inline constexpr const char* kCancelPopupFunction =
    "function () { const h = globalThis.__nxEngineHelper; if (h) h.cancelPopup(); }";
inline constexpr const char* kInvokeGlobalFunction =
    "function (name, method, ...args) { const o = globalThis[name]; o[method](...args); }";
// A function that calls a method of the object that the script names, when it is one, with the
// arguments that follow the method's name; an empty script names the global object.
std::string InvokeNamedObjectFunction(const std::string& objectScript);
inline constexpr const char* kInvokeObjectFunction = "function (method, ...args) { this[method](...args); }";
inline constexpr const char* kSetObjectPropertyFunction = "function (name, value) { this[name] = value; }";
inline constexpr const char* kValueOfFunction = "function () { return this; }";

} // namespace NexluminaBootStrapper::Engine
