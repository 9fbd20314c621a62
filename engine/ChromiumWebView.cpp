#include "engine/ChromiumWebView.h"

#include "base/DebugLog.h"
#include "base/LoggedPageText.h"
#include "engine/Base64.h"
#include "engine/DataUrl.h"
#include "engine/DocumentOrigin.h"
#include "engine/NetErrors.h"
#include "engine/PageScript.h"
#include "engine/PngDecoder.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace NexluminaBootStrapper::Engine {
namespace {

// Chromium refuses data URLs of 2 MiB and more; larger documents are served from memory.
constexpr std::size_t kLargestDataUrl = 1'500'000;
constexpr const char* kLargeDocumentHost = "http://nx-engine.invalid/";
constexpr int32_t kLargestViewSide = 16384;
constexpr std::size_t kMostPopupItems = 10000;
// What a page sends on the binding: far more than any call of the pages or a report of the helper
// script (a popup of its most items with long labels) needs; it is judged before it is parsed.
constexpr std::size_t kMostBindingPayloadBytes = std::size_t(4) << 20;

int32_t ClampSide(int32_t side) { return std::clamp(side, 1, kLargestViewSide); }

// The smallest rectangle holding every pixel that differs between two images of one size.
Rect ChangedRect(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after, int32_t width, int32_t height)
{
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    int32_t top = -1;
    int32_t bottom = -1;
    int32_t left = width;
    int32_t right = -1;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* a = before.data() + y * rowBytes;
        const uint8_t* b = after.data() + y * rowBytes;
        if (std::memcmp(a, b, rowBytes) == 0) {
            continue;
        }
        if (top < 0) {
            top = y;
        }
        bottom = y;
        int32_t first = 0;
        while (first < left && std::memcmp(a + first * 4, b + first * 4, 4) == 0) {
            ++first;
        }
        int32_t last = width - 1;
        while (last > right && std::memcmp(a + last * 4, b + last * 4, 4) == 0) {
            --last;
        }
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0) {
        return {};
    }
    return {left, top, right - left + 1, bottom - top + 1};
}

std::string ConsoleText(const Json& argument)
{
    const std::string type = StringField(argument, "type");
    const Json& value = Field(argument, "value");
    if (type == "string" && value.is_string()) {
        return value.get<std::string>();
    }
    if (type == "undefined") {
        return "undefined";
    }
    if (!StringField(argument, "unserializableValue").empty()) {
        return StringField(argument, "unserializableValue");
    }
    if ((type == "number" || type == "boolean") && !value.is_null()) {
        return DumpJson(value);
    }
    if (StringField(argument, "subtype") == "null") {
        return "null";
    }
    return StringField(argument, "description");
}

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
    return code == 2 ? WebMenuItem::Type::Group : code == 3 ? WebMenuItem::Type::Separator : WebMenuItem::Type::Option;
}

int32_t ClampInt(int64_t value, int32_t low, int32_t high)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, low, high));
}

} // namespace

ChromiumWebView::ChromiumWebView(ChromiumWebCore& core, std::string targetId, std::string sessionId, int32_t width,
                                 int32_t height)
    : core_(core), targetId_(std::move(targetId)), sessionId_(std::move(sessionId)), generation_(core.Generation()),
      width_(ClampSide(width)), height_(ClampSide(height)), url_(WebString(u"about:blank")), mainFrameId_(targetId_)
{
    frameURLs_[mainFrameId_] = url_;
}

ChromiumWebView::~ChromiumWebView() { ReleaseSurface(); }

void ChromiumWebView::SetUp()
{
    surface_ = core_.Factory().CreateSurface(this, width_, height_);
    surfaceWidth_ = width_;
    surfaceHeight_ = height_;
    const std::vector<ChromiumWebCore::Command> commands = {
        {"Page.enable", Json::object()},
        {"Runtime.enable", Json::object()},
        {"Inspector.enable", Json::object()},
        {"Page.setInterceptFileChooserDialog", {{"enabled", true}}},
        {"Emulation.setFocusEmulationEnabled", {{"enabled", true}}},
        {"Emulation.setDeviceMetricsOverride",
         {{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}}},
        {"Runtime.addBinding", {{"name", kPageBindingName}}},
        {"Page.addScriptToEvaluateOnNewDocument", {{"source", PageHelperScript()}}},
        {"Fetch.enable",
         {{"patterns", Json::array({{{"urlPattern", std::string(kLargeDocumentHost) + "*"}, {"requestStage", "Request"}}})}}},
        {"Page.startScreencast", ScreencastParameters()},
    };
    setUp_ = core_.PostAll(commands, sessionId_);
}

