#include "tests/installer/ScriptedDownloads.h"

#include "base/Clock.h"
#include "base/TextConversion.h"
#include "files/LocalFileManager.h"
#include "net/WebClientResponse.h"
#include "support/ByteArrays.h"
#include "support/HangLimit.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

namespace NexluminaBootStrapper::Testing {

WebClient* ScriptedDownloads::Create()
{
    {
        std::unique_lock hold(lock_);
        if (clientsMade_++ == heldClient_) {
            clientAwaited_ = true;
            clientReleased_.wait(hold, [&] { return heldClient_ < 0; });
            clientAwaited_ = false;
        }
    }
    return new ScriptedDownloadClient(*this);
}

void ScriptedDownloads::HoldClient(int made)
{
    const std::lock_guard hold(lock_);
    heldClient_ = made;
}

bool ScriptedDownloads::IsClientAwaited() const
{
    const std::lock_guard hold(lock_);
    return clientAwaited_;
}

void ScriptedDownloads::ReleaseClient()
{
    {
        const std::lock_guard hold(lock_);
        heldClient_ = -1;
    }
    clientReleased_.notify_all();
}

void ScriptedDownloads::Serve(const std::string& url, const Bytes& body, int failuresFirst, int32_t bytesBeforeFailing)
{
    const std::lock_guard hold(lock_);
    scripts_[url] = Script{Script::Kind::Body, body, failuresFirst, false, bytesBeforeFailing};
}

void ScriptedDownloads::Hold(const std::string& url, const Bytes& body, int32_t heldBytes)
{
    const std::lock_guard hold(lock_);
    scripts_[url] = Script{Script::Kind::Hold, body, 0, false, heldBytes};
}

void ScriptedDownloads::Release(const std::string& url)
{
    const std::lock_guard hold(lock_);
    scripts_.at(url).released = true;
}

void ScriptedDownloads::Stall(const std::string& url)
{
    const std::lock_guard hold(lock_);
    scripts_[url] = Script{Script::Kind::Stall, {}, 0, false, 0};
}

void ScriptedDownloads::SlowPoll(const std::string& url, const Bytes& body)
{
    const std::lock_guard hold(lock_);
    scripts_[url] = Script{Script::Kind::SlowPoll, body, 0, false, 0};
}

bool ScriptedDownloads::WaitForSlowPoll() const
{
    std::unique_lock hold(lock_);
    return slowPolls_.wait_for(hold, hangLimit, [&] { return slowPollBegun_; });
}

void ScriptedDownloads::EndSlowPolls()
{
    {
        const std::lock_guard hold(lock_);
        slowPollsEnding_ = true;
    }
    slowPolls_.notify_all();
}

std::vector<ScriptedDownloads::Request> ScriptedDownloads::Requests() const
{
    const std::lock_guard hold(lock_);
    return requests_;
}

int ScriptedDownloads::RequestsOf(const std::string& url) const
{
    const std::lock_guard hold(lock_);
    return static_cast<int>(std::count_if(requests_.begin(), requests_.end(),
                                          [&](const Request& request) { return request.url == url; }));
}

std::vector<double> ScriptedDownloads::PausesOf(const std::string& url) const
{
    const std::lock_guard hold(lock_);
    std::vector<double> pauses;
    const Request* previous = nullptr;
    for (const Request& request : requests_) {
        if (request.url != url) {
            continue;
        }
        if (previous != nullptr) {
            pauses.push_back(request.at - previous->at);
        }
        previous = &request;
    }
    return pauses;
}

int ScriptedDownloads::LiveClients() const
{
    const std::lock_guard hold(lock_);
    return live_;
}

ScriptedDownloadClient::ScriptedDownloadClient(ScriptedDownloads& owner) : owner_(owner)
{
    const std::lock_guard hold(owner_.lock_);
    ++owner_.live_;
}

ScriptedDownloadClient::~ScriptedDownloadClient()
{
    const std::lock_guard hold(owner_.lock_);
    --owner_.live_;
    if (started_ && !ended_) {
        --owner_.inFlight_;
    }
}

void ScriptedDownloadClient::BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs,
                                          const Array<uint8_t>& body, bool binary)
{
    static_cast<void>(method);
    static_cast<void>(pairs);
    static_cast<void>(body);
    static_cast<void>(binary);
    writtenMd5_ = String();
    fileError_ = 0;
    partWritten_ = false;
    url_ = WideToAnsi(url.CStr()).Get();
    const std::lock_guard hold(owner_.lock_);
    started_ = true;
    owner_.requests_.push_back(
        {url_, WideToAnsi(path_.CStr()).Get(), temporary_, ++owner_.inFlight_, GetTimeSeconds()});
}

