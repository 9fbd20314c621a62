/*
 * Keeps the list of live browsers, the bottom-to-top order of the visible ones, and the native
 * functions that pages may call. Reports about a view come in by view index and go to the browser
 * that owns it. A page call is judged by its origin, name and length, then queued with its
 * arguments; the bound functions run later, in Update, not while the call is being received. A
 * browser has to be registered before it can be shown, and a view needs an index from NewViewIndex
 * before functions can be bound to it.
 */
#include "webui/WebBrowsersManager.h"

#include "base/DebugLog.h"
#include "base/Exception.h"
#include "base/TextConversion.h"
#include "platform/HeldSecrets.h"
#include "webui/PageCallArguments.h"
#include "webui/PageTexts.h"
#include "webui/WebBrowser.h"

#include <algorithm>
#include <exception>
#include <string>
#include <utility>

namespace NexluminaBootStrapper {
namespace {

// Set by the constructor and cleared first thing in the destructor, so GetInstance already gives
// null while the remaining browsers are being deleted.
WebBrowsersManager* instance = nullptr;

// Pages choose the names they call: a long one is cut short in the log.
constexpr std::size_t kLoggedNameBytes = 64;

// Compares addresses only and never reads the browser, so it can be asked about a pointer whose
// browser may have ended.
bool Contains(const std::vector<WebBrowser*>& list, const WebBrowser* browser)
{
    return std::find(list.begin(), list.end(), browser) != list.end();
}

// Keeps the order of the others, which matters for visible_, where position is drawing order. A
// browser not in the list changes nothing.
void Erase(std::vector<WebBrowser*>& list, const WebBrowser* browser)
{
    list.erase(std::remove(list.begin(), list.end(), browser), list.end());
}

// Returns a copy, because the converter that holds the converted text is a temporary that ends
// with this statement.
std::string Ansi(const String& text) { return WideToAnsi(text.CStr()).Get(); }

// The cut comes after the conversion, so the limit counts bytes of the converted text, not
// characters of the name.
std::string LoggedName(const String& name)
{
    return Os::QuotedStart(Ansi(name), kLoggedNameBytes);
}

} // namespace

WebBrowsersManager::WebBrowsersManager()
    : refusals_("WebBrowsersManager: page calls of further functions or origins were refused or dropped")
{
    instance = this;
}

// Browsers still registered at this point belong to the manager and are deleted with it.
WebBrowsersManager::~WebBrowsersManager()
{
    instance = nullptr;
    // With no manager set, the browsers' destructors leave the manager alone.
    const std::vector<WebBrowser*> browsers = browsers_;
    for (WebBrowser* browser : browsers) {
        delete browser;
    }
}

WebBrowsersManager* WebBrowsersManager::GetInstance() { return instance; }
bool WebBrowsersManager::HasInstance() { return instance != nullptr; }

// A width or height of 0 or less is ignored and the old size stays, which also keeps such values
// out of the divisions in PixelsToFractionX and PixelsToFractionY. The new size is stored before
// the browsers resize, so fractions they convert on the way already give new pixels.
void WebBrowsersManager::SetScreenSize(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0) {
        return;
    }
    screenWidth_ = width;
    screenHeight_ = height;
    OnScreenResized();
    for (WebBrowser* browser : std::vector<WebBrowser*>(browsers_)) {
        browser->ResizeViews();
    }
}

// Walks a copy, since a retry can change the list. A browser registered during the walk is not
// visited, and one that ended is skipped by its address before anything is called on it.
void WebBrowsersManager::RetryUnmadeViews()
{
    for (WebBrowser* browser : std::vector<WebBrowser*>(browsers_)) {
        // What a browser's reload tells its listeners may end others.
        if (IsRegistered(browser)) {
            browser->RetryUnmadeViews();
        }
    }
}

bool WebBrowsersManager::IsBusy() const { return false; }

// The cast drops the fraction of a pixel: 0.5 of a width of 1365 is 682.5 and gives 682.
// Converting back with PixelsToFractionX can therefore give a slightly smaller fraction.
int32_t WebBrowsersManager::FractionToPixelsX(float fraction) const
{
    return static_cast<int32_t>(double(screenWidth_) * double(fraction));
}

int32_t WebBrowsersManager::FractionToPixelsY(float fraction) const
{
    return static_cast<int32_t>(double(screenHeight_) * double(fraction));
}

float WebBrowsersManager::PixelsToFractionX(int32_t pixels) const
{
    return static_cast<float>(double(pixels) / double(screenWidth_));
}