void ChromiumWebView::AwaitSetUp()
{
    if (!setUp_) {
        return;
    }
    const ChromiumWebCore::PostedCalls calls = std::move(*setUp_);
    setUp_.reset();
    const auto results = core_.AwaitAll(calls);
    if (!std::all_of(results.begin(), results.end(), [](const auto& result) { return result.has_value(); })) {
        DebugLog("ChromiumWebView: the browser refused to set the view up");
    }
}

bool ChromiumWebView::IsLive() const
{
    return !destroyed_ && !ended_ && core_.IsRunning() && core_.Generation() == generation_;
}

void ChromiumWebView::Send(const char* method, Json params, ChromiumWebCore::ReplyHandler onReply)
{
    if (IsLive()) {
        core_.Send(method, std::move(params), sessionId_, std::move(onReply));
    }
}

void ChromiumWebView::ReleaseSurface()
{
    if (surface_) {
        core_.Factory().DestroySurface(surface_);
        surface_ = nullptr;
    }
}

void ChromiumWebView::LoadURL(const WebURL& url)
{
    // The browser would run it in whatever document the view shows when it gets there.
    if (ScriptOfAddress(ToUtf8(url.Spec()))) {
        DebugLog("ChromiumWebView: a javascript: address is not loaded");
        return;
    }
    Navigate(url);
}

void ChromiumWebView::Navigate(const WebURL& url)
{
    if (!IsLive()) {
        return;
    }
    AwaitSetUp();
    FlushConfiguration();
    url_ = url;
    loading_ = true;
    navigationPending_ = true;
    std::string address = ToUtf8(url.Spec());
    if (address.size() > kLargestDataUrl) {
        if (auto data = ParseDataUrl(address)) {
            std::string standIn = kLargeDocumentHost;
            standIn += "document-";
            standIn += std::to_string(++largeDocumentCount_);
            LargeDocument document{std::move(standIn), url, std::move(data->mediaType), std::move(data->base64Body)};
            address = document.address;
            largeDocument_ = std::move(document);
        }
    }
    Send("Page.navigate", {{"url", address}},
         [weak = weak_from_this(), url](const Json& reply) {
             if (const auto view = weak.lock()) {
                 view->OnNavigated(url, reply);
             }
         });
}

void ChromiumWebView::OnNavigated(const WebURL& url, const Json& reply)
{
    const Json& error = Field(reply, "error");
    std::string text = error.is_object() ? StringField(error, "message") : StringField(Field(reply, "result"), "errorText");
    if (text.empty() || destroyed_) {
        return;
    }
    const int32_t code = error.is_object() ? kNetErrorInvalidUrl : NetErrorCode(text);
    if (url_ == url) {
        loading_ = false;
        navigationPending_ = false;
    }
    if (auto* listener = GetLoadListener()) {
        listener->OnFailLoadingFrame(this, FrameNumber(mainFrameId_), true, url, code, WebStringFromUtf8(text));
    }
}

void ChromiumWebView::Stop()
{
    Send("Page.stopLoading", Json::object());
    loading_ = false;
}

void ChromiumWebView::GoBack() { NavigateInHistory(-1); }
void ChromiumWebView::GoForward() { NavigateInHistory(1); }

void ChromiumWebView::NavigateInHistory(int32_t step)
{
    AwaitSetUp();
    FlushConfiguration();
    Send("Page.getNavigationHistory", Json::object(), [weak = weak_from_this(), step](const Json& reply) {
        const auto view = weak.lock();
        const Json& result = Field(reply, "result");
        const Json& entries = Field(result, "entries");
        const int64_t index = IntField(result, "currentIndex", -1) + step;
        if (!view || !entries.is_array() || index < 0 || index >= static_cast<int64_t>(entries.size())) {
            return;
        }
        view->loading_ = true;
        view->Send("Page.navigateToHistoryEntry", {{"entryId", IntField(entries[static_cast<std::size_t>(index)], "id")}});
    });
}

