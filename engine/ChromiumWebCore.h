#pragma once

#include "base/RateLimitedLog.h"
#include "engine/BrowserProcess.h"
#include "engine/DevToolsPipe.h"
#include "engine/FrameShare.h"
#include "engine/ProtocolJson.h"
#include "engine/WebCore.h"

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace NexluminaBootStrapper::Engine {

class ChromiumWebView;

// The engine over one headless Chromium, driven through its DevTools protocol on a pipe; one
// browser target per view. The browser starts with the first view and again with the first view
// after it ended; it ends with the core. Everything runs on the calling thread: Update takes a
// frame's share of what has arrived (see FrameShare) without waiting, and only the calls that
// need an answer wait, each until its time-out. No start of the browser is waited for, nor the
// making of a view, nor its set-up: a view asked for before the browser has answered, or before
// its target has been made, is not made, and is made when it is asked for again once it has; a
// view loads its pages once the browser has set it up. A browser that ends, breaks the protocol,
// answers no call or reads nothing of what waits for it in time, or reads so little that the
// launcher would hold too much for it, is given up, and each of its views gets a crash notice; so
// does a view whose renderer ends. A browser given up is started again within a bounded series of
// starts with pauses between them (see BrowserRestarts). The browser runs in its sandbox where it
// can: a launcher that runs as root starts it without, and so does one whose browser ended before
// it answered because the sandbox could not be made. Whether the browser reads and answers is
// judged by its progress over time: bytes taken since the last look, an answer to any call, which
// counts as it is read, behind no page's events (a call that is waited for counts only an answer
// written since it was sent); the views' events are handled view by view in turn. A page that
// sends more than its share has its view stopped (see PageShare), and nothing a page does gives
// the browser up. The bounds stand in BrowserBounds.
class ChromiumWebCore final : public WebCore {
public:
    explicit ChromiumWebCore(WebConfig config);
    ~ChromiumWebCore() override;

    void Update() override;
    // Starts the browser without waiting for it, so that it may have answered by the first view.
    void Prepare() override;

    // The browser's process id, 0 while none runs; its process group has the same id.
    pid_t BrowserProcessId() const;

    // For the views.
    using ReplyHandler = std::function<void(const Json& reply)>;
    struct Command {
        const char* method;
        Json params;
    };
    // Sends without waiting. The handler gets the reply inside a later Update; without one, an
    // error reply is logged.
    void Send(const char* method, Json params, const std::string& sessionId, ReplyHandler onReply = {});
    // Commands sent together whose results are awaited later.
    struct PostedCalls {
        std::vector<const char*> methods;
        std::vector<int64_t> ids;
        std::string sessionId;
        double sent = 0;
        double deadline = 0;
    };
    // Sends the commands at once and waits for all their results, up to the call time-out; a
    // command without a result (error, time-out, no browser) gives nothing.
    std::vector<std::optional<Json>> CallAll(const std::vector<Command>& commands, const std::string& sessionId);
    // The same in two steps: the commands are sent now, and their results waited for, up to the
    // call time-out from now, when they are needed.
    PostedCalls PostAll(const std::vector<Command>& commands, const std::string& sessionId);
    std::vector<std::optional<Json>> AwaitAll(const PostedCalls& calls);
    // The results without waiting, once every command has been answered (or the browser is
    // gone); nothing while some are still to come. A browser that does not answer them by their
    // time-out is given up by Update.
    std::optional<std::vector<std::optional<Json>>> TakeAnswers(const PostedCalls& calls);
    std::optional<Json> Call(const char* method, Json params, const std::string& sessionId);
    // The program's clock, which every time-out reads.
    double Now() const;
    // Counts up each time a browser starts; views of an earlier browser are dead.
    uint64_t Generation() const { return generation_; }
    bool IsRunning() const { return browser_ != nullptr; }
    void DestroyView(ChromiumWebView* view);
    SurfaceFactory& Factory() const { return EffectiveSurfaceFactory(); }
    // For lines that pages can cause as often as they like; written out in Update.
    RateLimitedLog& PageLog() { return pageLog_; }

private:
    struct PendingCall {
        std::string method;
        std::string sessionId;
        double sent = 0;
        double deadline = 0;
        // When the browser took its last byte: its answer is due from then.
        double taken = 0;
        ReplyHandler handler;
    };
    static constexpr double kNotTaken = std::numeric_limits<double>::infinity();
    // What a call keeps while it waits: its names are short, and no handler keeps more than a few
    // pointers and numbers (a navigation's names the navigation, not its address).
    static constexpr std::size_t keptBytesACall = sizeof(PendingCall) + 256;
    // How a look at the pipe ended.
    enum class Reading { Drained, Done, ShareSpent, BrowserGone };

    // One try at a view: the browser started when none runs, and the view made on a target that
    // was made for it in earlier frames; else such a target asked for, once for each view asked.
    WebView* MakeWebView(int32_t width, int32_t height) override;
    // The browser that runs refused to make a view, and is not started again for it.
    void RefusedView();
    // Starts the browser when none runs, without waiting for it; true once it has answered.
    bool StartBrowser();
    // Takes the answer to the first call of a launched browser, once it has come; false while it
    // is still to come within its time-out, and when the browser is given up without one.
    bool TakeFirstAnswer();
    bool AwaitsBrowser() const override { return startCall_ || !makings_.empty() || !madeTargets_.empty(); }
    // Takes the answers that have come for the targets being made, and asks for what follows.
    void AdvanceMakings();
    // Closes the targets made beyond the views that asked for one in vain in the frame before.
    void CloseUnwantedTargets(std::size_t wanted);
    // Whether a target is being asked for whose id is not known yet.
    bool AsksForTarget() const;
    // A view's target, or one being made or made for a view.
    bool IsOurTarget(const std::string& targetId) const;
    void ForgetMakings();
    bool BrowserRuns() const override { return browser_ != nullptr; }
    // Starts the process and asks for its first answer without waiting for it.
    bool LaunchBrowser();
    enum class BrowserEnd { Ended, Unresponsive };
    // `failed`: when it last worked, for one that did not answer what it was asked then.
    void GiveUpBrowser(const char* reason, BrowserEnd end, std::optional<double> failed = std::nullopt);
    // Of a browser given up before its first word in its sandbox: why the sandbox failed, if it did.
    const char* NoSandboxCause() const;
    void StopBrowser();
    PostedCalls PostAllWithin(const std::vector<Command>& commands, const std::string& sessionId,
                              double timeoutSeconds);
    std::optional<int64_t> Post(const char* method, Json params, const std::string& sessionId, ReplyHandler handler,
                                double timeoutSeconds);
    // Gives up a browser whose pipe is closed, or that has taken no byte of what waits for it within
    // the call time-out, or for which the launcher holds more than it may; false then.
    bool AfterWrite(DevToolsPipe::Written written);
    // What the launcher holds for the browser: what waits in its pipe and what the waiting calls keep.
    std::size_t HeldBytes() const;
    // Writes what waits for the browser, as far as it takes it now; false when it is given up.
    bool FlushPipe();
    // Takes what has arrived under the share, until the pipe is drained, the share spent, or done().
    Reading ReadMessages(FrameShare& share, const std::function<bool()>& done = {});
    // Hands what has come of the message under way to its reading; `soFar` is all of it that came.
    void ReadOn(std::string_view soFar, bool whole);
    // The message that arrived whole, read to its end; `judged` once its page took it.
    void Take(const std::string& text, bool answer, bool judged, FrameShare& share);
    // A message of `bytes` of a view's session, judged by its head and its end before it is parsed:
    // false when it is dropped, as one of a page that was stopped.
    bool TakesPageMessage(const std::string& sessionId, std::string_view head, std::size_t bytes);
    // The browser answered the call of this id.
    void NoteAnswer(int64_t id);
    // The calls whose last byte the browser has taken by now.
    void NoteTakenCalls(double now);
    // Since when an answer is due without one: the later of the last answer and the taking of the
    // call that waits longest; never while no call waits, or none has been taken whole.
    double AnswerDueSince() const;
    // A message not taken: a call whose answer it was fails now, as one without an answer.
    void Skip(std::string_view head, const std::string& why);
    void Route(Json message);
    bool Answered(const PostedCalls& calls) const;
    // The results of calls that are no longer awaited; each missing one is logged unless the
    // browser is given up for it.
    std::vector<std::optional<Json>> CollectAnswers(const PostedCalls& calls, bool givenUp);
    void Dispatch(const Json& message);
    void HandleBrowserEvent(const std::string& method, const Json& params);
    // A target that ends is taken as ended as soon as its word is read, also while a call waits:
    // what waits for its answers waits no longer, and nothing more is sent to it.
    void NoteTargetEnd(const Json& message);
    // A page's dialog is answered as soon as its word is read (see ChromiumWebView::AnswerScriptDialog).
    void AnswerDialog(const Json& message);
    void EndView(ChromiumWebView& view, TerminationStatus status);
    // What is sent to a view's session no longer waits for an answer.
    void ForgetCalls(const std::string& sessionId);
    // No answer to any call within the time-out while calls wait gives the browser up as not
    // answering; a call past its own time-out while others are answered gets no answer. Half-way
    // through such a wait, a call of the browser itself tells whether it answers at all.
    void ExpireCalls();
    void NotifyEndedViews();
    // Takes the next message of each session that has one, in turn; false once none is left or the
    // frame's time is out (the first message is taken whatever the time). An event of a page that
    // was stopped is dropped.
    bool DispatchRound(bool& first);
    // A view of the browser that runs now.
    ChromiumWebView* FindView(const std::function<bool(const ChromiumWebView&)>& matches) const;
    ChromiumWebView* FindViewBySession(const std::string& sessionId) const;
    ChromiumWebView* FindViewByTarget(const std::string& targetId) const;

    // Whether the browser runs in its sandbox: never for a launcher that runs as root (the browser
    // refuses it then); else it is tried, and kept once the browser has answered in it or has
    // ended for another cause than the sandbox.
    enum class Sandbox { Untried, Works, Unusable };

    WebConfig config_;
    Sandbox sandbox_;
    std::unique_ptr<BrowserProcess> browser_;
    std::unique_ptr<DevToolsPipe> pipe_;
    // The first call of a browser that has been launched, until its answer has been taken.
    std::optional<PostedCalls> startCall_;
    uint64_t generation_ = 0;
    // Whether a view was made on the browser that runs now.
    bool madeView_ = false;
    int64_t lastCallId_ = 0;
    std::map<int64_t, PendingCall> pending_;
    std::set<int64_t> awaited_;
    std::map<int64_t, Json> awaitedReplies_;
    // Events and answers read and not handled yet, by session ("" the browser's own): Update
    // handles them under its share, a message of each session in turn.
    std::map<std::string, std::deque<Json>> inbox_;
    // The message that has begun to arrive, read as it comes, and how much of it has been read.
    std::optional<JsonReading> reading_;
    std::size_t readTo_ = 0;
    // The calls that wait to be written, each with the count of bytes written at its end.
    std::deque<std::pair<std::size_t, int64_t>> untaken_;
    // When the browser last answered a call, as the launcher read it.
    double answered_ = 0;
    // The latest time that an answer read is sure to have been written after: the taking of the
    // call it answers, or the last look that found the pipe empty. An answer that the browser wrote
    // before a call was sent, and that is read while the call waits, shows nothing of whether it
    // answers meanwhile.
    double answerWrittenAfter_ = 0;
    bool askedForAnswer_ = false;
    // When the launcher last looked at what the browser sent, and when a look last found nothing
    // more in the pipe.
    double lookedAt_ = 0;
    double drainedAt_ = 0;
    // When the browser last took bytes of what waits for it, and how many it had taken then.
    double wrote_ = 0;
    std::size_t writtenAtLook_ = 0;
    FrameShare frameShare_;
    // The targets of views being made, each asked for and then attached to, in the order asked;
    // the target's id once it has been made.
    struct Making {
        PostedCalls call;
        std::string targetId;
    };
    std::vector<Making> makings_;
    // Targets made and attached to that no view holds yet.
    struct MadeTarget {
        std::string targetId;
        std::string sessionId;
    };
    std::vector<MadeTarget> madeTargets_;
    // Views asked for since the last Update that got none: each has a making of its own under way.
    std::size_t unmadeAsks_ = 0;
    // Page targets that no view held when they were told, while a target of ours was being asked
    // for: closed once none is, unless one of them is ours.
    std::vector<std::string> strangers_;
    std::vector<std::shared_ptr<ChromiumWebView>> views_;
    std::vector<std::shared_ptr<ChromiumWebView>> destroyed_;
    RateLimitedLog pageLog_;
};

} // namespace NexluminaBootStrapper::Engine
