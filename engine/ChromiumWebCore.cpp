#include "engine/ChromiumWebCore.h"

#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/LoggedPageText.h"
#include "engine/ChromiumWebView.h"
#include "platform/ProgramPath.h"
#include "platform/UserNamespace.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>
#include <unistd.h>

namespace NexluminaBootStrapper::Engine {
namespace {

// How long a closing browser gets to end by itself before its group is killed.
constexpr int kCloseWaitMilliseconds = 2000;
constexpr int kPollMilliseconds = 5;
// What a closing browser's pipe is read of between two looks at whether it has ended.
constexpr std::size_t kCloseReadStepBytes = std::size_t(64) << 10;
// How long a browser whose pipe has closed gets to end before it is killed.
constexpr int kEndWaitMilliseconds = 500;

std::string FindBrowser()
{
    for (const char* name : {"chromium-headless-shell", "chromium"}) {
        std::string found = Os::FindProgramOnPath(name);
        if (!found.empty()) {
            return found;
        }
    }
    return {};
}

// The browser writes a reply's id first, and an event's method: the start of a message tells what
// it was.
std::optional<int64_t> LeadingId(std::string_view head)
{
    constexpr std::string_view prefix = "{\"id\":";
    if (!head.starts_with(prefix)) {
        return std::nullopt;
    }
    int64_t id = 0;
    const char* digits = head.data() + prefix.size();
    if (std::from_chars(digits, head.data() + head.size(), id).ec != std::errc()) {
        return std::nullopt;
    }
    return id;
}

std::string LeadingMethod(std::string_view head)
{
    constexpr std::string_view prefix = "{\"method\":\"";
    if (!head.starts_with(prefix)) {
        return {};
    }
    head.remove_prefix(prefix.size());
    const std::size_t end = head.find('"');
    return end == std::string_view::npos ? std::string() : std::string(head.substr(0, end));
}

// What a page wrote on its console, in an error or in a dialog is only ever logged, and a log line
// shows a few KiB of it: each string of such an event is cut to this as the event is read.
constexpr std::size_t kMostPageTextBytes = BrowserBounds::pageTextBytes;
// What the lexer may read of one message once its long strings are taken aside: its parse fits a
// frame's share of time, and so does a message that a page fills with its own text.
constexpr std::size_t kMostParsedMessageBytes = BrowserBounds::parsedBytes.most;
constexpr std::size_t kMostBindingMessageBytes = BrowserBounds::bindingMessageBytes.most;
// What one read of the pipe takes at most, so that a frame's share of time is looked at while a
// large message comes.
constexpr std::size_t kReadStepBytes = std::size_t(256) << 10;
constexpr std::size_t kMostHeldBytes = BrowserBounds::heldBytes.most;
// The start of a message, which tells how it is read.
constexpr std::size_t kHeadBytes = 64;
// However its string was escaped (six bytes of "\u0041" stand for one), a text cut to this is
// longer than what its log line reads of it, and so is logged as the start that it is.
static_assert(kMostPageTextBytes / 6 > kLoggedPageTextMostRead);

// "16 MiB", "64 KiB": a bound as a log line tells it.
std::string SizeText(std::size_t bytes)
{
    return bytes % (std::size_t(1) << 20) == 0 ? std::to_string(bytes >> 20) + " MiB" : std::to_string(bytes >> 10) + " KiB";
}

bool IsBindingCall(std::string_view message)
{
    return LeadingMethod(message.substr(0, kHeadBytes)) == "Runtime.bindingCalled";
}

bool CarriesPageText(std::string_view message)
{
    const std::string method = LeadingMethod(message.substr(0, kHeadBytes));
    return method == "Runtime.consoleAPICalled" || method == "Runtime.exceptionThrown" ||
           method == "Page.javascriptDialogOpening";
}

// The browser writes the session of an event of a view last: the end of a message tells whose it
// is. Empty for a message of the browser's own, and for one written otherwise.
std::string TrailingSessionId(std::string_view message)
{
    constexpr std::string_view key = ",\"sessionId\":\"";
    constexpr std::size_t mostIdBytes = 64;
    if (!message.ends_with("\"}")) {
        return {};
    }
    const std::string_view tail = message.substr(message.size() - std::min(message.size(), mostIdBytes + key.size() + 2));
    const std::size_t found = tail.rfind(key);
    if (found == std::string_view::npos) {
        return {};
    }
    const std::string_view id = tail.substr(found + key.size(), tail.size() - found - key.size() - 2);
    return id.find_first_of("\"\\") == std::string_view::npos ? std::string(id) : std::string();
}

} // namespace

ChromiumWebCore::ChromiumWebCore(WebConfig config)
    : config_(std::move(config)), sandbox_(geteuid() == 0 ? Sandbox::Unusable : Sandbox::Untried),
      frameShare_(FrameShare::frame, GetTimeSeconds()),
      pageLog_("ChromiumWebCore: further lines about what pages sent were left out")
{
}

ChromiumWebCore::~ChromiumWebCore()
{
    for (const auto& view : views_) {
        view->MarkDestroyed();
        view->ReleaseSurface();
    }
    views_.clear();
    destroyed_.clear();
    StopBrowser();
}

double ChromiumWebCore::Now() const { return GetTimeSeconds(); }

pid_t ChromiumWebCore::BrowserProcessId() const { return browser_ ? browser_->Pid() : 0; }

void ChromiumWebCore::Prepare()
{
    if (!browser_) {
        LaunchBrowser();
    }
}

bool ChromiumWebCore::StartBrowser()
{
    const bool sandboxed = sandbox_ == Sandbox::Untried;
    if ((browser_ || LaunchBrowser()) && TakeFirstAnswer()) {
        return true;
    }
    // Given up before its first answer, a browser in its sandbox is started once more without it.
    return sandboxed && sandbox_ == Sandbox::Unusable && StartBrowser();
}

bool ChromiumWebCore::TakeFirstAnswer()
{
    if (!startCall_) {
        return true;
    }
    // A message handled may give the browser up, and its first call with it.
    ReadMessages(frameShare_, [this] { return !startCall_ || Answered(*startCall_); });
    if (!startCall_) {
        return false;
    }
    const bool timedOut = !Answered(*startCall_);
    if (timedOut && Now() < startCall_->deadline) {
        return false;
    }
    // Answered, or out of time: nothing more is waited for.
    const PostedCalls call = std::move(*startCall_);
    startCall_.reset();
    if (CollectAnswers(call, timedOut).front()) {
        return true;
    }
    GiveUpBrowser("it did not answer after starting", BrowserEnd::Unresponsive, call.sent);
    return false;
}

bool ChromiumWebCore::LaunchBrowser()
{
    const std::string executable = config_.browserPath.empty() ? FindBrowser() : config_.browserPath;
    if (executable.empty()) {
        DebugLog("ChromiumWebCore: no chromium-headless-shell or chromium on the PATH");
        Restarts().End();
        return false;
    }
    const bool headlessShell =
        std::filesystem::path(executable).filename().string().find("headless-shell") != std::string::npos;
    std::vector<std::string> arguments = {
        headlessShell ? "--headless" : "--headless=new",
        "--disable-gpu",
        // The compositor runs in the browser's own process: no GPU process to start, and no frame
        // handed from one process to the other.
        "--in-process-gpu",
        // No render node: the browser draws in software and looks for no video-acceleration driver.
        "--render-node-override=",
        "--disable-quic",
        "--no-first-run",
        "--disable-background-networking",
        "--disable-component-update",
        "--disable-sync",
        "--remote-debugging-pipe",
    };
    if (sandbox_ == Sandbox::Unusable) {
        arguments.push_back("--no-sandbox");
        // Unusable before any browser started: only as root.
        if (generation_ == 0) {
            DebugLog("ChromiumWebCore: the browser runs without its sandbox: the launcher runs as root");
        }
    }
    browser_ = BrowserProcess::Start(executable, arguments, config_.logLevel == LogLevel::Verbose);
    if (!browser_) {
        Restarts().End();
        return false;
    }
    // A binding message too long to take is read past as it comes.
    pipe_ = std::make_unique<DevToolsPipe>(browser_->ReadDescriptor(), browser_->WriteDescriptor(),
                                           [](std::string_view head) {
                                               return IsBindingCall(head) ? kMostBindingMessageBytes
                                                                          : DevToolsPipe::mostMessageBytes;
                                           });
    ++generation_;
    madeView_ = false;
    answered_ = answerWrittenAfter_ = wrote_ = lookedAt_ = drainedAt_ = Now();
    askedForAnswer_ = false;
    writtenAtLook_ = 0;
    reading_.reset();
    PostedCalls first = PostAllWithin({{"Target.setDiscoverTargets", {{"discover", true}}}}, "", config_.startTimeoutSeconds);
    // A browser that ended before it took its first call was given up with it, which settled
    // whether it starts again: no answer is awaited of it.
    if (browser_) {
        startCall_ = std::move(first);
    }
    return browser_ != nullptr;
}

void ChromiumWebCore::GiveUpBrowser(const char* reason, BrowserEnd end, std::optional<double> failed)
{
    if (!browser_) {
        return;
    }
    if (end == BrowserEnd::Ended) {
        // Its pipe may close a moment before it has ended; how it ended tells why.
        browser_->WaitForExit(kEndWaitMilliseconds);
    }
    browser_->End();
    const std::string how = end == BrowserEnd::Ended ? "it ended " + browser_->HowItEnded() : "the launcher ended it";
    DebugLog("ChromiumWebCore: the browser is given up: %s; %s", reason, how.c_str());
    // Not a word yet from a browser in its sandbox: what it wrote, or the system, may tell that the
    // sandbox is what failed. Any other cause leaves the sandbox to the next start.
    const char* noSandbox = sandbox_ == Sandbox::Untried ? NoSandboxCause() : nullptr;
    if (noSandbox) {
        sandbox_ = Sandbox::Unusable;
        DebugLog("ChromiumWebCore: the browser did not start in its sandbox (%s); it runs without it from now on",
                 noSandbox);
    }
    // Views that wait for it across frames ask again, and the next start serves them.
    const bool again = Restarts().BrowserEnded(Now(), failed.value_or(Now()));
    if (!madeView_ && again) {
        DebugLog("ChromiumWebCore: the browser ended before the view was made; it is started again");
    } else if (!madeView_) {
        DebugLog("ChromiumWebCore: no view was made: the browser ended before it was made, %d times",
                 BrowserRestarts::starts);
    } else if (!again) {
        DebugLog("ChromiumWebCore: the browser is not started again: it failed %d times soon after it started",
                 BrowserRestarts::starts);
    }
    pipe_.reset();
    browser_.reset();
    startCall_.reset();
    ForgetMakings();
    pending_.clear();
    untaken_.clear();
    awaited_.clear();
    awaitedReplies_.clear();
    // What it sent and has not been handled concerns its views, which are told that they ended.
    inbox_.clear();
    reading_.reset();
}

void ChromiumWebCore::ForgetMakings()
{
    makings_.clear();
    madeTargets_.clear();
    strangers_.clear();
}

const char* ChromiumWebCore::NoSandboxCause() const
{
    return browser_->SaidNoSandbox()        ? "it said that it has no usable sandbox"
           : !Os::CanMakeUserNamespace() ? "this system makes no user namespace"
                                         : nullptr;
}

void ChromiumWebCore::StopBrowser()
{
    // Asked to close, the browser ends without a word; one whose pipe closes first reports that it
    // lost its client. Whatever it still sends is read, so that it never waits on a full pipe.
    Post("Browser.close", Json::object(), "", {}, kCloseWaitMilliseconds / 1000.0);
    if (!browser_) {
        return;
    }
    std::string ignored;
    DevToolsPipe::SkippedMessage ignoredSkipped;
    bool open = true;
    for (int waited = 0; open && waited < kCloseWaitMilliseconds && !browser_->HasExited(); waited += kPollMilliseconds) {
        // What waits to be written goes first, the close last.
        pipe_->Flush();
        pipe_->WaitReadable(kPollMilliseconds);
        // A step of it at a time: a browser that writes without end is read only until the wait ends.
        const std::size_t before = pipe_->BytesRead();
        DevToolsPipe::Arrival arrival = DevToolsPipe::Arrival::Message;
        while ((arrival == DevToolsPipe::Arrival::Message || arrival == DevToolsPipe::Arrival::Skipped) &&
               pipe_->BytesRead() - before < kCloseReadStepBytes) {
            arrival = pipe_->Next(ignored, ignoredSkipped, kCloseReadStepBytes);
        }
        open = arrival != DevToolsPipe::Arrival::Closed;
    }
    // Once its end of the pipe is closed, the browser is on its way out.
    if (!open) {
        browser_->WaitForExit(kCloseWaitMilliseconds);
    }
    browser_->CloseInput();
    pipe_.reset();
    browser_.reset();
    startCall_.reset();
    ForgetMakings();
    pending_.clear();
    untaken_.clear();
    awaited_.clear();
    awaitedReplies_.clear();
    inbox_.clear();
    reading_.reset();
}

WebView* ChromiumWebCore::MakeWebView(int32_t width, int32_t height)
{
    if (!StartBrowser()) {
        return nullptr;
    }
    if (madeTargets_.empty()) {
        // Each view asked for that gets none has a making of its own under way: asked for again in a
        // later frame, it takes up the one it had.
        if (++unmadeAsks_ > makings_.size()) {
            PostedCalls call = PostAll({{"Target.createTarget", {{"url", "about:blank"}}}}, "");
            if (browser_) {
                makings_.push_back({std::move(call), {}});
            }
        }
        return nullptr;
    }
    const MadeTarget target = madeTargets_.front();
    madeTargets_.erase(madeTargets_.begin());
    auto view = std::make_shared<ChromiumWebView>(*this, target.targetId, target.sessionId, width, height);
    views_.push_back(view);
    madeView_ = true;
    view->SetUp();
    return view.get();
}

void ChromiumWebCore::AdvanceMakings()
{
    const uint64_t generation = generation_;
    std::vector<Making> underWay;
    for (Making& making : std::exchange(makings_, {})) {
        // A browser given up meanwhile has ended what was made on it.
        if (!browser_ || generation_ != generation) {
            return;
        }
        const auto results = TakeAnswers(making.call);
        if (!results) {
            underWay.push_back(std::move(making));
            continue;
        }
        const bool created = making.targetId.empty();
        const std::string id =
            results->front() ? StringField(*results->front(), created ? "targetId" : "sessionId") : std::string();
        if (id.empty()) {
            if (!created) {
                Send("Target.closeTarget", {{"targetId", making.targetId}}, "");
            }
            RefusedView();
        } else if (created) {
            PostedCalls attach = PostAll({{"Target.attachToTarget", {{"targetId", id}, {"flatten", true}}}}, "");
            underWay.push_back({std::move(attach), id});
        } else {
            madeTargets_.push_back({making.targetId, id});
        }
    }
    if (!browser_ || generation_ != generation) {
        return;
    }
    makings_ = std::move(underWay);
    if (!AsksForTarget()) {
        for (const std::string& stranger : std::exchange(strangers_, {})) {
            if (!IsOurTarget(stranger)) {
                Send("Target.closeTarget", {{"targetId", stranger}}, "");
            }
        }
    }
}

void ChromiumWebCore::CloseUnwantedTargets(std::size_t wanted)
{
    while (!madeTargets_.empty() && madeTargets_.size() + makings_.size() > wanted) {
        Send("Target.closeTarget", {{"targetId", madeTargets_.back().targetId}}, "");
        madeTargets_.pop_back();
    }
}

bool ChromiumWebCore::AsksForTarget() const
{
    return std::any_of(makings_.begin(), makings_.end(), [](const Making& making) { return making.targetId.empty(); });
}

bool ChromiumWebCore::IsOurTarget(const std::string& targetId) const
{
    return FindViewByTarget(targetId) ||
           std::any_of(makings_.begin(), makings_.end(),
                       [&targetId](const Making& making) { return making.targetId == targetId; }) ||
           std::any_of(madeTargets_.begin(), madeTargets_.end(),
                       [&targetId](const MadeTarget& made) { return made.targetId == targetId; });
}

void ChromiumWebCore::RefusedView()
{
    // A browser that ended meanwhile was given up, which settled whether it starts again.
    if (browser_) {
        Restarts().End();
    }
}

void ChromiumWebCore::DestroyView(ChromiumWebView* view)
{
    const auto found = std::find_if(views_.begin(), views_.end(),
                                    [view](const std::shared_ptr<ChromiumWebView>& held) { return held.get() == view; });
    if (found == views_.end()) {
        return;
    }
    if (view->Generation() == generation_) {
        // A crashed page's target stays until it is closed; one that went away by itself may be gone.
        Send("Target.closeTarget", {{"targetId", view->TargetId()}}, "",
             view->HasEnded() ? ReplyHandler([](const Json&) {}) : ReplyHandler());
        // The closed target answers nothing more.
        ForgetCalls(view->SessionId());
    }
    view->MarkDestroyed();
    view->ReleaseSurface();
    // The caller may still be inside the view; it is freed in the next Update.
    destroyed_.push_back(*found);
    views_.erase(found);
}

std::optional<int64_t> ChromiumWebCore::Post(const char* method, Json params, const std::string& sessionId,
                                             ReplyHandler handler, double timeoutSeconds)
{
    if (!browser_) {
        return std::nullopt;
    }
    const int64_t id = ++lastCallId_;
    Json message = {{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!sessionId.empty()) {
        message["sessionId"] = sessionId;
    }
    const double sent = Now();
    pending_[id] = {method, sessionId, sent, sent + timeoutSeconds, kNotTaken, std::move(handler)};
    const DevToolsPipe::Written written = pipe_->Write(DumpJson(message));
    untaken_.emplace_back(pipe_->BytesWritten() + pipe_->WaitingBytes(), id);
    return AfterWrite(written) ? std::optional(id) : std::nullopt;
}

void ChromiumWebCore::NoteTakenCalls(double now)
{
    while (!untaken_.empty() && untaken_.front().first <= pipe_->BytesWritten()) {
        if (const auto call = pending_.find(untaken_.front().second); call != pending_.end()) {
            call->second.taken = now;
        }
        untaken_.pop_front();
    }
}

double ChromiumWebCore::AnswerDueSince() const
{
    // Calls are taken in the order of their ids: the first that waits was taken first.
    return pending_.empty() ? kNotTaken : std::max(pending_.begin()->second.taken, answered_);
}

bool ChromiumWebCore::AfterWrite(DevToolsPipe::Written written)
{
    if (written == DevToolsPipe::Written::Closed) {
        GiveUpBrowser("it takes no more messages", BrowserEnd::Ended);
        return false;
    }
    // Judged by what it took since the last look, however much waits.
    const double now = Now();
    NoteTakenCalls(now);
    if (pipe_->BytesWritten() != writtenAtLook_) {
        writtenAtLook_ = pipe_->BytesWritten();
        wrote_ = now;
    } else if (pipe_->WaitingBytes() == 0) {
        wrote_ = now;
    } else if (now - wrote_ >= config_.callTimeoutSeconds) {
        GiveUpBrowser("it does not read what it is sent", BrowserEnd::Unresponsive, wrote_);
        return false;
    }
    if (HeldBytes() > kMostHeldBytes) {
        GiveUpBrowser(("it reads too little: the launcher would hold more than " + SizeText(kMostHeldBytes) +
                       " for it")
                          .c_str(),
                      BrowserEnd::Unresponsive, wrote_);
    }
    return browser_ != nullptr;
}

std::size_t ChromiumWebCore::HeldBytes() const
{
    return pipe_->WaitingBytes() + pending_.size() * keptBytesACall;
}

bool ChromiumWebCore::FlushPipe() { return browser_ && AfterWrite(pipe_->Flush()); }

void ChromiumWebCore::Send(const char* method, Json params, const std::string& sessionId, ReplyHandler onReply)
{
    Post(method, std::move(params), sessionId, std::move(onReply), config_.callTimeoutSeconds);
}

std::vector<std::optional<Json>> ChromiumWebCore::CallAll(const std::vector<Command>& commands,
                                                          const std::string& sessionId)
{
    return AwaitAll(PostAll(commands, sessionId));
}

ChromiumWebCore::PostedCalls ChromiumWebCore::PostAll(const std::vector<Command>& commands,
                                                      const std::string& sessionId)
{
    return PostAllWithin(commands, sessionId, config_.callTimeoutSeconds);
}

ChromiumWebCore::PostedCalls ChromiumWebCore::PostAllWithin(const std::vector<Command>& commands,
                                                            const std::string& sessionId, double timeoutSeconds)
{
    PostedCalls calls{{}, {}, sessionId, Now(), Now() + timeoutSeconds};
    for (const Command& command : commands) {
        calls.methods.push_back(command.method);
    }
    for (const Command& command : commands) {
        const auto id = Post(command.method, command.params, sessionId, {}, timeoutSeconds);
        if (!id) {
            break;
        }
        awaited_.insert(*id);
        calls.ids.push_back(*id);
    }
    return calls;
}

bool ChromiumWebCore::Answered(const PostedCalls& calls) const
{
    return std::none_of(calls.ids.begin(), calls.ids.end(), [this](int64_t id) { return awaited_.count(id) != 0; });
}

std::vector<std::optional<Json>> ChromiumWebCore::AwaitAll(const PostedCalls& calls)
{
    // What the browser sends meanwhile is read under a share of the wait's own.
    FrameShare share(FrameShare::wait, Now());
    bool timedOut = false;
    bool flooded = false;
    while (FlushPipe() && !Answered(calls) && !timedOut && !flooded) {
        timedOut = Now() >= calls.deadline;
        const Reading reading =
            timedOut ? Reading::Done : ReadMessages(share, [this, &calls] { return Answered(calls); });
        flooded = reading == Reading::ShareSpent && !Answered(calls);
        if (reading == Reading::Drained) {
            pipe_->WaitReadable(kPollMilliseconds);
        }
    }
    // A browser that wrote no answer since the calls were sent is given up, told in the one line that
    // says so, as is any other cause of its end; one that answers others, or sends more than the wait
    // reads, only leaves these calls without their answers, which are taken and dropped in later
    // frames.
    const double due = AnswerDueSince();
    const bool unanswering = timedOut && browser_ && answerWrittenAfter_ < calls.sent;
    std::vector<std::optional<Json>> results = CollectAnswers(calls, unanswering || !browser_);
    if (unanswering) {
        GiveUpBrowser("it does not answer", BrowserEnd::Unresponsive, due);
    }
    return results;
}

std::optional<std::vector<std::optional<Json>>> ChromiumWebCore::TakeAnswers(const PostedCalls& calls)
{
    if (browser_ && !Answered(calls)) {
        return std::nullopt;
    }
    return CollectAnswers(calls, false);
}

std::vector<std::optional<Json>> ChromiumWebCore::CollectAnswers(const PostedCalls& calls, bool givenUp)
{
    std::vector<std::optional<Json>> results(calls.methods.size());
    for (std::size_t i = 0; i < calls.ids.size(); ++i) {
        awaited_.erase(calls.ids[i]);
        pending_.erase(calls.ids[i]);
        const auto reply = awaitedReplies_.find(calls.ids[i]);
        if (reply == awaitedReplies_.end()) {
            // A browser given up for it is told in one line that says why.
            const ChromiumWebView* view = FindViewBySession(calls.sessionId);
            if (!givenUp) {
                DebugLog("ChromiumWebCore: no answer to %s%s", calls.methods[i],
                         view && view->HasEnded() ? ": its page has ended" : "");
            }
            continue;
        }
        const Json& error = Field(reply->second, "error");
        if (error.is_object()) {
            DebugLog("ChromiumWebCore: %s failed: %s", calls.methods[i], StringField(error, "message").c_str());
        } else {
            results[i] = Field(reply->second, "result");
        }
        awaitedReplies_.erase(reply);
    }
    return results;
}

std::optional<Json> ChromiumWebCore::Call(const char* method, Json params, const std::string& sessionId)
{
    return CallAll({{method, std::move(params)}}, sessionId).front();
}

ChromiumWebCore::Reading ChromiumWebCore::ReadMessages(FrameShare& share, const std::function<bool()>& done)
{
    lookedAt_ = Now();
    std::string text;
    DevToolsPipe::SkippedMessage skipped;
    while (pipe_) {
        if (share.Spent(Now())) {
            return Reading::ShareSpent;
        }
        const std::size_t before = pipe_->BytesRead();
        const std::size_t step = std::min(share.ReadBytesLeft(), kReadStepBytes);
        const DevToolsPipe::Arrival arrival = pipe_->Next(text, skipped, step);
        const std::size_t read = pipe_->BytesRead() - before;
        share.Read(read);
        if (arrival == DevToolsPipe::Arrival::Nothing) {
            // What came of a message is read as it comes, so that its parse costs each frame what
            // the frame read of it.
            ReadOn(pipe_->Pending(), false);
            // The step taken whole: there may be more, once the share has been looked at.
            if (read == step) {
                continue;
            }
            drainedAt_ = Now();
            return Reading::Drained;
        }
        if (arrival == DevToolsPipe::Arrival::Closed) {
            GiveUpBrowser("its pipe is closed", BrowserEnd::Ended);
            break;
        }
        if (sandbox_ == Sandbox::Untried) {
            sandbox_ = Sandbox::Works;
        }
        // What a page made the browser write counts in its share, however it is read, and the
        // messages of a page that was stopped are dropped before they are parsed.
        const bool whole = arrival == DevToolsPipe::Arrival::Message;
        const std::string& head = whole ? text : skipped.head;
        const bool answer = LeadingId(head.substr(0, kHeadBytes)).has_value();
        const std::string sessionId = answer ? std::string() : TrailingSessionId(whole ? text : skipped.tail);
        if (!answer && !TakesPageMessage(sessionId, head, whole ? text.size() : skipped.bytes)) {
            reading_.reset();
            share.Dropped();
        } else if (!whole) {
            reading_.reset();
            share.Took(0);
            Skip(skipped.head, "it is larger than " + SizeText(skipped.bound));
        } else {
            ReadOn(text, true);
            Take(text, answer, !sessionId.empty(), share);
        }
        if (done && done()) {
            return Reading::Done;
        }
    }
    return Reading::BrowserGone;
}

void ChromiumWebCore::ReadOn(std::string_view soFar, bool whole)
{
    // A message read past since its start is no longer read.
    if (reading_ && soFar.size() < readTo_) {
        reading_.reset();
    }
    if (!reading_) {
        if (soFar.size() < kHeadBytes && !whole) {
            return;
        }
        reading_.emplace(kMostParsedMessageBytes);
        readTo_ = 0;
        if (CarriesPageText(soFar)) {
            reading_->CutStrings(kMostPageTextBytes);
        }
    }
    reading_->Append(soFar.substr(readTo_));
    readTo_ = soFar.size();
}

void ChromiumWebCore::Take(const std::string& text, bool answer, bool judged, FrameShare& share)
{
    JsonReading reading = std::move(*reading_);
    reading_.reset();
    share.Took(reading.ParsedBytes());
    if (reading.ParsedBytes() > kMostParsedMessageBytes) {
        Skip(text, "it holds more than " + SizeText(kMostParsedMessageBytes) + " to parse");
        return;
    }
    Json message = reading.Take();
    // One not written as the browser writes them is judged once its session is known.
    if (!message.is_discarded() &&
        (answer || judged || TakesPageMessage(StringField(message, "sessionId"), text, text.size()))) {
        Route(std::move(message));
    } else if (answer) {
        Skip(text, "it is no JSON of at most " + std::to_string(kMostMessageDepth) + " levels");
    }
}

bool ChromiumWebCore::TakesPageMessage(const std::string& sessionId, std::string_view head, std::size_t bytes)
{
    ChromiumWebView* view = sessionId.empty() ? nullptr : FindViewBySession(sessionId);
    // A frame of the screencast comes only once the launcher asked for it.
    if (!view || LeadingMethod(head.substr(0, kHeadBytes)) == "Page.screencastFrame") {
        return true;
    }
    return view->TakesPageMessage(bytes, Now());
}

void ChromiumWebCore::NoteAnswer(int64_t id)
{
    answered_ = Now();
    askedForAnswer_ = false;
    // Written after its call was taken, and after the pipe was last found empty.
    const auto call = pending_.find(id);
    const double taken = call != pending_.end() && call->second.taken != kNotTaken ? call->second.taken : 0;
    answerWrittenAfter_ = std::max({answerWrittenAfter_, drainedAt_, taken});
}

void ChromiumWebCore::Skip(std::string_view head, const std::string& why)
{
    const std::string skippedBecause = " was skipped: " + why;
    head = head.substr(0, DevToolsPipe::skippedHeadBytes);
    const auto id = LeadingId(head);
    if (id) {
        NoteAnswer(*id);
    } else {
        const std::string method = LeadingMethod(head);
        pageLog_.Write("ChromiumWebCore: a " + (method.empty() ? "" : method + " ") + "message" + skippedBecause);
        return;
    }
    const auto call = pending_.find(*id);
    pageLog_.Write("ChromiumWebCore: the answer to " + (call == pending_.end() ? "a call" : call->second.method) +
                   skippedBecause);
    // An awaited call then finds no answer, and a sent one's handler is never called.
    awaited_.erase(*id);
    if (call != pending_.end()) {
        pending_.erase(call);
    }
}

void ChromiumWebCore::Route(Json message)
{
    const Json& id = Field(message, "id");
    if (id.is_number_integer()) {
        NoteAnswer(id.get<int64_t>());
    }
    if (id.is_number_integer() && awaited_.erase(id.get<int64_t>()) != 0) {
        // Answered: a call awaited only later has not timed out.
        pending_.erase(id.get<int64_t>());
        awaitedReplies_[id.get<int64_t>()] = std::move(message);
        return;
    }
    if (id.is_number_integer()) {
        // Answered: it waits behind what its session sent before it, no longer for the browser.
        if (const auto call = pending_.find(id.get<int64_t>()); call != pending_.end()) {
            call->second.deadline = std::numeric_limits<double>::infinity();
        }
    }
    if (id.is_number_integer() || Field(message, "method").is_string()) {
        NoteTargetEnd(message);
        AnswerDialog(message);
        const std::string sessionId = StringField(message, "sessionId");
        inbox_[sessionId].push_back(std::move(message));
    }
}

void ChromiumWebCore::AnswerDialog(const Json& message)
{
    if (StringField(message, "method") != "Page.javascriptDialogOpening") {
        return;
    }
    if (ChromiumWebView* view = FindViewBySession(StringField(message, "sessionId"))) {
        view->AnswerScriptDialog(Field(message, "params"));
    }
}

void ChromiumWebCore::NoteTargetEnd(const Json& message)
{
    // A renderer that ends reports on each page it held, on the page's session and to the browser.
    const std::string method = StringField(message, "method");
    const Json& params = Field(message, "params");
    std::string sessionId;
    std::string targetId;
    TerminationStatus status = TerminationStatus::Crashed;
    if (method == "Inspector.targetCrashed") {
        sessionId = StringField(message, "sessionId");
    } else if (method == "Target.targetCrashed") {
        targetId = StringField(params, "targetId");
    } else if (method == "Target.detachedFromTarget") {
        sessionId = StringField(params, "sessionId");
        status = TerminationStatus::Abnormal;
    } else {
        return;
    }
    // A target made for a view that has not taken it yet is no use any more.
    std::erase_if(madeTargets_, [&](const MadeTarget& made) {
        return (!sessionId.empty() && made.sessionId == sessionId) || (!targetId.empty() && made.targetId == targetId);
    });
    ChromiumWebView* view = sessionId.empty() ? FindViewByTarget(targetId) : FindViewBySession(sessionId);
    if (view && !view->HasEnded()) {
        EndView(*view, status);
    }
}

void ChromiumWebCore::EndView(ChromiumWebView& view, TerminationStatus status)
{
    view.MarkEnded(status);
    // An ended page answers nothing more, whatever was asked of it.
    ForgetCalls(view.SessionId());
}

void ChromiumWebCore::ForgetCalls(const std::string& sessionId)
{
    for (auto call = pending_.begin(); call != pending_.end();) {
        if (call->second.sessionId == sessionId) {
            awaited_.erase(call->first);
            call = pending_.erase(call);
        } else {
            ++call;
        }
    }
}

void ChromiumWebCore::Dispatch(const Json& message)
{
    const Json& id = Field(message, "id");
    if (id.is_number_integer()) {
        const auto found = pending_.find(id.get<int64_t>());
        if (found == pending_.end()) {
            return;
        }
        PendingCall call = std::move(found->second);
        pending_.erase(found);
        if (call.handler) {
            call.handler(message);
        } else if (const Json& error = Field(message, "error"); error.is_object()) {
            DebugLog("ChromiumWebCore: %s failed: %s", call.method.c_str(), StringField(error, "message").c_str());
        }
        return;
    }
    const std::string method = StringField(message, "method");
    const std::string sessionId = StringField(message, "sessionId");
    if (sessionId.empty()) {
        HandleBrowserEvent(method, Field(message, "params"));
    } else if (ChromiumWebView* view = FindViewBySession(sessionId)) {
        view->HandleEvent(method, Field(message, "params"));
    }
}

void ChromiumWebCore::HandleBrowserEvent(const std::string& method, const Json& params)
{
    if (method == "Target.targetCreated") {
        // Windows that pages open, and the browser's own first tab: no view shows them.
        // One told while a target of ours is asked for may be that one: it is judged once known.
        const Json& target = Field(params, "targetInfo");
        const std::string targetId = StringField(target, "targetId");
        if (StringField(target, "type") != "page" || IsOurTarget(targetId)) {
            return;
        }
        if (AsksForTarget()) {
            strangers_.push_back(targetId);
        } else {
            Send("Target.closeTarget", {{"targetId", targetId}}, "");
        }
    }
}

ChromiumWebView* ChromiumWebCore::FindView(const std::function<bool(const ChromiumWebView&)>& matches) const
{
    for (const auto& view : views_) {
        if (view->Generation() == generation_ && matches(*view)) {
            return view.get();
        }
    }
    return nullptr;
}

ChromiumWebView* ChromiumWebCore::FindViewBySession(const std::string& sessionId) const
{
    return FindView([&sessionId](const ChromiumWebView& view) { return view.SessionId() == sessionId; });
}

ChromiumWebView* ChromiumWebCore::FindViewByTarget(const std::string& targetId) const
{
    return FindView([&targetId](const ChromiumWebView& view) { return view.TargetId() == targetId; });
}

void ChromiumWebCore::ExpireCalls()
{
    // A starting browser's first answer is judged by its own time-out.
    if (!browser_ || pending_.empty() || startCall_) {
        return;
    }
    const double now = Now();
    const double due = AnswerDueSince();
    // Judged by what the pipe held when the launcher last looked: a frame of its own that took
    // long is no browser that does not answer.
    if (lookedAt_ - due >= config_.callTimeoutSeconds) {
        GiveUpBrowser("it does not answer", BrowserEnd::Unresponsive, due);
        return;
    }
    const double waited = now - due;
    // A page whose renderer hangs answers nothing, the browser itself does.
    if (!askedForAnswer_ && waited >= config_.callTimeoutSeconds / 2) {
        askedForAnswer_ = true;
        Send("Browser.getVersion", Json::object(), "", [](const Json&) {});
    }
    for (auto call = pending_.begin(); call != pending_.end();) {
        if (call->second.deadline > now) {
            ++call;
            continue;
        }
        // One that is awaited is told as it is taken.
        if (awaited_.erase(call->first) == 0) {
            pageLog_.Write("ChromiumWebCore: no answer to " + call->second.method + " within its time-out");
        }
        call = pending_.erase(call);
    }
}

void ChromiumWebCore::NotifyEndedViews()
{
    // What they ask for meanwhile starts no browser outside the series of starts.
    const TellingEnds telling(*this);
    for (const auto& view : std::vector<std::shared_ptr<ChromiumWebView>>(views_)) {
        if (!browser_ || view->Generation() != generation_) {
            view->MarkEnded(TerminationStatus::Killed);
        }
        view->NotifyEnded();
    }
}

bool ChromiumWebCore::DispatchRound(bool& first)
{
    std::vector<std::string> sessions;
    for (const auto& [sessionId, queue] : inbox_) {
        sessions.push_back(sessionId);
    }
    for (const std::string& sessionId : sessions) {
        if (!first && frameShare_.IsOutOfTime(Now())) {
            return false;
        }
        const auto queue = inbox_.find(sessionId);
        if (queue == inbox_.end()) {
            continue;
        }
        const Json message = std::move(queue->second.front());
        queue->second.pop_front();
        if (queue->second.empty()) {
            inbox_.erase(queue);
        }
        first = false;
        // What a page sent before it was stopped goes as it comes up, the answers among it are the
        // launcher's.
        const ChromiumWebView* view = sessionId.empty() ? nullptr : FindViewBySession(sessionId);
        if (!view || !view->IsPageStopped() || Field(message, "id").is_number_integer()) {
            Dispatch(message);
        }
    }
    return !inbox_.empty();
}

void ChromiumWebCore::Update()
{
    destroyed_.clear();
    pageLog_.Flush();
    frameShare_ = FrameShare(FrameShare::frame, Now());
    const std::size_t wanted = std::exchange(unmadeAsks_, 0);
    FlushPipe();
    // What was read waits in the pipe while a session has a frame's messages or more still to
    // handle, so that the frames handle them and reading takes no frame's time from them.
    const bool behind = std::any_of(inbox_.begin(), inbox_.end(), [](const auto& queue) {
        return queue.second.size() >= FrameShare::frame.messages;
    });
    if (!behind) {
        ReadMessages(frameShare_);
    }
    if (browser_ && browser_->HasExited()) {
        GiveUpBrowser("it has ended", BrowserEnd::Ended);
    }
    AdvanceMakings();
    CloseUnwantedTargets(wanted);
    // Handlers may wait for calls, which read what comes meanwhile into the inbox behind the rest.
    for (bool first = true; DispatchRound(first);) {
    }
    for (const auto& view : std::vector<std::shared_ptr<ChromiumWebView>>(views_)) {
        if (!view->IsDestroyed()) {
            view->NotifyStopped();
            view->Advance();
            view->PaintPendingFrame();
        }
    }
    ExpireCalls();
    NotifyEndedViews();
}

} // namespace NexluminaBootStrapper::Engine