void ChromiumWebView::Reload(bool ignoreCache)
{
    if (!IsLive()) {
        return;
    }
    AwaitSetUp();
    FlushConfiguration();
    loading_ = true;
    Send("Page.reload", {{"ignoreCache", ignoreCache}});
}

void ChromiumWebView::Resize(int32_t width, int32_t height)
{
    width = ClampSide(width);
    height = ClampSide(height);
    if (width == width_ && height == height_) {
        return;
    }
    width_ = width;
    height_ = height;
    Send("Emulation.setDeviceMetricsOverride",
         {{"width", width_}, {"height", height_}, {"deviceScaleFactor", 1}, {"mobile", false}});
    // A page that does not change may send no frame of the new size; a fresh screencast starts
    // with one.
    if (!paused_) {
        Send("Page.stopScreencast", Json::object());
        StartScreencast();
    }
}

void ChromiumWebView::SetTransparent(bool transparent)
{
    Send("Emulation.setDefaultBackgroundColorOverride",
         transparent ? Json{{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}} : Json::object());
}

void ChromiumWebView::SetZoom(int32_t percent)
{
    percent = std::clamp(percent, 10, 1000);
    if (percent != zoom_) {
        zoom_ = percent;
        configurationChanged_ = true;
    }
}

void ChromiumWebView::PauseRendering()
{
    if (!paused_) {
        paused_ = true;
        pendingFrame_.clear();
        AcknowledgeFrame();
        Send("Page.stopScreencast", Json::object());
    }
}

void ChromiumWebView::ResumeRendering()
{
    if (paused_) {
        paused_ = false;
        // Whoever shows the view again needs all of it, changed or not.
        shownPixels_.clear();
        StartScreencast();
    }
}

Json ChromiumWebView::ScreencastParameters()
{
    // One frame in flight: the next comes only once Update has taken this one. The browser keeps
    // the newest frame made meanwhile and sends it with the acknowledgement, so a page that stops
    // changing while a frame is in flight still shows its last state.
    return {{"format", "png"}, {"everyNthFrame", 1}, {"maxFramesInFlight", 1}, {"sendLastFrame", true}};
}

void ChromiumWebView::StartScreencast()
{
    Send("Page.startScreencast", ScreencastParameters());
}

// Every view runs with focus emulation, so each page takes its key events without a window focus.
void ChromiumWebView::Focus() {}

void ChromiumWebView::SendMouse(const char* type, MouseButton button, int32_t clickCount)
{
    Send("Input.dispatchMouseEvent", {{"type", type},
                                      {"x", mouseX_},
                                      {"y", mouseY_},
                                      {"modifiers", modifiers_},
                                      {"button", ProtocolButtonName(button)},
                                      {"buttons", heldButtons_},
                                      {"clickCount", clickCount},
                                      {"pointerType", "mouse"}});
}

void ChromiumWebView::InjectMouseMove(int32_t x, int32_t y)
{
    mouseX_ = x;
    mouseY_ = y;
    Json event = {{"type", "mouseMoved"}, {"x", x}, {"y", y}, {"modifiers", modifiers_}, {"buttons", heldButtons_},
                  {"pointerType", "mouse"}};
    for (const MouseButton held : {MouseButton::Left, MouseButton::Middle, MouseButton::Right}) {
        if (heldButtons_ & ProtocolButtonBit(held)) {
            event["button"] = ProtocolButtonName(held);
            break;
        }
    }
    Send("Input.dispatchMouseEvent", std::move(event));
}

void ChromiumWebView::InjectMouseDown(MouseButton button)
{
    const int32_t count = clicks_.Press(button, mouseX_, mouseY_, core_.Now());
    heldButtons_ |= ProtocolButtonBit(button);
    SendMouse("mousePressed", button, count);
}

void ChromiumWebView::InjectMouseUp(MouseButton button)
{
    heldButtons_ &= ~ProtocolButtonBit(button);
    SendMouse("mouseReleased", button, std::max(clicks_.Count(), 1));
}

