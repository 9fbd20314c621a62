/*
 * A call such as Resize takes effect at once and leaves a line in calls_, while notices, paints
 * and scrolls become closures in pending_ that run when DeliverPending is called. Script calls are
 * checked against document_, which SetURL advances, so a call meant for an earlier document finds
 * no object and gets no result. Remote objects are just numbers with labels: the numbers come back
 * through InvokeRemote and its siblings, and the label makes the recorded line readable. The
 * surface belongs to the core's factory, and SurfaceForPaint and ReleaseSurface keep it in step
 * with the view's size and life.
 */
#include "engine/ScriptedWebView.h"

#include "engine/DocumentOrigin.h"
#include "engine/ProtocolJson.h"
#include "engine/ScriptedWebCore.h"

namespace NexluminaBootStrapper::Engine {
namespace {

std::string Text(const WebString& text) { return ToUtf8(text); }
std::string Decimal(int64_t number) { return std::to_string(number); }
std::string Flag(bool flag) { return flag ? "true" : "false"; }

} // namespace

ScriptedWebView::ScriptedWebView(ScriptedWebCore& core, int32_t number, int32_t width, int32_t height)
    : core_(core), number_(number), width_(width), height_(height)
{
    // Makes the first surface, so that GetSurface has an answer before any paint. The factory
    // receives this view while it is still being constructed, when weak_from_this is still empty.
    SurfaceForPaint();
}

ScriptedWebView::~ScriptedWebView() = default;

void ScriptedWebView::Record(std::string call) { calls_.push_back(std::move(call)); }

void ScriptedWebView::LoadURL(const WebURL& url)
{
    Record("LoadURL " + Text(url.Spec()));
    // Only the address and the document number change: loading_ stays as it was and no notice is
    // queued, so a test raises the load's notices itself.
    SetURL(url);
}

void ScriptedWebView::SetURL(const WebURL& url)
{
    url_ = url;
    // Counts up even when the address is the same. The number starts at 1, so after the first
    // LoadURL the view shows document 2 and a script sent to document 1 is refused.
    ++document_;
}

void ScriptedWebView::Stop() { Record("Stop"); }
void ScriptedWebView::GoBack() { Record("GoBack"); }
void ScriptedWebView::GoForward() { Record("GoForward"); }
void ScriptedWebView::Reload(bool ignoreCache) { Record("Reload " + Flag(ignoreCache)); }

void ScriptedWebView::Resize(int32_t width, int32_t height)
{
    Record("Resize " + Decimal(width) + " " + Decimal(height));
    // The surface keeps its old size until SurfaceForPaint next compares the two; a resize alone
    // does not replace it.
    width_ = width;
    height_ = height;
}

void ScriptedWebView::SetTransparent(bool transparent)
{
    Record("SetTransparent " + Flag(transparent));
    transparent_ = transparent;
}

void ScriptedWebView::SetZoom(int32_t percent) { Record("SetZoom " + Decimal(percent)); }

void ScriptedWebView::PauseRendering()
{
    Record("PauseRendering");
    paused_ = true;
}

void ScriptedWebView::ResumeRendering()
{
    Record("ResumeRendering");
    paused_ = false;
}

void ScriptedWebView::Focus() { Record("Focus"); }

void ScriptedWebView::InjectMouseMove(int32_t x, int32_t y) { Record("InjectMouseMove " + Decimal(x) + " " + Decimal(y)); }

void ScriptedWebView::InjectMouseDown(MouseButton button)
{
    Record("InjectMouseDown " + Decimal(static_cast<int32_t>(button)));
}

void ScriptedWebView::InjectMouseUp(MouseButton button)
{
    Record("InjectMouseUp " + Decimal(static_cast<int32_t>(button)));
}

void ScriptedWebView::InjectMouseWheel(int32_t vertical, int32_t horizontal)
{
    Record("InjectMouseWheel " + Decimal(vertical) + " " + Decimal(horizontal));
}

void ScriptedWebView::InjectKeyboardEvent(const WebKeyboardEvent& event)
{
    Record("InjectKeyboardEvent " + Decimal(static_cast<int32_t>(event.type)) + " " + Decimal(event.virtualKeyCode));
    // The recorded line holds only the type and the virtual-key code, so the whole event is kept
    // for checks of its text and modifiers.
    keyboardEvents_.push_back(event);
}

JSValue ScriptedWebView::CreateGlobalJavascriptObject(const WebString& name)
{
    Record("CreateGlobalJavascriptObject " + Text(name));
    // Tested after recording, so failed attempts show up in the calls too. With a count of 2, the
    // first two calls give undefined and the third makes the object.
    if (globalObjectFailures_ > 0) {
        --globalObjectFailures_;
        return {};
    }
    auto found = globalObjects_.find(std::u16string(name.View()));
    // A name asked for again gets its earlier id, also after a new load, since SetURL leaves
    // globalObjects_ alone. Handles given out before therefore still mean the same object.
    const uint32_t id = found != globalObjects_.end() ? found->second : NewRemoteObject(name);
    globalObjects_[std::u16string(name.View())] = id;
    // The handle refers to the view weakly and does not keep it alive. The view must be owned by a
    // shared_ptr, or the reference is empty.
    return JSObject::Remote(weak_from_this(), id);
}

JSValue ScriptedWebView::ExecuteJavascriptWithResult(const WebString& script, int64_t documentId)
{
    if (documentId != document_) {
        Record("ExecuteJavascriptWithResult " + Text(script) + " in gone document " + Decimal(documentId));
        return {};
    }
    Record("ExecuteJavascriptWithResult " + Text(script));
    return ScriptResult(script);
}

JSValue ScriptedWebView::ScriptResult(const WebString& script) const
{
    for (const auto& [text, value] : scriptResults_) {
        if (text == script) {
            return value;
        }
    }
    return {};
}

void ScriptedWebView::ExecuteJavascript(const WebString& script, int64_t documentId)
{
    Record("ExecuteJavascript " + Text(script) +
           (documentId == document_ ? std::string() : " in gone document " + Decimal(documentId)));
}

void ScriptedWebView::CallJavascriptFunction(const WebString& objectName, const WebString& functionName,
                                             const JSArray& arguments, int64_t documentId)
{
    // An empty name is looked up, and recorded, as "window", so a test sets a result for that text
    // to receive such calls.
    const WebString name = objectName.IsEmpty() ? WebString(u"window") : objectName;
    const std::string call = Text(name) + "." + Text(functionName) + " " + Describe(arguments);
    if (documentId != document_) {
        Record("CallJavascriptFunction " + call + " in gone document " + Decimal(documentId));
        return;
    }
    const JSValue target = ScriptResult(name);
    if (!target.IsObject()) {
        Record("CallJavascriptFunction " + call + ": no object");
        return;
    }
    // Success is not recorded here. For a remote object of this view the line comes from
    // InvokeRemote and carries the object's label, which can differ from the name used to find it.
    JSObject(target.ToObject()).Invoke(functionName, arguments);
}

void ScriptedWebView::DidChooseFiles(const WebStringArray& files)
{
    // Starts as an array so that choosing no files is still written as an empty list.
    Json names = Json::array();
    for (const WebString& file : files) {
        names.push_back(Text(file));
    }
    Record("DidChooseFiles " + DumpJson(names));
}

void ScriptedWebView::DidSelectPopupMenuItem(int32_t itemIndex) { Record("DidSelectPopupMenuItem " + Decimal(itemIndex)); }
void ScriptedWebView::DidCancelPopupMenu() { Record("DidCancelPopupMenu"); }

void ScriptedWebView::Destroy()
{
    Record("Destroy");
    core_.Record("Destroy " + Decimal(number_));
    // Clearing pending_ does not reach a batch that DeliverPending has already taken out. This
    // flag stops that batch when a listener destroys the view in the middle of it.
    destroyed_ = true;
    pending_.clear();
    ReleaseSurface();
}

void ScriptedWebView::ReleaseSurface()
{
    // The test and the reset let this run twice, once from Destroy and again when the core ends,
    // without giving the same surface back a second time.
    if (surface_) {
        core_.Factory().DestroySurface(surface_);
        surface_ = nullptr;
    }
}

void ScriptedWebView::SetRemoteProperty(uint32_t remoteId, const WebString& name, const JSValue& value)
{
    Record("SetProperty " + Label(remoteId) + "." + Text(name) + " " + Describe(value));
}

void ScriptedWebView::SetRemoteCustomMethod(uint32_t remoteId, const WebString& name)
{
    Record("SetCustomMethod " + Label(remoteId) + "." + Text(name));
}

void ScriptedWebView::InvokeRemote(uint32_t remoteId, const WebString& method, const JSArray& arguments)
{
    Record("Invoke " + Label(remoteId) + "." + Text(method) + " " + Describe(arguments));
}

// Leaves no line in the calls. The label stays in labels_ and the id is not handed out again, so a
// later line about it still reads the same.
void ScriptedWebView::ReleaseRemote(uint32_t) {}

uint32_t ScriptedWebView::GlobalObjectId(const WebString& name) const
{
    const auto found = globalObjects_.find(std::u16string(name.View()));
    // 0 can stand for "none" because NewRemoteObject gives out 1 first.
    return found == globalObjects_.end() ? 0 : found->second;
}

void ScriptedWebView::SetScriptResult(const WebString& script, const JSValue& value)
{
    scriptResults_.emplace_back(script, value);
}

JSValue ScriptedWebView::PageObject(const WebString& label)
{
    // Each call makes a new object, even for a label used before, and GlobalObjectId does not find
    // it because it is not entered in globalObjects_.
    return JSObject::Remote(weak_from_this(), NewRemoteObject(label));
}

uint32_t ScriptedWebView::NewRemoteObject(const WebString& label)
{
    labels_[++lastRemoteId_] = label;
    return lastRemoteId_;
}

std::string ScriptedWebView::Label(uint32_t remoteId) const
{
    const auto found = labels_.find(remoteId);
    // An id that this view did not hand out is still written, for example as "[remote 7]".
    return found == labels_.end() ? "[remote " + Decimal(remoteId) + "]" : Text(found->second);
}

std::string ScriptedWebView::Describe(const JSValue& value) const
{
    // JSON has no form for a remote object, so one labelled window is written as the string
    // "[object window]".
    return DumpJson(ToJson(value, [this](uint32_t remoteId) { return Json("[object " + Label(remoteId) + "]"); }));
}

void ScriptedWebView::Queue(std::function<void()> delivery) { pending_.push_back(std::move(delivery)); }

void ScriptedWebView::DeliverPending()
{
    // A delivery may raise more; those wait for the next Update.
    std::deque<std::function<void()>> now;
    // The loop runs over a local queue, so a delivery that calls Queue cannot disturb the
    // iteration.
    now.swap(pending_);
    for (auto& delivery : now) {
        // Checked before each delivery: if the second of three notices destroys the view, the
        // third is dropped. Notices raised after Destroy are dropped here as well.
        if (destroyed_) {
            return;
        }
        delivery();
    }
}

// The notice's parameter types and the argument types are deduced as separate packs, so a listener
// method may take a value or a const reference without the caller matching it exactly.
template <class Listener, class... Parameters, class... Arguments>
void ScriptedWebView::Raise(Listener* (WebView::*listener)() const, void (Listener::*notice)(WebView*, Parameters...),
                            const Arguments&... arguments)
{
    // The arguments are captured by copy, since the caller's strings and addresses may be gone by
    // the time the notice is delivered.
    Queue([this, listener, notice, arguments...] {
        // With no listener set at that moment, the notice is dropped silently.
        if (Listener* receiver = (this->*listener)()) {
            (receiver->*notice)(this, arguments...);
        }
    });
}

void ScriptedWebView::RaiseBeginLoadingFrame(int64_t frameId, bool isMainFrame, const WebURL& url, bool isErrorPage)
{
    Raise(&WebView::GetLoadListener, &WebViewListener::Load::OnBeginLoadingFrame, frameId, isMainFrame, url,
          isErrorPage);
}

void ScriptedWebView::RaiseFailLoadingFrame(int64_t frameId, bool isMainFrame, const WebURL& url, int32_t errorCode,
                                            const WebString& errorDescription)
{
    Raise(&WebView::GetLoadListener, &WebViewListener::Load::OnFailLoadingFrame, frameId, isMainFrame, url, errorCode,
          errorDescription);
}

void ScriptedWebView::RaiseFinishLoadingFrame(int64_t frameId, bool isMainFrame, const WebURL& url)
{
    Raise(&WebView::GetLoadListener, &WebViewListener::Load::OnFinishLoadingFrame, frameId, isMainFrame, url);
}

void ScriptedWebView::RaiseDocumentReady(const WebURL& url)
{
    Raise(&WebView::GetLoadListener, &WebViewListener::Load::OnDocumentReady, url);
}

void ScriptedWebView::RaiseChangeAddressBar(const WebURL& url)
{
    Raise(&WebView::GetViewListener, &WebViewListener::View::OnChangeAddressBar, url);
}

void ScriptedWebView::RaiseChangeCursor(Cursor cursor)
{
    Raise(&WebView::GetViewListener, &WebViewListener::View::OnChangeCursor, cursor);
}

void ScriptedWebView::RaiseChangeFocus(FocusedElementType focusedType)
{
    Raise(&WebView::GetViewListener, &WebViewListener::View::OnChangeFocus, focusedType);
}

void ScriptedWebView::RaiseAddConsoleMessage(const WebString& message, int32_t lineNumber, const WebString& source)
{
    Raise(&WebView::GetViewListener, &WebViewListener::View::OnAddConsoleMessage, message, lineNumber, source);
}

void ScriptedWebView::RaiseShowCreatedWebView(const WebURL& openerURL, const WebURL& targetURL, bool isPopup)
{
    Raise(&WebView::GetViewListener, &WebViewListener::View::OnShowCreatedWebView, openerURL, targetURL, isPopup);
}

void ScriptedWebView::RaiseCrashed(TerminationStatus status)
{
    Raise(&WebView::GetProcessListener, &WebViewListener::Process::OnCrashed, status);
}

void ScriptedWebView::RaiseShowFileChooser(const WebFileChooserInfo& info)
{
    Raise(&WebView::GetDialogListener, &WebViewListener::Dialog::OnShowFileChooser, info);
}

void ScriptedWebView::RaiseShowPopupMenu(const WebPopupMenuInfo& info)
{
    Raise(&WebView::GetMenuListener, &WebViewListener::Menu::OnShowPopupMenu, info);
}

void ScriptedWebView::RaiseMethodCall(uint32_t remoteObjectId, const WebString& methodName, const JSArray& arguments,
                                      const std::optional<CallingDocument>& document)
{
    // The document is settled now, not at delivery: a call raised in document 1 still names
    // document 1 if LoadURL runs before the next Update.
    Raise(&WebView::GetJSMethodHandler, &JSMethodHandler::OnMethodCall, remoteObjectId, methodName, arguments,
          document.value_or(TopLevelDocument()));
}

void ScriptedWebView::RaiseMethodCall(const WebString& objectName, const WebString& methodName,
                                      const JSArray& arguments, const std::optional<CallingDocument>& document)
{
    // The name is resolved when the call is raised. An unknown name is not refused: the notice
    // goes out with id 0.
    RaiseMethodCall(GlobalObjectId(objectName), methodName, arguments, document);
}

CallingDocument ScriptedWebView::TopLevelDocument() const
{
    const std::string origin = DocumentOrigin(ToUtf8(url_.Spec()));
    // An address without an origin is reported as the text "null", which is how browsers write an
    // opaque origin.
    return {1, true, origin.empty() ? WebString(u"null") : WebStringFromUtf8(origin), document_};
}

Surface* ScriptedWebView::SurfaceForPaint()
{
    if (!surface_ || surfaceWidth_ != width_ || surfaceHeight_ != height_) {
        // The old surface goes back before the new one is made, so a pointer taken earlier from
        // GetSurface must not be used after a paint at a new size.
        ReleaseSurface();
        surface_ = core_.Factory().CreateSurface(this, width_, height_);
        // Noted even if the factory gave null; the test of surface_ above then makes the next
        // paint try again.
        surfaceWidth_ = width_;
        surfaceHeight_ = height_;
    }
    return surface_;
}

void ScriptedWebView::QueuePaint(std::vector<uint8_t> pixels)
{
    Queue([this, pixels = std::move(pixels)] {
        const Rect whole{0, 0, width_, height_};
        // Measured against the size at delivery: a 2 by 3 view needs 24 bytes, and pixels queued
        // before a resize to another area are dropped without touching the surface. Widening
        // before the multiplication keeps a large view from overflowing 32 bits.
        if (pixels.size() == static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4) {
            if (Surface* surface = SurfaceForPaint()) {
                surface->Paint(pixels.data(), width_ * 4, whole, whole);
            }
        }
    });
}

void ScriptedWebView::QueuePaint(std::vector<uint8_t> buffer, int32_t rowSpan, const Rect& sourceRect,
                                 const Rect& destRect)
{
    // No size check is made here, so the buffer must hold every row of sourceRect at rowSpan bytes
    // each.
    Queue([=, this, buffer = std::move(buffer)] {
        if (Surface* surface = SurfaceForPaint()) {
            surface->Paint(buffer.data(), rowSpan, sourceRect, destRect);
        }
    });
}

void ScriptedWebView::QueueScroll(int32_t dx, int32_t dy, const Rect& clipRect)
{
    Queue([=, this] {
        // After a resize this scrolls a newly made surface, which does not carry over the old
        // pixels.
        if (Surface* surface = SurfaceForPaint()) {
            surface->Scroll(dx, dy, clipRect);
        }
    });
}

} // namespace NexluminaBootStrapper::Engine