float WebBrowsersManager::PixelsToFractionY(int32_t pixels) const
{
    return static_cast<float>(double(pixels) / double(screenHeight_));
}

// The four key and character functions here take no input: they answer false whatever the view or
// key.
bool WebBrowsersManager::InjectKeyMessage(int32_t, int32_t, int32_t) { return false; }
bool WebBrowsersManager::InjectCharMessage(int32_t, char16_t) { return false; }
bool WebBrowsersManager::InjectCharIntoView(int32_t, int32_t, int32_t, int32_t) { return false; }
bool WebBrowsersManager::InjectKeyIntoView(int32_t, int32_t, int32_t) { return false; }
void WebBrowsersManager::Reserved1(int32_t, bool) {}
void WebBrowsersManager::Reserved2() {}

// Refusing a second registration keeps each pointer in the list once, which the destructor relies
// on to delete each browser once.
void WebBrowsersManager::OnWebBrowserCreated(WebBrowser* browser)
{
    if (Contains(browsers_, browser)) {
        DebugLog("WebBrowsersManager::OnWebBrowserCreated called for an already existing web browser!");
        return;
    }
    browsers_.push_back(browser);
}

// Only the list of live browsers changes here. A browser that is still shown has to go through
// Hide first, or visible_ would keep its pointer.
void WebBrowsersManager::OnWebBrowserDestroyed(WebBrowser* browser)
{
    if (!Contains(browsers_, browser)) {
        DebugLog("WebBrowsersManager::OnWebBrowserDestroyed called for a non-existing web browser!");
        return;
    }
    Erase(browsers_, browser);
}

// Keeps browsers that stay on top above the others. With A, T1 and T2 visible, where T1 and T2
// stay on top, showing an ordinary B takes T1 and T2 out, adds B and puts them back: A, B, T1, T2.
// A new browser that stays on top is simply added last, above T1 and T2.
void WebBrowsersManager::Show(WebBrowser* browser)
{
    if (Contains(visible_, browser)) {
        DebugLog("WebBrowsersManager::Show called for a visible web browser!");
        return;
    }
    if (!Contains(browsers_, browser)) {
        DebugLog("WebBrowsersManager::Show called for non-existing web browser!");
        return;
    }
    std::vector<WebBrowser*> lifted;
    if (!browser->StaysOnTop()) {
        // Iterates over a copy because Erase below changes visible_ inside the loop.
        for (WebBrowser* shown : std::vector<WebBrowser*>(visible_)) {
            if (!shown->StaysOnTop()) {
                continue;
            }
            lifted.push_back(shown);
            if (shown->HasNavigationBar()) {
                RemoveFromView(shown->GetViewIndex(WebBrowser::NavigationBarSlot));
            }
            RemoveFromView(shown->GetActiveViewIndex());
            Erase(visible_, shown);
        }
    }
    visible_.push_back(browser);
    if (browser->HasNavigationBar()) {
        AddToView(browser->GetViewIndex(WebBrowser::NavigationBarSlot));
    }
    AddToView(browser->GetActiveViewIndex());
    for (WebBrowser* shown : lifted) {
        visible_.push_back(shown);
        AddToView(shown->GetActiveViewIndex());
        if (shown->HasNavigationBar()) {
            AddToView(shown->GetViewIndex(WebBrowser::NavigationBarSlot));
        }
    }
}

// Removes the view of the slot that is active now, so the active slot has to be the one that is in
// the drawing. The browser stays registered and can be shown again.
void WebBrowsersManager::Hide(WebBrowser* browser)
{
    if (!Contains(visible_, browser)) {
        DebugLog("WebBrowsersManager::Hide called for a non-visible web browser!");
        return;
    }
    RemoveFromView(browser->GetActiveViewIndex());
    if (browser->HasNavigationBar()) {
        RemoveFromView(browser->GetViewIndex(WebBrowser::NavigationBarSlot));
    }
    Erase(visible_, browser);
}