void ChromiumWebView::InjectMouseWheel(int32_t vertical, int32_t horizontal)
{
    Send("Input.dispatchMouseEvent", {{"type", "mouseWheel"},
                                      {"x", mouseX_},
                                      {"y", mouseY_},
                                      {"modifiers", modifiers_},
                                      {"buttons", heldButtons_},
                                      {"deltaX", -horizontal},
                                      {"deltaY", -vertical},
                                      {"pointerType", "mouse"}});
}

void ChromiumWebView::InjectKeyboardEvent(const WebKeyboardEvent& event)
{
    modifiers_ = ProtocolModifiers(event.modifiers);
    Send("Input.dispatchKeyEvent", KeyEventParameters(event));
}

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
        globals_.push_back({name, id, {}, {}});
        configurationChanged_ = true;
    }
    return JSObject::Remote(weak_from_this(), id);
}

ChromiumWebView::GlobalObject* ChromiumWebView::FindGlobal(uint32_t remoteId)
{
    for (GlobalObject& global : globals_) {
        if (global.id == remoteId) {
            return &global;
        }
    }
    return nullptr;
}

JSValue ChromiumWebView::ExecuteJavascriptWithResult(const WebString& script, int64_t documentId)
{
    const auto context = contexts_.find(mainContextId_);
    if (!IsLive() || documentId == 0 || context == contexts_.end() || context->second.document != documentId) {
        return {};
    }
    // Named by its unique id, a document that the browser has replaced meanwhile runs nothing.
    Json params = {{"expression", ToUtf8(script)}, {"returnByValue", false}};
    AddContext(params, mainContextId_, "contextId");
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
    return FromRemoteObject(Field(*reply, "result"));
}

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
    if (type != "object" && type != "function") {
        return {};
    }
    const std::string subtype = StringField(object, "subtype");
    if (subtype == "null") {
        return JSValue::Null();
    }
    const std::string objectId = StringField(object, "objectId");
    if (objectId.empty()) {
        return {};
    }
    if (subtype == "array") {
        const auto value = core_.Call("Runtime.callFunctionOn",
                                      {{"objectId", objectId}, {"functionDeclaration", kValueOfFunction},
                                       {"returnByValue", true}},
                                      sessionId_);
        Send("Runtime.releaseObject", {{"objectId", objectId}});
        return value ? FromJson(Field(Field(*value, "result"), "value")) : JSValue();
    }
    pageObjects_[++lastRemoteId_] = objectId;
    return JSObject::Remote(weak_from_this(), lastRemoteId_);
}

Json ChromiumWebView::CallArgument(const JSValue& value) const
{
    if (value.IsUndefined()) {
        return Json::object();
    }
    if (value.IsDouble() && !std::isfinite(value.ToDouble())) {
        const double number = value.ToDouble();
        return {{"unserializableValue", std::isnan(number) ? "NaN" : number > 0 ? "Infinity" : "-Infinity"}};
    }
    if (value.IsObject()) {
        const auto found = pageObjects_.find(value.ToObject().RemoteId());
        if (found != pageObjects_.end()) {
            return {{"objectId", found->second}};
        }
    }
    return {{"value", ToJson(value)}};
}

void ChromiumWebView::ReportScriptError(const Json& reply)
{
    const Json& details = Field(Field(reply, "result"), "exceptionDetails");
    if (!details.is_object() || destroyed_) {
        return;
    }
    const Json& exception = Field(details, "exception");
    std::string message = StringField(exception, "description");
    if (message.empty()) {
        message = StringField(details, "text");
    }
    if (auto* listener = GetViewListener()) {
        listener->OnAddConsoleMessage(this, WebStringFromUtf8(message),
                                      static_cast<int32_t>(IntField(details, "lineNumber")) + 1,
                                      WebStringFromUtf8(StringField(details, "url")));
    }
}

void ChromiumWebView::AddContext(Json& params, int64_t contextId, const char* idName) const
{
    const auto context = contexts_.find(contextId);
    if (context != contexts_.end() && !context->second.uniqueId.empty()) {
        params["uniqueContextId"] = context->second.uniqueId;
    } else {
        params[idName] = contextId;
    }
}

void ChromiumWebView::CallInMainFrame(const char* function, Json arguments)
{
    if (mainContextId_ == 0) {
        DebugLog("ChromiumWebView: no script context in the main frame");
        return;
    }
    Json params = {{"functionDeclaration", function}, {"arguments", std::move(arguments)}};
    AddContext(params, mainContextId_, "executionContextId");
    Send("Runtime.callFunctionOn", std::move(params),
         [weak = weak_from_this()](const Json& reply) {
             if (const auto view = weak.lock()) {
                 view->ReportScriptError(reply);
             }
         });
}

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