bool ScriptedDownloadClient::Update()
{
    if (ended_) {
        return true;
    }
    std::unique_lock hold(owner_.lock_);
    const auto found = owner_.scripts_.find(url_);
    if (found == owner_.scripts_.end()) {
        hold.unlock();
        End(true);
        return true;
    }
    ScriptedDownloads::Script& script = found->second;
    using Kind = ScriptedDownloads::Script::Kind;
    if (script.kind == Kind::Stall) {
        return false;
    }
    if (script.kind == Kind::SlowPoll) {
        script.kind = Kind::Body;
        owner_.slowPollBegun_ = true;
        owner_.slowPolls_.notify_all();
        owner_.slowPolls_.wait_for(hold, hangLimit, [&] { return owner_.slowPollsEnding_; });
        hold.unlock();
        // Long enough for whoever ends the poller to be well on its way.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        hold.lock();
    }
    if (script.kind == Kind::Hold && !script.released) {
        const Bytes body = script.body;
        const int32_t held = script.heldBytes;
        hold.unlock();
        Receive(body, held);
        return false;
    }
    if (failingPolls_ > 0 || script.failuresLeft > 0) {
        // Over several ticks, so that the bytes are seen before the failure.
        constexpr int pollsBeforeFailing = 10;
        if (failingPolls_ == 0) {
            --script.failuresLeft;
        }
        if (script.heldBytes > 0 && ++failingPolls_ < pollsBeforeFailing) {
            const Bytes body = script.body;
            const int32_t held = script.heldBytes;
            hold.unlock();
            Receive(body, held);
            return false;
        }
        hold.unlock();
        End(true);
        return true;
    }
    const Bytes body = script.body;
    hold.unlock();
    if (!LocalFileManager::WriteBufferToFile(body.data(), static_cast<int32_t>(body.size()), path_)) {
        fileError_ = errno;
        End(true);
        return true;
    }
    // As the shipped client does, the digest of what it wrote into a file that is not temporary.
    if (!temporary_) {
        writtenMd5_ = String(Md5Of(body).c_str());
    }
    bytes_ = static_cast<int32_t>(body.size());
    End(false);
    return true;
}

void ScriptedDownloadClient::Receive(const Bytes& body, int32_t bytes)
{
    bytes_ = bytes;
    // As the shipped client does, what has arrived is in the download file.
    if (!partWritten_) {
        partWritten_ = true;
        const auto part = static_cast<int32_t>(std::min<std::size_t>(static_cast<std::size_t>(bytes), body.size()));
        LocalFileManager::WriteBufferToFile(body.data(), part, path_);
    }
    MarkProgress();
}

void ScriptedDownloadClient::Finish(WebClientResponse& result)
{
    result.status = GetStatus();
}

int32_t ScriptedDownloadClient::GetStatus() const
{
    return failed_ || GaveUp() ? WebClientResponse::StatusFailed : 0;
}

int32_t ScriptedDownloadClient::GetBytesReceived() const
{
    return bytes_;
}

void ScriptedDownloadClient::End(bool failed)
{
    failed_ = failed;
    ended_ = true;
    const std::lock_guard hold(owner_.lock_);
    --owner_.inFlight_;
}

} // namespace NexluminaBootStrapper::Testing