// Puts a browser's views back at its own height after they changed. With A, B, C visible and A
// refreshed, the views of C and then B are taken out, A's are added, and B's and C's follow again.
// The browser's own old views are not removed here; the caller has to have done that.
void WebBrowsersManager::RefreshBrowserViews(WebBrowser* browser)
{
    std::vector<int32_t> above;
    for (auto shown = visible_.rbegin(); shown != visible_.rend() && *shown != browser; ++shown) {
        if ((*shown)->HasNavigationBar()) {
            above.push_back((*shown)->GetViewIndex(WebBrowser::NavigationBarSlot));
            RemoveFromView(above.back());
        }
        above.push_back((*shown)->GetActiveViewIndex());
        RemoveFromView(above.back());
    }
    if (browser->HasNavigationBar()) {
        AddToView(browser->GetViewIndex(WebBrowser::NavigationBarSlot));
    }
    AddToView(browser->GetActiveViewIndex());
    // The views were collected from the top down, so adding them in reverse restores the lower
    // browsers first.
    for (auto view = above.rbegin(); view != above.rend(); ++view) {
        AddToView(*view);
    }
}

// Indices only count up and are not handed out again, so an index that a browser still stores for
// a destroyed view cannot come to mean a newer one.
int32_t WebBrowsersManager::NewViewIndex() { return viewCount_++; }

bool WebBrowsersManager::IsRegistered(const WebBrowser* browser) const { return Contains(browsers_, browser); }

// Gives null for an index that no registered browser owns; the OnView functions then drop the
// report, as can happen when a view outlasts its browser.
WebBrowser* WebBrowsersManager::FindBrowserByViewIndex(int32_t view) const
{
    for (WebBrowser* browser : browsers_) {
        if (browser->OwnsViewIndex(view)) {
            return browser;
        }
    }
    return nullptr;
}

bool WebBrowsersManager::HasBrowserForView(int32_t view) const { return FindBrowserByViewIndex(view) != nullptr; }

// Searches from the top down, so of two overlapping browsers under the pointer the upper one gets
// the input. A browser that accepts none is passed over and the one below it is tried. Without
// requireMouseOver the pointer does not count.
WebBrowser* WebBrowsersManager::FindInputTarget(bool requireMouseOver) const
{
    for (auto browser = visible_.rbegin(); browser != visible_.rend(); ++browser) {
        if ((*browser)->AcceptsInput() && (!requireMouseOver || (*browser)->IsMouseOver())) {
            return *browser;
        }
    }
    return nullptr;
}

bool WebBrowsersManager::HasInputTarget() const { return FindInputTarget(false) != nullptr; }
bool WebBrowsersManager::HasVisibleBrowsers() const { return !visible_.empty(); }
// Here and in the Fire functions below, the browser is not looked up in the list: the pointer must
// be to a living one.
void WebBrowsersManager::LoadURLIntoBrowser(WebBrowser* browser, const String& url) { browser->LoadURL(url); }

void WebBrowsersManager::FireGameBroadcasterKBButton(WebBrowser* browser) { browser->FireGameBroadcasterKBButton(); }
void WebBrowsersManager::FireCloseKBButton(WebBrowser* browser) { browser->FireCloseKBButton(); }
void WebBrowsersManager::FireTriggerKBButton(WebBrowser* browser) { browser->FireTriggerKBButton(); }
void WebBrowsersManager::FireReloadKBButton(WebBrowser* browser) { browser->FireReloadKBButton(); }

// Passes its own parameter object because the call without one would report false. The object ends
// with this call, so listeners must not keep a reference to it.
void WebBrowsersManager::FireFileChooserVisibilityChanged(WebBrowser* browser, bool visible)
{
    WebBrowser::FileChooserVisibilityChangedParams params(visible);
    browser->FireFileChooserVisibilityChanged(params);
}

void WebBrowsersManager::OnViewFinishedLoading(int32_t view)
{
    if (WebBrowser* browser = FindBrowserByViewIndex(view)) {
        browser->OnFinishLoading(view);
    }
}

void WebBrowsersManager::OnViewFailedLoading(int32_t view)
{
    if (WebBrowser* browser = FindBrowserByViewIndex(view)) {
        browser->OnFailLoading(view);
    }
}

void WebBrowsersManager::OnViewConsoleMessage(int32_t view, const String& source, int32_t line, const String& message)
{
    if (WebBrowser* browser = FindBrowserByViewIndex(view)) {
        browser->OnJavaScriptConsoleMessage(view, source, line, message);
    }
}

void WebBrowsersManager::OnViewJavaScriptAlert(int32_t view, const String& url, const String& message)
{
    if (WebBrowser* browser = FindBrowserByViewIndex(view)) {
        browser->OnJavaScriptAlert(view, url, message);
    }
}