void ChromiumWebView::SetRemoteCustomMethod(uint32_t remoteId, const WebString& name)
{
    GlobalObject* global = FindGlobal(remoteId);
    if (global && std::find(global->methods.begin(), global->methods.end(), name) == global->methods.end()) {
        global->methods.push_back(name);
        configurationChanged_ = true;
    }
}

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
    Send("Runtime.callFunctionOn",
         {{"objectId", page->second}, {"functionDeclaration", kInvokeObjectFunction}, {"arguments", std::move(values)}},
         [weak = weak_from_this()](const Json& reply) {
             if (const auto view = weak.lock()) {
                 view->ReportScriptError(reply);
             }
         });
}

void ChromiumWebView::ReleaseRemote(uint32_t remoteId)
{
    const auto found = pageObjects_.find(remoteId);
    if (found != pageObjects_.end()) {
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
        globals.push_back({{"name", ToUtf8(global.name)}, {"id", global.id}, {"methods", methods},
                           {"properties", properties}});
    }
    return {{"globals", globals}, {"zoom", zoom_}};
}

void ChromiumWebView::FlushConfiguration()
{
    if (!configurationChanged_ || !IsLive()) {
        return;
    }
    AwaitSetUp();
    configurationChanged_ = false;
    std::vector<ChromiumWebCore::Command> commands;
    if (!configurationScriptId_.empty()) {
        commands.push_back({"Page.removeScriptToEvaluateOnNewDocument", {{"identifier", configurationScriptId_}}});
    }
    commands.push_back({"Page.addScriptToEvaluateOnNewDocument",
                        {{"source", PageConfigurationScript(Configuration())}, {"runImmediately", true}}});
    const auto results = core_.CallAll(commands, sessionId_);
    configurationScriptId_ = results.back() ? StringField(*results.back(), "identifier") : std::string();
}

void ChromiumWebView::DidChooseFiles(const WebStringArray& files)
{
    const int64_t node = fileChooserNode_;
    fileChooserNode_ = 0;
    if (node == 0 || files.empty()) {
        return;
    }
    Json paths = Json::array();
    for (const WebString& file : files) {
        paths.push_back(ToUtf8(file));
    }
    Send("DOM.setFileInputFiles", {{"files", paths}, {"backendNodeId", node}});
}

void ChromiumWebView::DidSelectPopupMenuItem(int32_t itemIndex)
{
    CallInMainFrame(kSelectPopupItemFunction, Json::array({{{"value", itemIndex}}}));
}

void ChromiumWebView::DidCancelPopupMenu() { CallInMainFrame(kCancelPopupFunction, Json::array()); }

void ChromiumWebView::Destroy() { core_.DestroyView(this); }

void ChromiumWebView::MarkEnded(TerminationStatus status)
{
    if (!ended_) {
        ended_ = true;
        endStatus_ = status;
        loading_ = false;
    }
}

void ChromiumWebView::NotifyEnded()
{
    if (!ended_ || endNoticed_ || destroyed_) {
        return;
    }
    endNoticed_ = true;
    if (auto* listener = GetProcessListener()) {
        listener->OnCrashed(this, endStatus_);
    }
}

int64_t ChromiumWebView::FrameNumber(const std::string& frameId)
{
    const auto [found, added] = frameNumbers_.try_emplace(frameId, lastFrameNumber_ + 1);
    if (added) {
        ++lastFrameNumber_;
    }
    return found->second;
}

std::size_t ChromiumWebView::TrackedFrameCount() const
{
    std::size_t count = frameNumbers_.size();
    for (const auto& frame : frameURLs_) {
        count += frameNumbers_.count(frame.first) == 0 ? 1 : 0;
    }
    return count;
}

void ChromiumWebView::ForgetFrame(const std::string& frameId)
{
    frameNumbers_.erase(frameId);
    frameURLs_.erase(frameId);
}

WebURL ChromiumWebView::ReportedURL(const std::string& address) const
{
    if (largeDocument_ && address.starts_with(largeDocument_->address)) {
        return largeDocument_->original;
    }
    return WebURL(WebStringFromUtf8(address));
}

