/*
 * Carries scripts, values and method calls between native code and the page. Two kinds of remote
 * object draw their ids from lastRemoteId_: globals, declared here and put into documents by a
 * configuration script, and page objects, which are browser handles held in pageObjects_ until
 * released. Going out, a script or call is aimed at one context; coming in, OnBindingCalled checks
 * a message and passes it to a handler or listener. Changes to globals just set
 * configurationChanged_; FlushConfiguration posts them, and TakeConfiguration must collect the
 * answer before the next flush can go out.
 */
#include "engine/ChromiumWebView.h"

#include "base/DebugLog.h"
#include "base/LoggedPageText.h"
#include "engine/PageScript.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace NexluminaBootStrapper::Engine {
namespace {

// JSON has no such numbers, so the protocol sends them as text. What is left goes to strtod, which
// reads "-0" as negative zero and stops at the suffix of a bigint: "12n" gives 12. A bigint beyond
// 2^53 may lose its low digits.
double UnserializableNumber(const std::string& text)
{
    if (text == "NaN") {
        return std::nan("");
    }
    if (text == "Infinity") {
        return HUGE_VAL;
    }
    if (text == "-Infinity") {
        return -HUGE_VAL;
    }
    return std::strtod(text.c_str(), nullptr);
}

WebMenuItem::Type MenuItemType(int64_t code)
{
    // Codes other than 2 and 3 count as plain options.
    return code == 2 ? WebMenuItem::Type::Group : code == 3 ? WebMenuItem::Type::Separator : WebMenuItem::Type::Option;
}

int32_t ClampInt(int64_t value, int32_t low, int32_t high)
{
    // Clamped while still 64 bits wide: 4294967296 narrowed first would turn into 0, but here it
    // becomes the upper limit.
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

} // namespace

// Asking for a name again returns the same id, so the methods and properties it already has are
// kept. A view that is not live gives undefined.
JSValue ChromiumWebView::CreateGlobalJavascriptObject(const WebString& name)
{
    if (!IsLive()) {
        return {};
    }
    const auto found = std::find_if(globals_.begin(), globals_.end(),
                                    [&name](const GlobalObject& global) { return global.name == name; });
    uint32_t id = 0;
    if (found != globals_.end()) {
        id = found->id;
    } else {
        id = ++lastRemoteId_;
        // The page does not know the new object until FlushConfiguration has posted the next
        // configuration.
        globals_.push_back({name, id, {}, {}});
        configurationChanged_ = true;
    }
    return JSObject::Remote(weak_from_this(), id);
}

// Returns null for the id of a page object, which is how callers tell the two kinds apart. The
// pointer leads into globals_, so do not keep it while globals are being added.
ChromiumWebView::GlobalObject* ChromiumWebView::FindGlobal(uint32_t remoteId)
{
    for (GlobalObject& global : globals_) {
        if (global.id == remoteId) {
            return &global;
        }
    }
    return nullptr;
}

// Finds the main frame's context only while it still belongs to the document the caller means. If
// document 5 has been replaced by 6, a script meant for 5 gets nothing here and is not run in 6.
std::optional<int64_t> ChromiumWebView::ContextOfDocument(int64_t documentId) const
{
    const auto context = contexts_.find(mainContextId_);
    if (!IsLive() || documentId == 0 || context == contexts_.end() || context->second.document != documentId) {
        return std::nullopt;
    }
    return mainContextId_;
}

// Waits for the browser's reply. Undefined comes back for a replaced document, a failed call and a
// script that threw, as well as for a script whose value is undefined, so the caller cannot tell
// these apart.
JSValue ChromiumWebView::ExecuteJavascriptWithResult(const WebString& script, int64_t documentId)
{
    const auto context = ContextOfDocument(documentId);
    if (!context) {
        return {};
    }
    // Named by its unique id, a document that the browser has replaced meanwhile runs nothing.
    Json params = {{"expression", ToUtf8(script)}, {"returnByValue", false}};
    AddContext(params, *context, "contextId");
    const auto reply = core_.Call("Runtime.evaluate", std::move(params), sessionId_);
    if (!reply) {
        return {};
    }
    const Json& exception = Field(*reply, "exceptionDetails");
    if (exception.is_object()) {
        DebugLog("ChromiumWebView::ExecuteJavascriptWithResult: %s",
                 LoggedPageText(StringField(Field(exception, "exception"), "description")).c_str());
        return {};
    }
    // As returnByValue is false, an object arrives as a handle, which FromRemoteObject must either
    // keep or release.
    return FromRemoteObject(Field(*reply, "result"));
}

// Does not wait: an error in the script reaches the view listener later as a console message.
void ChromiumWebView::ExecuteJavascript(const WebString& script, int64_t documentId)
{
    const auto context = ContextOfDocument(documentId);
    if (!context) {
        return;
    }
    // The script's value is left in the page, so that no handle to it is kept there: the line
    // break ends a comment that the script may end with.
    Json params = {{"expression", ToUtf8(script) + "\n;void 0"}};
    AddContext(params, *context, "contextId");
    SendReportingErrors("Runtime.evaluate", std::move(params));
}

void ChromiumWebView::CallJavascriptFunction(const WebString& objectName, const WebString& functionName,
                                             const JSArray& arguments, int64_t documentId)
{
    const auto context = ContextOfDocument(documentId);
    if (!context) {
        return;
    }
    // The function's name travels as the first argument, ahead of the caller's own: calling f with
    // 1 and 2 sends "f", 1, 2.
    Json values = Json::array({{{"value", ToUtf8(functionName)}}});
    for (uint32_t i = 0; i < arguments.Size(); ++i) {
        values.push_back(CallArgument(arguments[i]));
    }
    Json params = {{"functionDeclaration", InvokeNamedObjectFunction(ToUtf8(objectName))},
                   {"arguments", std::move(values)}};
    AddContext(params, *context, "executionContextId");
    SendReportingErrors("Runtime.callFunctionOn", std::move(params));
}

// The reply may come after the view is gone, so the callback holds a weak pointer and then does
// nothing.
void ChromiumWebView::SendReportingErrors(const char* method, Json params)
{
    Send(method, std::move(params), [weak = weak_from_this()](const Json& reply) {
        if (const auto view = weak.lock()) {
            view->ReportScriptError(reply);
        }
    });
}

// Primitives are taken by value, arrays are copied, and other objects and functions become remote
// objects backed by a handle.
JSValue ChromiumWebView::FromRemoteObject(const Json& object)
{
    const std::string type = StringField(object, "type");
    const std::string unserializable = StringField(object, "unserializableValue");
    if (type == "number" || type == "bigint") {
        return unserializable.empty() ? FromJson(Field(object, "value")) : JSValue(UnserializableNumber(unserializable));
    }
    if (type == "string" || type == "boolean") {
        return FromJson(Field(object, "value"));
    }
    // What remains here, such as undefined or a symbol, has no native counterpart and becomes
    // undefined.
    if (type != "object" && type != "function") {
        return {};
    }
    const std::string subtype = StringField(object, "subtype");
    // Must come before the objectId test: null is typed "object" but has no handle, and would
    // otherwise turn into undefined.
    if (subtype == "null") {
        return JSValue::Null();
    }
    const std::string objectId = StringField(object, "objectId");
    if (objectId.empty()) {
        return {};
    }
    // An array is fetched whole with a second call that waits, so later changes to it in the page
    // are not seen. Its handle is released whether or not that call succeeded.
    if (subtype == "array") {
        const auto value = core_.Call("Runtime.callFunctionOn",
                                      {{"objectId", objectId}, {"functionDeclaration", kValueOfFunction},
                                       {"returnByValue", true}},
                                      sessionId_);
        Send("Runtime.releaseObject", {{"objectId", objectId}});
        return value ? FromJson(Field(Field(*value, "result"), "value")) : JSValue();
    }
    // The handle keeps the object alive in the page until ReleaseRemote. Sharing the counter with
    // the globals means an id cannot name one of each kind.
    pageObjects_[++lastRemoteId_] = objectId;
    return JSObject::Remote(weak_from_this(), lastRemoteId_);
}

// The way back from FromRemoteObject. Undefined becomes an argument with no fields, since JSON
// cannot write it and null would be a different value.
Json ChromiumWebView::CallArgument(const JSValue& value) const
{
    if (value.IsUndefined()) {
        return Json::object();
    }
    // JSON cannot hold NaN or the infinities, so they go as the protocol's text for them.
    if (value.IsDouble() && !std::isfinite(value.ToDouble())) {
        const double number = value.ToDouble();
        return {{"unserializableValue", std::isnan(number) ? "NaN" : number > 0 ? "Infinity" : "-Infinity"}};
    }
    if (value.IsObject()) {
        // A page object goes back by its handle, so the page receives the very object and not a
        // copy. An object with no handle here is sent as JSON.
        const auto found = pageObjects_.find(value.ToObject().RemoteId());
        if (found != pageObjects_.end()) {
            return {{"objectId", found->second}};
        }
    }
    return {{"value", ToJson(value)}};
}

// Runs for every reply to SendReportingErrors and for thrown exceptions, and does nothing where
// there are no exceptionDetails.
void ChromiumWebView::ReportScriptError(const Json& reply)
{
    const Json& details = Field(Field(reply, "result"), "exceptionDetails");
    if (!details.is_object() || destroyed_) {
        return;
    }
    const Json& exception = Field(details, "exception");
    std::string message = StringField(exception, "description");
    // A thrown value that is no Error may come without a description; the general text stands in
    // for it.
    if (message.empty()) {
        message = StringField(details, "text");
    }
    if (auto* listener = GetViewListener()) {
        listener->OnAddConsoleMessage(this, WebStringFromUtf8(message),
                                      static_cast<int32_t>(IntField(details, "lineNumber")) + 1,
                                      WebStringFromUtf8(StringField(details, "url")));
    }
}

// The unique id is preferred because a plain context id may be used again after a navigation, and
// the command would then run in the wrong document. The fallback name is passed in since
// Runtime.evaluate calls the field "contextId" and Runtime.callFunctionOn calls it
// "executionContextId".
void ChromiumWebView::AddContext(Json& params, int64_t contextId, const char* idName) const
{
    const auto context = contexts_.find(contextId);
    if (context != contexts_.end() && !context->second.uniqueId.empty()) {
        params["uniqueContextId"] = context->second.uniqueId;
    } else {
        params[idName] = contextId;
    }
}

// Without a main context the call is logged and dropped, not kept for the next document.
void ChromiumWebView::CallInMainFrame(const char* function, Json arguments)
{
    if (mainContextId_ == 0) {
        DebugLog("ChromiumWebView: no script context in the main frame");
        return;
    }
    Json params = {{"functionDeclaration", function}, {"arguments", std::move(arguments)}};
    AddContext(params, mainContextId_, "executionContextId");
    SendReportingErrors("Runtime.callFunctionOn", std::move(params));
}

// A global's property is stored here and reaches the page with the next configuration; a page
// object's is set in the page directly.
void ChromiumWebView::SetRemoteProperty(uint32_t remoteId, const WebString& name, const JSValue& value)
{
    if (GlobalObject* global = FindGlobal(remoteId)) {
        auto found = std::find_if(global->properties.begin(), global->properties.end(),
                                  [&name](const auto& property) { return property.first == name; });
        if (found != global->properties.end()) {
            found->second = value;
        } else {
            global->properties.emplace_back(name, value);
        }
        configurationChanged_ = true;
        return;
    }
    const auto found = pageObjects_.find(remoteId);
    if (found != pageObjects_.end()) {
        Send("Runtime.callFunctionOn",
             {{"objectId", found->second},
              {"functionDeclaration", kSetObjectPropertyFunction},
              {"arguments", Json::array({{{"value", ToUtf8(name)}}, CallArgument(value)})}});
    }
}

// Applies to globals alone. A method that is already listed changes nothing, which spares the page
// a needless new configuration.
void ChromiumWebView::SetRemoteCustomMethod(uint32_t remoteId, const WebString& name)
{
    GlobalObject* global = FindGlobal(remoteId);
    if (global && std::find(global->methods.begin(), global->methods.end(), name) == global->methods.end()) {
        global->methods.push_back(name);
        configurationChanged_ = true;
    }
}

// A global is looked up in the page by name, so its name leads the arguments: name, method, then
// the caller's values. A page object is given by its handle, so its list starts with the method.
// An id of neither kind is ignored.
void ChromiumWebView::InvokeRemote(uint32_t remoteId, const WebString& method, const JSArray& arguments)
{
    Json values = Json::array();
    const GlobalObject* global = FindGlobal(remoteId);
    const auto page = pageObjects_.find(remoteId);
    if (global) {
        values.push_back({{"value", ToUtf8(global->name)}});
    } else if (page == pageObjects_.end()) {
        return;
    }
    values.push_back({{"value", ToUtf8(method)}});
    for (uint32_t i = 0; i < arguments.Size(); ++i) {
        values.push_back(CallArgument(arguments[i]));
    }
    if (global) {
        CallInMainFrame(kInvokeGlobalFunction, std::move(values));
        return;
    }
    SendReportingErrors("Runtime.callFunctionOn", {{"objectId", page->second},
                                                   {"functionDeclaration", kInvokeObjectFunction},
                                                   {"arguments", std::move(values)}});
}

// The id of a global is not in pageObjects_, so releasing one leaves the global in place.
void ChromiumWebView::ReleaseRemote(uint32_t remoteId)
{
    const auto found = pageObjects_.find(remoteId);
    if (found != pageObjects_.end()) {
        // Sent before the erase, which destroys the handle's text.
        Send("Runtime.releaseObject", {{"objectId", found->second}});
        pageObjects_.erase(found);
    }
}

Json ChromiumWebView::Configuration() const
{
    Json globals = Json::array();
    for (const GlobalObject& global : globals_) {
        Json methods = Json::array();
        for (const WebString& method : global.methods) {
            methods.push_back(ToUtf8(method));
        }
        Json properties = Json::array();
        for (const auto& [name, value] : global.properties) {
            properties.push_back(Json::array({ToUtf8(name), ToJson(value)}));
        }
        // The id is what lets a call from the page be matched to its global: OnPageCall looks it
        // up again in globals_.
        globals.push_back({{"name", ToUtf8(global.name)}, {"id", global.id}, {"methods", methods},
                           {"properties", properties}});
    }
    return {{"globals", globals}, {"zoom", zoom_}};
}

void ChromiumWebView::FlushConfiguration()
{
    // The script of the configuration before is removed once its name has come.
    if (!configurationChanged_ || configuring_ || !IsLive()) {
        return;
    }
    // Cleared before the script is built, so a change made while the answer is awaited sets it
    // again and goes out with a later flush.
    configurationChanged_ = false;
    std::vector<ChromiumWebCore::Command> commands;
    // Removed first in the same batch, so that a new document does not go on running the old
    // script beside the new one.
    if (!configurationScriptId_.empty()) {
        commands.push_back({"Page.removeScriptToEvaluateOnNewDocument", {{"identifier", configurationScriptId_}}});
    }
    // Such a script normally waits for the next document; runImmediately applies it to the current
    // ones as well.
    commands.push_back({"Page.addScriptToEvaluateOnNewDocument",
                        {{"source", PageConfigurationScript(Configuration())}, {"runImmediately", true}}});
    configuring_ = core_.PostAll(commands, sessionId_);
}

void ChromiumWebView::TakeConfiguration()
{
    // Until the answers have come there is no result, and configuring_ stays set, which holds back
    // the next flush.
    const auto results = configuring_ ? core_.TakeAnswers(*configuring_) : std::nullopt;
    if (results) {
        configuring_.reset();
        // The command that adds the script is last in the batch, with or without a removal before
        // it, so the last answer has the identifier. If that command failed the id is left empty,
        // and the next flush has nothing to remove.
        configurationScriptId_ = results->back() ? StringField(*results->back(), "identifier") : std::string();
    }
}

void ChromiumWebView::OnExecutionContextCreated(const Json& params)
{
    const Json& context = Field(params, "context");
    const Json& auxiliary = Field(context, "auxData");
    const int64_t id = IntField(context, "id");
    std::string origin = StringField(context, "origin");
    // The browser writes an opaque origin as "://".
    if (origin.empty() || origin == "://") {
        origin = "null";
    }
    // Every context gets a new document number, even one whose id was used before, so a number
    // kept from an earlier document no longer matches.
    contexts_[id] = {StringField(auxiliary, "frameId"), std::move(origin), ++lastDocument_,
                     StringField(context, "uniqueId")};
    // A frame can also have isolated contexts; the default one is where the page's own scripts
    // run.
    if (StringField(auxiliary, "frameId") == mainFrameId_ && BoolField(auxiliary, "isDefault")) {
        mainContextId_ = id;
    }
}

void ChromiumWebView::OnExecutionContextDestroyed(const Json& params)
{
    const int64_t id = IntField(params, "executionContextId");
    contexts_.erase(id);
    // The next document's context may be created before the old one is destroyed. If 4 has already
    // replaced 3, the end of 3 must leave mainContextId_ at 4.
    if (id == mainContextId_) {
        mainContextId_ = 0;
    }
}

CallingDocument ChromiumWebView::Caller(int64_t contextId) const
{
    CallingDocument document;
    const auto context = contexts_.find(contextId);
    if (context == contexts_.end()) {
        return document;
    }
    const auto frame = frameNumbers_.find(context->second.frameId);
    document.frameId = frame == frameNumbers_.end() ? 0 : frame->second;
    // 0 stands for no main context, so without the first test a context id of 0 would pass for the
    // main frame.
    document.isMainFrame = mainContextId_ != 0 && contextId == mainContextId_;
    document.origin = WebStringFromUtf8(context->second.origin);
    document.documentId = context->second.document;
    return document;
}

void ChromiumWebView::OnBindingCalled(const Json& params)
{
    const Json& payload = Field(params, "payload");
    if (StringField(params, "name") != kPageBindingName || !payload.is_string()) {
        return;
    }
    // The binding is in every frame's context: which one called is judged by its context id, as it
    // stands when the call arrives. Only the top-level document may call native functions or
    // report what the helper reports: what any other sends is dropped before it is parsed.
    const CallingDocument caller = Caller(IntField(params, "executionContextId"));
    const std::string from = std::string(caller.isMainFrame ? "" : "a frame of ") + ToUtf8(caller.origin);
    if (!caller.isMainFrame) {
        core_.PageLog().Write("ChromiumWebView: a message on the binding from " + from +
                              " was dropped: only the top-level document sends on it");
        return;
    }
    const std::string& text = payload.get_ref<const std::string&>();
    // Measured on the raw text, so an oversized message costs no parsing at all.
    if (text.size() > BrowserBounds::bindingPayloadBytes.most) {
        core_.PageLog().Write("ChromiumWebView: a message on the binding from " + from +
                              " was skipped: it is larger than " +
                              std::to_string(BrowserBounds::bindingPayloadBytes.most >> 10) + " KiB");
        return;
    }
    // Its long strings are taken aside: what is left to parse fits a frame's share.
    JsonReading reading(text, BrowserBounds::parsedBytes.most);
    if (reading.ParsedBytes() > BrowserBounds::parsedBytes.most) {
        core_.PageLog().Write("ChromiumWebView: a message on the binding from " + from +
                              " was skipped: it holds more than " +
                              std::to_string(BrowserBounds::parsedBytes.most >> 10) + " KiB to parse");
        return;
    }
    const Json message = reading.Take(kMostScriptValueDepth);
    const std::string kind = StringField(message, "k");
    if (kind == "call") {
        OnPageCall(message, caller);
    } else if (kind == "cursor") {
        // A missing field reads as -1 and fails the range test. The range is checked before the
        // cast, so the listener does not get a value outside the enum.
        const int64_t cursor = IntField(message, "c", -1);
        auto* listener = GetViewListener();
        if (listener && cursor >= 0 && cursor <= static_cast<int64_t>(Cursor::Grabbing)) {
            listener->OnChangeCursor(this, static_cast<Cursor>(cursor));
        }
    } else if (kind == "focus") {
        const int64_t type = IntField(message, "t", -1);
        auto* listener = GetViewListener();
        if (listener && type >= 0 && type <= static_cast<int64_t>(FocusedElementType::Other)) {
            listener->OnChangeFocus(this, static_cast<FocusedElementType>(type));
        }
    } else if (kind == "popup") {
        OnPagePopup(message);
    }
}

void ChromiumWebView::OnPageCall(const Json& message, const CallingDocument& caller)
{
    const int64_t objectId = IntField(message, "o");
    const WebString method = WebStringFromUtf8(StringField(message, "m"));
    // The range is checked before the id is narrowed to 32 bits: 4294967297 would otherwise become
    // 1 and reach another object.
    const GlobalObject* global =
        objectId > 0 && objectId <= lastRemoteId_ ? FindGlobal(static_cast<uint32_t>(objectId)) : nullptr;
    auto* handler = GetJSMethodHandler();
    // Only the methods the view was given reach the handler, whatever a page sends on the binding.
    if (!handler || !global || std::find(global->methods.begin(), global->methods.end(), method) == global->methods.end()) {
        return;
    }
    JSArray arguments;
    const Json& texts = Field(message, "a");
    if (texts.is_array()) {
        // Each argument is a JSON text of its own inside the message. One that is not a string or
        // does not parse becomes undefined, so the arguments after it keep their positions.
        for (const Json& text : texts) {
            const Json value = text.is_string() ? ParseJson(text.get_ref<const std::string&>(), kMostScriptValueDepth,
                                                            BrowserBounds::parsedBytes.most)
                                                : Json();
            arguments.Push(text.is_string() && !value.is_discarded() ? FromJson(value) : JSValue());
        }
    }
    handler->OnMethodCall(this, global->id, method, arguments, caller);
}

// Builds the native menu from a page's message. Numbers are clamped into range, but an item list
// that does not add up drops the whole popup, and the listener is not called.
void ChromiumWebView::OnPagePopup(const Json& message)
{
    auto* listener = GetMenuListener();
    if (!listener) {
        return;
    }
    WebPopupMenuInfo info;
    const int32_t side = largestViewSide;
    info.bounds = {ClampInt(IntField(message, "x"), -side, side), ClampInt(IntField(message, "y"), -side, side),
                   ClampInt(IntField(message, "w"), 0, side), ClampInt(IntField(message, "h"), 0, side)};
    info.itemHeight = ClampInt(IntField(message, "ih", 1), 1, side);
    info.itemFontSize = std::clamp(NumberField(message, "fs"), 0.0, static_cast<double>(side));
    constexpr std::size_t mostItems = BrowserBounds::popupItems.most;
    // -1 means that no item is selected.
    info.selectedItem = ClampInt(IntField(message, "si", -1), -1, static_cast<int32_t>(mostItems));
    info.rightAligned = BoolField(message, "ra");
    // Each item's kind and flags are one character, and the labels one text cut by their lengths,
    // so that a list of many items is little to parse.
    const std::string flags = StringField(message, "f");
    const Json& lengths = Field(message, "n");
    const WebString labels = WebStringFromUtf8(StringField(message, "l"));
    // Both hold one entry per item, so unequal counts leave no way to pair them.
    if (!lengths.is_array() || lengths.size() != flags.size()) {
        return;
    }
    std::size_t at = 0;
    // Items beyond the limit are left out without rejecting the menu.
    for (std::size_t i = 0; i < flags.size() && i < mostItems; ++i) {
        const int64_t length = lengths[i].is_number_integer() ? lengths[i].get<int64_t>() : -1;
        // The characters '0' to '?' stand for 0 to 15: the upper two bits are the type and the
        // lower two the flags. '9' is binary 1001, so the type code is 2, a group, with the first
        // flag off and the second on.
        const int code = flags[i] - '0';
        // The length is compared with what is left of the labels, which cannot wrap because at
        // stays within them. With 5 units in all and 3 used, a length of 3 is refused since 2
        // remain.
        if (length < 0 || std::size_t(length) > labels.Length() - at || code < 0 || code > 15) {
            return;
        }
        info.items.push_back({MenuItemType(code >> 2), WebString(labels.Data() + at, std::size_t(length)),
                              (code & 2) != 0, (code & 1) != 0});
        at += std::size_t(length);
    }
    listener->OnShowPopupMenu(this, info);
}

// Sent to the main frame because OnBindingCalled takes popup messages from no other.
void ChromiumWebView::DidSelectPopupMenuItem(int32_t itemIndex)
{
    CallInMainFrame(kSelectPopupItemFunction, Json::array({{{"value", itemIndex}}}));
}

void ChromiumWebView::DidCancelPopupMenu() { CallInMainFrame(kCancelPopupFunction, Json::array()); }

} // namespace NexluminaBootStrapper::Engine
