/*
 * Drives one request from start to result on behalf of a subclass that does the transfer. Request
 * sets the clocks, reads the pairs for content type and compression, and hands over to
 * BeginRequest. Poll then runs a watchdog over progressMark_, which MarkProgress moves forward,
 * and calls Update only while time is left. When the watchdog fires it leaves a failed status in
 * response_, and GetResult answers from there instead of from Finish.
 */
#include "net/WebClient.h"

#include "base/Clock.h"
#include "base/Compression.h"
#include "base/PercentEncoding.h"
#include "base/TextConversion.h"
#include "platform/Clock.h"

namespace NexluminaBootStrapper {
namespace {

// A pause of the caller's loop longer than this is not counted as time without progress.
constexpr double stallAllowanceSeconds = 1.0;

bool NamedIgnoringCase(const RequestHeader& pair, const char16_t* name)
{
    return WideCompareNoCase(pair.name.CStr(), name) == 0;
}

} // namespace

void WebClient::Request(int32_t method, const String& url, const RequestHeaderList& pairs,
                        const Array<uint8_t>& body, float timeout)
{
    timeout_ = timeout > 0.0f ? timeout : DefaultTimeout;
    MarkProgress();
    // The first poll is the caller's next look, and may come late as any other.
    lastPoll_ = progressMark_;
    response_.url = url;
    // Clearing the status also clears GaveUp, which reads it.
    response_.status = 0;

    bool binary = false;
    bool zlib = false;
    for (const RequestHeader& pair : pairs) {
        if (NamedIgnoringCase(pair, u"encryption")) {
            binary = true;
        } else if (NamedIgnoringCase(pair, u"zlib")) {
            // A compressed body is binary as well, so no later pair could change either flag and
            // the search may stop.
            zlib = true;
            binary = true;
            break;
        }
    }
    if (!zlib) {
        BeginRequest(method, url, pairs, body, binary);
        return;
    }
    Array<uint8_t> compressed;
    CompressBuffer(body, compressed);
    BeginRequest(method, url, pairs, compressed, binary);
}

void WebClient::RingAlarm() const
{
    if (alarm_ != nullptr) {
        alarm_->Ring();
    }
}

void WebClient::Request(int32_t method, const String& url, const RequestHeaderList& pairs, float timeout)
{
    Request(method, url, pairs, Array<uint8_t>(), timeout);
}

bool WebClient::Poll()
{
    const double now = GetTimeSeconds();
    if (lastPoll_ > 0.0 && now - lastPoll_ > stallAllowanceSeconds) {
        // Example with a timeout of 30: progress at 100, a poll at 110 and the next at 150 give a
        // pause of 40, so the mark moves to 140 and 10 seconds count, not 50.
        progressMark_ += now - lastPoll_;
        LeaveOutPause(now - lastPoll_);
    }
    lastPoll_ = now;
    if (now - progressMark_ > timeout_) {
        response_.status = WebClientResponse::StatusFailed;
        response_.statusText = FailedStatusText;
        return true;
    }
    return Update();
}

void WebClient::GetResult(WebClientResponse& result)
{
    if (GaveUp()) {
        result = response_;
        return;
    }
    Finish(result);
}

void WebClient::AddHeaderLine(const char16_t* line)
{
    headerLines_.Add(String(line));
}

void WebClient::ClearHeaderLines()
{
    headerLines_.Clear();
}

void WebClient::MarkProgress()
{
    progressMark_ = GetTimeSeconds();
}

String BuildQueryString(const RequestHeaderList& pairs)
{
    String query;
    for (const RequestHeader& pair : pairs) {
        query.AppendUnit(query.IsEmpty() ? u'?' : u'&');
        AppendPercentEncoded(query, pair.name);
        query.AppendUnit(u'=');
        AppendPercentEncoded(query, pair.value);
    }
    return query;
}

} // namespace NexluminaBootStrapper