void ChromiumWebView::HandleEvent(const std::string& method, const Json& params)
{
    if (method == "Page.screencastFrame") {
        OnScreencastFrame(params);
    } else if (method == "Page.frameNavigated") {
        OnFrameNavigated(params);
    } else if (method == "Page.frameStartedLoading") {
        if (StringField(params, "frameId") == mainFrameId_) {
            loading_ = true;
        }
    } else if (method == "Page.frameStoppedLoading") {
        OnFrameStoppedLoading(params);
    } else if (method == "Page.navigatedWithinDocument") {
        if (StringField(params, "frameId") == mainFrameId_) {
            url_ = ReportedURL(StringField(params, "url"));
            if (auto* listener = GetViewListener()) {
                listener->OnChangeAddressBar(this, url_);
            }
        }
    } else if (method == "Page.domContentEventFired") {
        if (auto* listener = GetLoadListener()) {
            listener->OnDocumentReady(this, url_);
        }
    } else if (method == "Runtime.bindingCalled") {
        OnBindingCalled(params);
    } else if (method == "Runtime.consoleAPICalled") {
        OnConsoleCall(params);
    } else if (method == "Runtime.exceptionThrown") {
        ReportScriptError({{"result", params}});
    } else if (method == "Runtime.executionContextCreated") {
        OnExecutionContextCreated(params);
    } else if (method == "Runtime.executionContextDestroyed") {
        OnExecutionContextDestroyed(params);
    } else if (method == "Runtime.executionContextsCleared") {
        contexts_.clear();
        mainContextId_ = 0;
    } else if (method == "Page.frameDetached") {
        OnFrameDetached(params);
    } else if (method == "Page.fileChooserOpened") {
        fileChooserNode_ = IntField(params, "backendNodeId");
        if (auto* listener = GetDialogListener()) {
            WebFileChooserInfo info;
            info.mode = StringField(params, "mode") == "selectMultiple" ? WebFileChooserInfo::Mode::OpenMultiple
                                                                        : WebFileChooserInfo::Mode::Open;
            listener->OnShowFileChooser(this, info);
        }
    } else if (method == "Page.windowOpen") {
        if (auto* listener = GetViewListener()) {
            const Json& features = Field(params, "windowFeatures");
            listener->OnShowCreatedWebView(this, url_, WebURL(WebStringFromUtf8(StringField(params, "url"))),
                                           features.is_array() && !features.empty());
        }
    } else if (method == "Page.javascriptDialogOpening") {
        OnScriptDialog(params);
    } else if (method == "Fetch.requestPaused") {
        OnRequestPaused(params);
    }
}

void ChromiumWebView::OnFrameNavigated(const Json& params)
{
    const Json& frame = Field(params, "frame");
    const std::string frameId = StringField(frame, "id");
    const bool isMain = StringField(frame, "parentId").empty();
    const std::string unreachable = StringField(frame, "unreachableUrl");
    const bool isErrorPage = !unreachable.empty();
    const WebURL url =
        ReportedURL(isErrorPage ? unreachable : StringField(frame, "url") + StringField(frame, "urlFragment"));
    if (isMain) {
        // The frames of the document before are gone with it; the browser reports no detach for them.
        std::erase_if(frameNumbers_, [&frameId](const auto& frame) { return frame.first != frameId; });
        std::erase_if(frameURLs_, [&frameId](const auto& frame) { return frame.first != frameId; });
    }
    frameURLs_[frameId] = url;
    if (isMain) {
        mainFrameId_ = frameId;
        mainFrameIsErrorPage_ = isErrorPage;
        navigationPending_ = false;
        if (!isErrorPage) {
            url_ = url;
        }
    }
    if (auto* listener = GetLoadListener()) {
        listener->OnBeginLoadingFrame(this, FrameNumber(frameId), isMain, url, isErrorPage);
    }
    if (isMain && !isErrorPage && !destroyed_) {
        if (auto* listener = GetViewListener()) {
            listener->OnChangeAddressBar(this, url);
        }
    }
}

