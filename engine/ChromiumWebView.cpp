/*
 * Drives one browser target by sending protocol commands on its session and turning the target's
 * frame events into listener calls. SetUp posts the opening commands; Advance, run per frame,
 * collects the answers and releases the one navigation that may be waiting. Loads, reloads and
 * history steps pass through WhenReady, so none reaches the browser before set-up and
 * configuration are answered. Answers come back later through weak pointers, and navigation_ tells
 * which load they belong to. A page that sends more than its share is left for about:blank, while
 * url_ keeps its address for a later reload.
 */
#include "engine/ChromiumWebView.h"

#include "base/DebugLog.h"
#include "engine/DataUrl.h"
#include "engine/DocumentOrigin.h"
#include "engine/NetErrors.h"
#include "engine/PageScript.h"

#include <algorithm>
#include <utility>

namespace NexluminaBootStrapper::Engine {
namespace {

// Chromium refuses data URLs of 2 MiB and more; larger documents are served from memory.
constexpr std::size_t kLargestDataUrl = 1'500'000;
// The .invalid domain is reserved and never resolves, so nothing but the Fetch interception set up
// below can answer for this host.
constexpr const char* kLargeDocumentHost = "http://nx-engine.invalid/";

} // namespace

// The main frame's id is taken to be the target's id until a navigation reports one. Sides are
// clamped to 1 through 16384, so a width of 0 becomes 1. The core's generation is kept to tell
// later whether the core still runs the browser this session belongs to.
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
    // The binding, the helper script and the interception are asked for before any page is: while
    // setUp_ holds these calls the view is not ready, and navigations wait.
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

void ChromiumWebView::TakeSetUp()
{
    // No value means that answers are still to come: setUp_ is kept and asked again on the next
    // frame.
    const auto results = setUp_ ? core_.TakeAnswers(*setUp_) : std::nullopt;
    if (!results) {
        return;
    }
    // Cleared even when a command was refused, which is only logged; otherwise the view would
    // never become ready and its navigation would wait for good.
    setUp_.reset();
    if (!std::all_of(results->begin(), results->end(), [](const auto& result) { return result.has_value(); })) {
        DebugLog("ChromiumWebView: the browser refused to set the view up");
    }
}

void ChromiumWebView::Advance()
{
    if (!IsLive()) {
        return;
    }
    TakeSetUp();
    TakeConfiguration();
    // Flushed before readiness is tested, so that a change not yet sent or answered holds the
    // navigation back to a later frame.
    FlushConfiguration();
    if (IsReady() && waitingNavigation_) {
        // The member is emptied before the call, so the step runs once and may itself leave a new
        // one waiting without destroying the function that is running.
        std::exchange(waitingNavigation_, {})();
    }
}

void ChromiumWebView::WhenReady(Step step, std::function<void()> navigation)
{
    FlushConfiguration();
    // A step already waiting keeps a new one from overtaking it, even when the view has just
    // become ready.
    if (IsReady() && !waitingNavigation_) {
        // A load replaces whatever waits; a reload or history step replaces only another of its
        // kind. LoadURL followed by Reload keeps the load, while Reload followed by LoadURL keeps
        // the load too.
        navigation();
    } else if (step == Step::Navigation || !waitingNavigation_ || waitingStep_ != Step::Navigation) {
        waitingNavigation_ = std::move(navigation);
        waitingStep_ = step;
    }
}

bool ChromiumWebView::IsLive() const
{
    // A core that was started again has another generation, and a session id from before means
    // nothing to it.
    return !destroyed_ && !ended_ && core_.IsRunning() && core_.Generation() == generation_;
}

void ChromiumWebView::Send(const char* method, Json params, ChromiumWebCore::ReplyHandler onReply)
{
    // For a view that is not live the command is dropped silently, and onReply is not called from
    // here.
    if (IsLive()) {
        core_.Send(method, std::move(params), sessionId_, std::move(onReply));
    }
}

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
    // Set before the listener is called, so that a listener which gets back here is not told
    // twice.
    endNoticed_ = true;
    if (auto* listener = GetProcessListener()) {
        listener->OnCrashed(this, endStatus_);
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
    TakeUpPage();
    // The state changes at once, even if the command has to wait: GetURL and IsLoading answer for
    // the new page as soon as the load is asked for.
    url_ = url;
    loading_ = true;
    navigationPending_ = true;
    const uint64_t navigation = ++navigation_;
    std::string address = ToUtf8(url.Spec());
    if (address.size() > kLargestDataUrl) {
        if (auto data = ParseDataUrl(address)) {
            std::string standIn = kLargeDocumentHost;
            standIn += "document-";
            standIn += std::to_string(++largeDocumentCount_);
            LargeDocument document{std::move(standIn), url, std::move(data->mediaType), std::move(data->base64Body)};
            // Copied before the document is moved into the member. Only the latest large document
            // is kept.
            address = document.address;
            largeDocument_ = std::move(document);
        }
    }
    // What waits for the browser keeps the address once: the answer names the navigation.
    WhenReady(Step::Navigation, [this, address = std::move(address), navigation] {
        Send("Page.navigate", {{"url", address}}, [weak = weak_from_this(), navigation](const Json& reply) {
            // The answer may come after the view is gone, hence the weak pointer. The waiting step
            // itself can hold a plain this, since the view owns it.
            if (const auto view = weak.lock()) {
                view->OnNavigated(navigation, reply);
            }
        });
    });
}

void ChromiumWebView::OnNavigated(uint64_t navigation, const Json& reply)
{
    const Json& error = Field(reply, "error");
    // Failure comes in two forms: a protocol error when the command was refused, or an errorText
    // in the result when the load failed. With neither, text is empty and the frame events tell
    // the rest.
    std::string text = error.is_object() ? StringField(error, "message") : StringField(Field(reply, "result"), "errorText");
    // One that a later navigation took the place of fails for no page the view shows.
    if (text.empty() || destroyed_ || navigation != navigation_) {
        return;
    }
    const int32_t code = error.is_object() ? kNetErrorInvalidUrl : NetErrorCode(text);
    loading_ = false;
    navigationPending_ = false;
    if (auto* listener = GetLoadListener()) {
        listener->OnFailLoadingFrame(this, FrameNumber(mainFrameId_), true, url_, code, WebStringFromUtf8(text));
    }
}

bool ChromiumWebView::TakesPageMessage(std::size_t bytes, double now)
{
    // The message that passes the share is itself dropped, since StopPage sets the flag that is
    // returned. While the page is stopped, nothing is counted.
    if (!pageStopped_ && !pageShare_.Take(bytes, now)) {
        StopPage("it sent " + pageShare_.Passed());
    }
    return !pageStopped_;
}

void ChromiumWebView::StopPage(const std::string& why)
{
    pageStopped_ = true;
    stopNoticeDue_ = true;
    // The address may carry the sign-in token: its origin tells the page, "null" for one of no host.
    const std::string origin = DocumentOrigin(ToUtf8(url_.Spec()));
    DebugLog("ChromiumWebView: the page of %s was stopped: %s", origin.empty() ? "null" : origin.c_str(),
             why.c_str());
    // Outlasts pageStopped_: messages are taken again once the blank page is there, but Reload
    // must still know to load url_ instead of reloading the blank page.
    leftForBlank_ = true;
    waitingNavigation_ = {};
    contexts_.clear();
    mainContextId_ = 0;
    loading_ = false;
    navigationPending_ = false;
    // Makes the answer to a load still under way stale: if that was number 3, navigation_ is now 4
    // and OnNavigated ignores it.
    ++navigation_;
    // What its document sent before it was left has come by the answer.
    Send("Page.navigate", {{"url", "about:blank"}}, [weak = weak_from_this()](const Json&) {
        // A navigation asked for meanwhile has already resumed the page; restarting its count here
        // would forget what the new page has sent.
        if (const auto view = weak.lock(); view && view->pageStopped_) {
            view->ResumePage();
        }
    });
}

void ChromiumWebView::ResumePage()
{
    pageStopped_ = false;
    pageShare_.Restart();
}

void ChromiumWebView::TakeUpPage()
{
    leftForBlank_ = false;
    if (pageStopped_) {
        ResumePage();
    }
}

void ChromiumWebView::NotifyStopped()
{
    // StopPage only marks the notice as due; it is told here. The mark is cleared even when the
    // view has ended or been destroyed, so it is never told late.
    if (!std::exchange(stopNoticeDue_, false) || destroyed_ || ended_) {
        return;
    }
    if (auto* listener = GetLoadListener()) {
        listener->OnFailLoadingFrame(this, FrameNumber(mainFrameId_), true, url_, kNetErrorFailed,
                                     WebString(u"the page sends more than the launcher takes"));
    }
}

void ChromiumWebView::Stop()
{
    // A waiting navigation has not reached the browser, so Page.stopLoading could not stop it.
    waitingNavigation_ = {};
    Send("Page.stopLoading", Json::object());
    loading_ = false;
}

void ChromiumWebView::GoBack() { NavigateInHistory(-1); }

void ChromiumWebView::GoForward() { NavigateInHistory(1); }

void ChromiumWebView::NavigateInHistory(int32_t step)
{
    TakeUpPage();
    WhenReady(Step::Other, [this, step] { AskNavigationHistory(step); });
}

void ChromiumWebView::AskNavigationHistory(int32_t step)
{
    Send("Page.getNavigationHistory", Json::object(), [weak = weak_from_this(), step](const Json& reply) {
        const auto view = weak.lock();
        const Json& result = Field(reply, "result");
        const Json& entries = Field(result, "entries");
        // With three entries and the current index at 2, a step forward gives 3 and is ignored,
        // while a step back gives 1 and loads that entry. loading_ is set only once an entry is
        // found, so a step past either end leaves it as it was.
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
    // A stopped page was left for a blank one: it is loaded again.
    if (leftForBlank_) {
        Navigate(url_);
        return;
    }
    loading_ = true;
    WhenReady(Step::Other, [this, ignoreCache] { Send("Page.reload", {{"ignoreCache", ignoreCache}}); });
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

void ChromiumWebView::SetTransparent(bool transparent)
{
    // Without a color the command removes the override, which brings the default background back.
    Send("Emulation.setDefaultBackgroundColorOverride",
         transparent ? Json{{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}} : Json::object());
}

void ChromiumWebView::SetZoom(int32_t percent)
{
    percent = std::clamp(percent, 10, 1000);
    // An unchanged zoom must not mark the configuration as changed, since that makes the view
    // unready and holds navigations back.
    if (percent != zoom_) {
        zoom_ = percent;
        configurationChanged_ = true;
    }
}

void ChromiumWebView::DidChooseFiles(const WebStringArray& files)
{
    const int64_t node = fileChooserNode_;
    // Cleared even when no file was chosen, so one chooser is answered at most once; 0 means that
    // none is waiting.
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

int64_t ChromiumWebView::FrameNumber(const std::string& frameId)
{
    // The next number is used up only if the frame is new. Frames A and B get 1 and 2; if A is
    // forgotten and seen again it gets 3, so a number never passes to another frame.
    const auto [found, added] = frameNumbers_.try_emplace(frameId, lastFrameNumber_ + 1);
    if (added) {
        ++lastFrameNumber_;
    }
    return found->second;
}

std::size_t ChromiumWebView::TrackedFrameCount() const
{
    // Counts the ids found in either map once: with A and B numbered and addresses for B and C,
    // the result is 2 + 1 = 3.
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

void ChromiumWebView::OnFrameNavigated(const Json& params)
{
    const Json& frame = Field(params, "frame");
    const std::string frameId = StringField(frame, "id");
    const bool isMain = StringField(frame, "parentId").empty();
    const std::string unreachable = StringField(frame, "unreachableUrl");
    // For a failed load the browser shows a page of its own and gives the address that failed as
    // unreachableUrl, which is the one reported.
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
        // The new document has committed, so the next stop event of the main frame is its own and
        // may end loading_.
        navigationPending_ = false;
        if (!isErrorPage) {
            url_ = url;
        }
    }
    if (auto* listener = GetLoadListener()) {
        listener->OnBeginLoadingFrame(this, FrameNumber(frameId), isMain, url, isErrorPage);
    }
    // The load listener may have destroyed the view, so this is checked again before the second
    // listener is called.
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
    // A frame without a known address has nothing to report, and an error page in the main frame
    // is told as begun but not as finished.
    if (known == frameURLs_.end() || (isMain && mainFrameIsErrorPage_)) {
        return;
    }
    if (auto* listener = GetLoadListener()) {
        listener->OnFinishLoadingFrame(this, FrameNumber(frameId), isMain, known->second);
    }
}

void ChromiumWebView::OnFrameDetached(const Json& params)
{
    // A swapped frame goes on in another renderer under the same id.
    if (StringField(params, "reason") != "swap") {
        // Doing this for a swapped frame would lose its address and give it a new number when it
        // is next reported.
        ForgetFrame(StringField(params, "frameId"));
    }
}

} // namespace NexluminaBootStrapper::Engine