// Several different callbacks may share one name in a view, and Update runs them all in the order
// they were bound. The same callback under the same name is refused even with another owner. The
// owner is handed to the callback as its user data and is the key for UnbindOwner.
bool WebBrowsersManager::Bind(int32_t view, const String& name, NativeFunction callback, void* owner)
{
    if (view < 0 || view >= viewCount_) {
        DebugLog("WebBrowsersManager::Bind called for a non-existing web view!");
        return false;
    }
    if (IsBound(view, name, callback)) {
        return false;
    }
    bindings_.push_back({view, name, callback, owner});
    return true;
}

// Hands the functions of a lost view to its replacement. One that the new view already has is
// erased instead of moved, so it does not run twice per call. The two indices must differ: with
// equal ones, each binding would count as its own duplicate and be erased.
void WebBrowsersManager::MoveBindings(int32_t from, int32_t to)
{
    for (auto binding = bindings_.begin(); binding != bindings_.end();) {
        if (binding->viewIndex != from) {
            ++binding;
        } else if (IsBound(to, binding->name, binding->callback)) {
            binding = bindings_.erase(binding);
        } else {
            binding->viewIndex = to;
            ++binding;
        }
    }
}

// Goes from the end to the start, so an erase moves only entries that were already looked at.
// Queued calls stay; Update runs whatever is still bound when their turn comes.
void WebBrowsersManager::UnbindOwner(void* owner)
{
    for (std::size_t i = bindings_.size(); i > 0; --i) {
        if (bindings_[i - 1].owner == owner) {
            bindings_.erase(bindings_.begin() + static_cast<std::ptrdiff_t>(i - 1));
        }
    }
}

// The parameters are copied because the call runs later, in Update, while the caller keeps its
// own. Null stays null and reaches the callback as null.
void WebBrowsersManager::QueueNativeCall(int32_t view, const String& name, const JsonMemberList* parameters,
                                         const NativeCallSource& source)
{
    // Its arguments are parsed already: there is no text to bound.
    if (AcceptsPageCall(view, name, source, false, 0)) {
        Enqueue(view, name, parameters ? std::make_unique<JsonMemberList>(*parameters) : nullptr, source);
    }
}

// Checks nothing and takes over the arguments; the check belongs to the callers.
void WebBrowsersManager::Enqueue(int32_t view, const String& name, std::unique_ptr<JsonMemberList> parameters,
                                 const NativeCallSource& source)
{
    queue_.push_back({view, name, std::move(parameters), source});
}

// The length is checked before the text is parsed, so an overlong text costs no parsing.
void WebBrowsersManager::OnNativeCallJSON(int32_t view, const String& name, const String& text,
                                          const NativeCallSource& source)
{
    if (AcceptsPageCall(view, name, source, false, text.Length())) {
        QueueNativeCallJSON(view, name, text, source);
    }
}

// Parses and queues without a check of its own, so AcceptsPageCall has to have accepted the call
// first.
void WebBrowsersManager::QueueNativeCallJSON(int32_t view, const String& name, const String& text,
                                             const NativeCallSource& source)
{
    Enqueue(view, name, PageCallArguments(text), source);
}

// An empty origin is not the same as none set: once stored, it makes AcceptsPageCall refuse every
// call of the view.
void WebBrowsersManager::SetViewTrustedOrigin(int32_t view, const String& origin)
{
    trustedOrigins_[view] = origin;
}

// Touches only waiting calls. The view's bindings and trusted origin stay for the next document it
// shows.
void WebBrowsersManager::DropNativeCalls(int32_t view)
{
    std::erase_if(queue_, [this, view](const NativeCall& call) {
        if (call.viewIndex != view) {
            return false;
        }
        refusals_.Write("WebBrowsersManager: the page call " + LoggedName(call.name) + " from " +
                        Ansi(call.source.origin) + " was dropped: its document is gone");
        return true;
    });
}

// A null callback matches any function bound under the name.
bool WebBrowsersManager::IsBound(int32_t view, const String& name, NativeFunction callback) const
{
    return std::any_of(bindings_.begin(), bindings_.end(), [&](const NativeCallBinding& binding) {
        return binding.viewIndex == view && binding.name == name && (!callback || binding.callback == callback);
    });
}