void ChromiumWebView::OnFrameStoppedLoading(const Json& params)
{
    const std::string frameId = StringField(params, "frameId");
    const bool isMain = frameId == mainFrameId_;
    // The end of the document before a navigation that has not committed yet leaves it loading.
    if (isMain && !navigationPending_) {
        loading_ = false;
    }
    const auto known = frameURLs_.find(frameId);
    if (known == frameURLs_.end() || (isMain && mainFrameIsErrorPage_)) {
        return;
    }
    if (auto* listener = GetLoadListener()) {
        listener->OnFinishLoadingFrame(this, FrameNumber(frameId), isMain, known->second);
    }
}

void ChromiumWebView::OnScreencastFrame(const Json& params)
{
    // A frame is acknowledged when Update takes it, so that the browser makes no more frames than
    // the program shows; one it replaces, or one of a paused view, is let go at once.
    AcknowledgeFrame();
    const int64_t frame = IntField(params, "sessionId");
    if (paused_) {
        Send("Page.screencastFrameAck", {{"sessionId", frame}});
        return;
    }
    pendingFrame_ = StringField(params, "data");
    unacknowledgedFrame_ = frame;
}

void ChromiumWebView::AcknowledgeFrame()
{
    if (unacknowledgedFrame_) {
        Send("Page.screencastFrameAck", {{"sessionId", *unacknowledgedFrame_}});
        unacknowledgedFrame_.reset();
    }
}

void ChromiumWebView::PaintPendingFrame()
{
    AcknowledgeFrame();
    if (pendingFrame_.empty()) {
        return;
    }
    const std::string data = std::move(pendingFrame_);
    pendingFrame_.clear();
    const auto png = Base64Decode(data);
    BgraImage image;
    std::string error;
    if (!png || !DecodePremultipliedPng(*png, width_, height_, image, error)) {
        // Frames painted before the last resize reached the page have the old size.
        if (!png || !error.starts_with("frame of")) {
            DebugLog("ChromiumWebView: frame dropped: %s", png ? error.c_str() : "not base64");
        }
        return;
    }
    Rect changed{0, 0, width_, height_};
    if (!surface_ || surfaceWidth_ != width_ || surfaceHeight_ != height_) {
        ReleaseSurface();
        surface_ = core_.Factory().CreateSurface(this, width_, height_);
        surfaceWidth_ = width_;
        surfaceHeight_ = height_;
    } else if (shownPixels_.size() == image.pixels.size()) {
        changed = ChangedRect(shownPixels_, image.pixels, width_, height_);
    }
    if (surface_ && !changed.IsEmpty()) {
        surface_->Paint(image.pixels.data(), width_ * 4, changed, changed);
    }
    shownPixels_ = std::move(image.pixels);
}

void ChromiumWebView::OnRequestPaused(const Json& params)
{
    const std::string requestId = StringField(params, "requestId");
    const std::string address = StringField(Field(params, "request"), "url");
    if (largeDocument_ && address == largeDocument_->address) {
        Send("Fetch.fulfillRequest",
             {{"requestId", requestId},
              {"responseCode", 200},
              {"responseHeaders", Json::array({{{"name", "Content-Type"}, {"value", largeDocument_->mediaType}}})},
              {"body", largeDocument_->base64Body}});
    } else {
        Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Failed"}});
    }
}

void ChromiumWebView::OnConsoleCall(const Json& params)
{
    std::string message;
    bool holdsObjects = false;
    const Json& arguments = Field(params, "args");
    if (arguments.is_array()) {
        for (const Json& argument : arguments) {
            if (!message.empty()) {
                message += ' ';
            }
            message += ConsoleText(argument);
            holdsObjects = holdsObjects || !StringField(argument, "objectId").empty();
        }
    }
    if (holdsObjects) {
        Send("Runtime.releaseObjectGroup", {{"objectGroup", "console"}});
    }
    const Json& frames = Field(Field(params, "stackTrace"), "callFrames");
    const Json& top = frames.is_array() && !frames.empty() ? frames[0] : Field(params, "stackTrace");
    // Scripts written in the document have no address of their own; their source is the document.
    const std::string source = StringField(top, "url");
    if (auto* listener = GetViewListener()) {
        listener->OnAddConsoleMessage(this, WebStringFromUtf8(message),
                                      static_cast<int32_t>(IntField(top, "lineNumber")) + 1,
                                      source.empty() ? url_.Spec() : ReportedURL(source).Spec());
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
    contexts_[id] = {StringField(auxiliary, "frameId"), std::move(origin), ++lastDocument_,
                     StringField(context, "uniqueId")};
    if (StringField(auxiliary, "frameId") == mainFrameId_ && BoolField(auxiliary, "isDefault")) {
        mainContextId_ = id;
    }
}

void ChromiumWebView::OnExecutionContextDestroyed(const Json& params)
{
    const int64_t id = IntField(params, "executionContextId");
    contexts_.erase(id);
    if (id == mainContextId_) {
        mainContextId_ = 0;
    }
}

void ChromiumWebView::OnFrameDetached(const Json& params)
{
    // A swapped frame goes on in another renderer under the same id.
    if (StringField(params, "reason") != "swap") {
        ForgetFrame(StringField(params, "frameId"));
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
    document.isMainFrame = mainContextId_ != 0 && contextId == mainContextId_;
    document.origin = WebStringFromUtf8(context->second.origin);
    document.documentId = context->second.document;
    return document;
}

void ChromiumWebView::OnScriptDialog(const Json& params)
{
    // Nobody answers a page's dialogs; without an answer its scripts would wait forever.
    const std::string type = StringField(params, "type");
    DebugLog("ChromiumWebView: %s answered: %s", type.c_str(),
             LoggedPageText(StringField(params, "message")).c_str());
    Send("Page.handleJavaScriptDialog", {{"accept", type == "alert" || type == "beforeunload"}});
}

void ChromiumWebView::OnBindingCalled(const Json& params)
{
    const Json& payload = Field(params, "payload");
    if (StringField(params, "name") != kPageBindingName || !payload.is_string()) {
        return;
    }
    // The binding is in every frame's context: which one called is judged by its context id, as it
    // stands when the call arrives. Only the top-level document reports what the helper reports.
    const CallingDocument caller = Caller(IntField(params, "executionContextId"));
    const std::string& text = payload.get_ref<const std::string&>();
    if (text.size() > kMostBindingPayloadBytes) {
        core_.PageLog().Write("ChromiumWebView: a message on the binding from " +
                              std::string(caller.isMainFrame ? "" : "a frame of ") + ToUtf8(caller.origin) +
                              " was skipped: it is larger than " + std::to_string(kMostBindingPayloadBytes >> 20) +
                              " MiB");
        return;
    }
    const Json message = ParseJson(text);
    const std::string kind = StringField(message, "k");
    if (kind == "call") {
        OnPageCall(message, caller);
    } else if (!caller.isMainFrame) {
        return;
    } else if (kind == "cursor") {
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
        for (const Json& text : texts) {
            const Json value = text.is_string() ? ParseJson(text.get_ref<const std::string&>()) : Json();
            arguments.Push(text.is_string() && !value.is_discarded() ? FromJson(value) : JSValue());
        }
    }
    handler->OnMethodCall(this, global->id, method, arguments, caller);
}

void ChromiumWebView::OnPagePopup(const Json& message)
{
    auto* listener = GetMenuListener();
    if (!listener) {
        return;
    }
    WebPopupMenuInfo info;
    const int32_t side = kLargestViewSide;
    info.bounds = {ClampInt(IntField(message, "x"), -side, side), ClampInt(IntField(message, "y"), -side, side),
                   ClampInt(IntField(message, "w"), 0, side), ClampInt(IntField(message, "h"), 0, side)};
    info.itemHeight = ClampInt(IntField(message, "ih", 1), 1, side);
    info.itemFontSize = std::clamp(NumberField(message, "fs"), 0.0, static_cast<double>(side));
    info.selectedItem = ClampInt(IntField(message, "si", -1), -1, static_cast<int32_t>(kMostPopupItems));
    info.rightAligned = BoolField(message, "ra");
    const Json& items = Field(message, "items");
    if (items.is_array()) {
        for (const Json& item : items) {
            if (info.items.size() == kMostPopupItems) {
                break;
            }
            info.items.push_back({MenuItemType(IntField(item, "t")), WebStringFromUtf8(StringField(item, "l")),
                                  BoolField(item, "r"), BoolField(item, "e", true)});
        }
    }
    listener->OnShowPopupMenu(this, info);
}

} // namespace NexluminaBootStrapper::Engine