// Decides whether a page call may enter the queue, and logs a refusal. The reason of length is
// given only when the origin and name were accepted.
bool WebBrowsersManager::AcceptsPageCall(int32_t view, const String& name, const NativeCallSource& source,
                                         bool needsTrustedOrigin, std::size_t argumentTextLength)
{
    const auto trusted = trustedOrigins_.find(view);
    // Calls from frames are refused in every case. If an origin is set for the view, it alone
    // decides: a matching call passes even when its name is not bound, and Update then runs
    // nothing for it. If none is set, the name must be bound, and needsTrustedOrigin refuses the
    // call outright.
    const bool accepted = source.topLevel && (trusted != trustedOrigins_.end()
                                                  ? !trusted->second.IsEmpty() && source.origin == trusted->second
                                                  : !needsTrustedOrigin && IsBound(view, name));
    const bool withinBound = argumentTextLength <= mostArgumentTextLength;
    if (!accepted || !withinBound) {
        // The arguments stay out of the log: they may hold what the user typed.
        refusals_.Write("WebBrowsersManager: the page call " + LoggedName(name) + " from " +
                        (source.topLevel ? "" : "a frame of ") + Ansi(source.origin) + " was refused" +
                        (accepted ? ": its arguments are longer than " + std::to_string(mostArgumentTextLength) +
                                        " characters"
                                  : ""));
    }
    return accepted && withinBound;
}

// Gives the document that a call into the view's page may go to, or nothing when the page shown
// now is not the right one. A view with no origin set passes the origin check here, and a document
// of 0 is never returned.
std::optional<int64_t> WebBrowsersManager::PageCallDocument(int32_t view, const String& what,
                                                            const NativeCallSource& shown)
{
    const auto trusted = trustedOrigins_.find(view);
    const bool ofTrustedOrigin =
        trusted == trustedOrigins_.end() || (!trusted->second.IsEmpty() && shown.origin == trusted->second);
    // Matters only while a function called from this same view is running. If document 7 of the
    // view made the call and the view now shows document 8, the answer must not reach 8. Calls
    // into other views, or outside Update, are not held to this.
    const bool callerShown = !running_ || running_->viewIndex != view || running_->document == shown.document;
    if (ofTrustedOrigin && callerShown && shown.document != 0) {
        return shown.document;
    }
    refusals_.Write("WebBrowsersManager: " + Ansi(what) + " was dropped: the view shows " + Ansi(shown.origin) +
                    (callerShown ? "" : ", not the document that called"));
    return std::nullopt;
}

// Runs the waiting calls in the order they came. A call that a function queues meanwhile is run in
// this same pass, because the queue is emptied only at the end.
void WebBrowsersManager::Update()
{
    refusals_.Flush();
    // Functions may bind, unbind and queue calls while they run: lengths are read at every step.
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        // View and name are copied because the queue may grow and move its entries while functions
        // run. The arguments need no copy: they are held by pointer, which stays the same when the
        // entry moves.
        const int32_t view = queue_[i].viewIndex;
        const String name = queue_[i].name;
        const JsonMemberList* parameters = queue_[i].parameters.get();
        // What the functions call in the view's page goes back to the document that called them.
        running_ = RunningCall{view, queue_[i].source.document};
        for (std::size_t b = 0; b < bindings_.size(); ++b) {
            // A copy, since the callback may change the list of bindings while it runs.
            const NativeCallBinding binding = bindings_[b];
            if (binding.viewIndex == view && binding.name == name) {
                RunNativeCall(binding, parameters);
            }
        }
    }
    // Cleared after the last call, so that PageCallDocument stops comparing with a document whose
    // call is over.
    running_.reset();
    queue_.clear();
}

// A failure is logged and ends only this function; Update goes on with the other functions of the
// call and with the next calls.
void WebBrowsersManager::RunNativeCall(const NativeCallBinding& binding, const JsonMemberList* parameters)
{
    // What a page sends is outside input: a function that fails on it must not end the frame.
    try {
        binding.callback(parameters, binding.owner);
    } catch (const Exception& e) {
        DebugLog("WebBrowsersManager::Update: the page call %s failed: %s", WideToAnsi(binding.name.CStr()).Get(),
                 WideToAnsi(e.GetMessage().CStr()).Get());
    } catch (const std::exception& e) {
        DebugLog("WebBrowsersManager::Update: the page call %s failed: %s", WideToAnsi(binding.name.CStr()).Get(),
                 e.what());
    }
}

// The transparent background lets what lies behind the view show through; the other rules turn off
// text selection and hide overflowing content along with its scroll bars.
String WebBrowsersManager::GetTransparentStyleHtml()
{
    return String(u"<style>body{background-color: transparent;-webkit-user-select: none;overflow: hidden;\t}</style>");
}

// The text is converted anew at each call; nothing is cached here.
String WebBrowsersManager::GetNativeBridgeScript()
{
    return PageTexts::ToString(PageTexts::nativeBridgeScript);
}

} // namespace NexluminaBootStrapper
