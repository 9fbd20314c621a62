/*
 * Runs an HTTP/1.1 request over a plain or TLS socket as a state machine. BeginRequest takes the
 * URL apart, and each Update does one step of resolving, connecting, sending the head, posting the
 * body (skipped for GET) and receiving the reply. A body kept in memory is received by Update
 * itself; a download to a file is handed to BSDReceivingThread, for which ReceiveInTurn does the
 * same receiving steps. The two threads meet in atomics such as state_, lastActivity_ and
 * progressed_, so the client must be taken back from that thread before its socket, file or header
 * is reset.
 */
#include "net/WebClientBSD.h"

#include "base/AppendBytes.h"
#include "base/Clock.h"
#include "base/DebugLog.h"
#include "base/TextConversion.h"
#include "net/BSDReceivingThread.h"
#include "net/BSDSocket.h"
#include "net/ReplyHead.h"
#include "net/TlsSocket.h"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>

namespace NexluminaBootStrapper {
namespace {

constexpr int32_t defaultPort = 80;
constexpr int32_t defaultSecurePort = 443;
constexpr char16_t plainScheme[] = u"http://";
constexpr char16_t secureScheme[] = u"https://";
constexpr uint32_t nonBlockingReuseFlags = 3;
// Bounds one receiving step to 12 * 65535 = 786420 bytes, so that a fast peer cannot keep the
// calling thread in it.
constexpr int32_t receivesPerStep = 12;
// Must not exceed scratchBytes (65536): each receive writes up to this many bytes into that
// buffer.
constexpr int32_t receiveChunk = 65535;
constexpr std::size_t scratchBytes = 64 * 1024;
constexpr int32_t postChunk = 1024;
// A body kept in memory grows from here, whatever length the header announces.
constexpr int32_t firstBodyReservation = 1 << 20;
constexpr char16_t okStatusText[] = u"OK!";
constexpr std::string_view headerEnd = "\r\n\r\n";
constexpr char peerClosedEarly[] = "the server closed the connection early";

// Numbers the clients for their log lines; atomic, so clients made on different threads still get
// different numbers.
std::atomic<int32_t> serialCounter{0};

// Four decimal parts of at most 255 make a dotted IPv4 address (network order).
std::optional<uint32_t> DottedAddress(const String& host)
{
    const std::u16string_view text = host.View();
    uint8_t octets[4] = {};
    std::size_t start = 0;
    for (int part = 0; part < 4; ++part) {
        const std::size_t end = part == 3 ? text.size() : text.find(u'.', start);
        // The last part takes all the remaining text, so in "1.2.3.4.5" it is "4.5" and fails the
        // digit test. At most three digits per part keep the value below 1000.
        if (end == std::u16string_view::npos || end == start || end - start > 3) {
            return std::nullopt;
        }
        uint32_t value = 0;
        for (std::size_t i = start; i < end; ++i) {
            if (text[i] < u'0' || text[i] > u'9') {
                return std::nullopt;
            }
            value = value * 10 + (text[i] - u'0');
        }
        if (value > 255) {
            return std::nullopt;
        }
        octets[part] = static_cast<uint8_t>(value);
        start = end + 1;
    }
    uint32_t address = 0;
    // The octets lie in memory in written order, which is network order; copying them as bytes
    // keeps it on any host.
    std::memcpy(&address, octets, sizeof address);
    return address;
}

std::optional<int32_t> ParsePort(std::u16string_view text)
{
    int32_t port = 0;
    for (const char16_t unit : text) {
        // Testing the port before it grows keeps it from overflowing: the largest product is 65535
        // * 10 + 9 = 655359. A text such as "65536" passes the loop and is refused by the range
        // check after it.
        if (unit < u'0' || unit > u'9' || port > 65535) {
            return std::nullopt;
        }
        port = port * 10 + (unit - u'0');
    }
    if (text.empty() || port < 1 || port > 65535) {
        return std::nullopt;
    }
    return port;
}

// A socket error in words: the system's text for its code.
std::string SocketErrorText(int32_t error)
{
    if (error == 0) {
        return "the socket failed without an error code";
    }
    // SocketErrorNoBufferSpace is turned into ENOBUFS for strerror, while the printed number stays
    // the socket's own.
    return "socket error " + std::to_string(error) + " (" +
           std::strerror(error == SocketErrorNoBufferSpace ? ENOBUFS : error) + ")";
}

} // namespace

WebClientBSD::WebClientBSD() : serial_(serialCounter.fetch_add(1))
{
}

WebClientBSD::~WebClientBSD()
{
    // Has to happen before the members are destroyed, as the receiving thread may be using the
    // socket and the file.
    TakeBackFromReceivingThread();
}

void WebClientBSD::TakeBackFromReceivingThread()
{
    // A client that is not registered has nothing to take back, so callers need not ask first.
    if (registered_.load()) {
        BSDReceivingThread::Instance().RemoveClient(this, true);
    }
}

void WebClientBSD::BeginRequest(int32_t method, const String& url, const RequestHeaderList& pairs,
                                const Array<uint8_t>& body, bool binary)
{
    // The receiving thread lets go of an earlier request before anything of it is dropped.
    TakeBackFromReceivingThread();
    ForgetEarlierRequest();
    encryption_ = 0;
    zlib_ = false;
    method_ = method;
    const String query = BuildQueryString(pairs);
    url_ = url + query;
    query_ = WideToAnsi(query.CStr()).Get();
    requestBody_ = body;
    // Failure is the starting point: each early return below, for a URL that cannot be used,
    // leaves this state, and the next Update reports the end.
    state_.store(StateError);
    binaryBody_ = binary;

    // The pairs' query is encoded already; only the given URL goes through EscapeUrl.
    const std::optional<uint32_t> hostStart = TakeScheme(url);
    if (!hostStart) {
        return;
    }
    const String rest = url.Mid(*hostStart, url.Length());
    const int32_t slash = rest.Find(u"/");
    if (slash < 0) {
        return;
    }
    host_ = rest.Left(slash);
    path_ = rest.Mid(static_cast<uint32_t>(slash), rest.Length());
    const int32_t colon = host_.Find(u":");
    if (colon >= 0) {
        const std::optional<int32_t> port = ParsePort(host_.View().substr(static_cast<uint32_t>(colon) + 1));
        if (!port) {
            return;
        }
        port_ = *port;
        portNamed_ = true;
        host_ = host_.Left(colon);
    }
    // Stored directly, because EnterState refuses to leave StateError, and OpenConnection below
    // relies on EnterState.
    state_.store(StateResolvingDNS);
    // A dotted address needs no lookup, so the connection opens at once instead of at the first
    // Update.
    if (const std::optional<uint32_t> dotted = DottedAddress(host_)) {
        address_.address = *dotted;
        OpenConnection();
    }
}

std::optional<uint32_t> WebClientBSD::TakeScheme(const String& url)
{
    // The first scheme in the text counts; the match is case-sensitive.
    const int32_t plain = url.Find(plainScheme);
    const int32_t secure = url.Find(secureScheme);
    if (plain < 0 && secure < 0) {
        return std::nullopt;
    }
    secure_ = secure >= 0 && (plain < 0 || secure < plain);
    port_ = secure_ ? defaultSecurePort : defaultPort;
    return secure_ ? static_cast<uint32_t>(secure) + std::size(secureScheme) - 1
                   : static_cast<uint32_t>(plain) + std::size(plainScheme) - 1;
}

// The path, hashing and writeback chosen by SetDownloadFile are left alone, so that call may come
// before the request. The receiving thread must have let go already.
void WebClientBSD::ForgetEarlierRequest()
{
    socket_.reset();
    file_.reset();
    resolveEntry_ = nullptr;
    secure_ = false;
    port_ = defaultPort;
    portNamed_ = false;
    requestHead_.clear();
    headBytesSent_ = 0;
    bytesPosted_ = 0;
    ResetHeader();
    isJson_ = false;
    body_.Clear();
    contentLength_.store(0);
    bytesRemaining_.store(0);
    bytesWritten_.store(0);
    RestartWrittenDigest();
    progressed_.store(false);
}

bool WebClientBSD::Update()
{
    const int32_t state = state_.load();
    if (state != StateDone && state != StateError) {
        UpdateState();
    }
    // The receiving thread only raises this flag; the watchdog's mark is a plain double and is
    // written here, on the polling thread.
    if (progressed_.exchange(false)) {
        MarkProgress();
    }
    // Tells the state from before the step: the step that ends the transfer still returns false,
    // and the next Update returns true.
    return state == StateDone || state == StateError;
}

void WebClientBSD::Finish(WebClientResponse& result)
{
    result.Reset();
    result.url = url_;
    result.zlib = zlib_;
    result.encryption = encryption_;
    const int32_t state = state_.load();
    if (state == StateError) {
        result.status = WebClientResponse::StatusFailed;
        result.statusText = FailedStatusText;
        return;
    }
    if (state == StateDone) {
        // For a download to a file body_ stays empty; its bytes are counted in bytesWritten_.
        result.body = body_;
        result.bytesReceived = static_cast<int32_t>(body_.Count());
    }
    result.contentType = isJson_ ? u"application/json" : u"application/octet-stream";
    result.status = WebClientResponse::StatusOk;
    result.statusText = okStatusText;
}

int32_t WebClientBSD::GetStatus() const
{
    // After the watchdog has given up the request counts as failed, whatever the socket did.
    return state_.load() == StateError || GaveUp() ? WebClientResponse::StatusFailed : 0;
}

const Array<uint8_t>* WebClientBSD::GetBody() const
{
    return state_.load() == StateDone ? &body_ : nullptr;
}

int32_t WebClientBSD::GetBytesReceived() const
{
    if (state_.load() == StateError) {
        return 0;
    }
    // The file count is atomic because the receiving thread advances it; a body in memory grows on
    // the polling thread.
    return IsDownloadingToFile() ? bytesWritten_.load() : static_cast<int32_t>(body_.Count());
}

void WebClientBSD::SetDownloadFile(const String& path, bool temporary)
{
    // The receiving thread may still be writing an earlier body through the file and its digest.
    TakeBackFromReceivingThread();
    bytesWritten_.store(0);
    fileError_.store(0);
    RestartWrittenDigest();
    downloadPath_ = path;
    hashWritten_ = !temporary;
    writeback_ = temporary ? Writeback::Later : Writeback::AsWritten;
    file_.reset();
}

void WebClientBSD::RestartWrittenDigest()
{
    written_.Init();
    downloadedMd5_ = String();
}

// Takes over the handle and closes it. The verdict on the whole file comes from the close, as
// StoreBodyBytes does not look at the single writes, and the MD5 is set only after the close
// succeeded.
bool WebClientBSD::EndDownloadFile(LocalFileHandle* file)
{
    if (!LocalFileManager::CloseFile(file)) {
        // Read straight after the failed close, before another call can change errno.
        fileError_.store(errno);
        return false;
    }
    if (hashWritten_) {
        written_.Final();
        downloadedMd5_ = written_.ToHexString();
    }
    return true;
}

// A percent sign is not among the plain characters, so "a b" becomes "a%20b" but "%20" becomes
// "%2520": the text must not be encoded beforehand.
std::string WebClientBSD::EscapeUrl(const String& text)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string escaped;
    const WideToAnsi narrow(text.CStr());
    for (const char* c = narrow.Get(); *c != 0; ++c) {
        // Unsigned, so that bytes from 0x80 up give a digit index of 8 to 15 and not a negative
        // one.
        const auto byte = static_cast<unsigned char>(*c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           std::string_view("/?&.=-_").find(static_cast<char>(byte)) != std::string_view::npos;
        if (plain) {
            escaped += static_cast<char>(byte);
        } else {
            escaped += '%';
            escaped += digits[byte >> 4];
            escaped += digits[byte & 0x0F];
        }
    }
    return escaped;
}

void WebClientBSD::LeaveOutPause(double seconds)
{
    // The receiving thread may store a later activity meanwhile: that one counts from its own time.
    const double now = GetTimeSeconds();
    double last = lastActivity_.load();
    // With a last activity at 100, a pause of 40 and now at 150, the new value is 140. If the
    // receiving thread stores 149 in between, the exchange fails, reloads it, and the cap makes
    // 189 into 150, so the time never lies in the future.
    while (!lastActivity_.compare_exchange_weak(last, std::min(last + seconds, now))) {
    }
}

// StateDone and StateError are final. The exchange is retried only while neither is reached, so
// when the receiving thread and the inactivity check end the request at the same moment, the first
// one stands.
void WebClientBSD::EnterState(int32_t next)
{
    int32_t current = state_.load();
    while (current != StateDone && current != StateError && !state_.compare_exchange_weak(current, next)) {
    }
}

void WebClientBSD::UpdateState()
{
    switch (state_.load()) {
    case StateResolvingDNS:
        State_ResolvingDNS();
        break;
    case StateConnecting:
        State_Connecting();
        break;
    case StateReceivingHeader:
    case StateReceivingData:
        HandleReceiving();
        break;
    case StatePostingData:
        State_PostingData();
        break;
    default:
        break;
    }
    int32_t current = state_.load();
    // Resolving is left out, since lastActivity_ is first set for this request in OpenConnection;
    // a slow lookup is left to the watchdog in Poll. The strong exchange fails if the receiving
    // thread has moved the state since it was read, and then the request goes on.
    if (current > StateResolvingDNS && GetTimeSeconds() - lastActivity_.load() > InactivitySeconds &&
        state_.compare_exchange_strong(current, StateError)) {
        DebugLog("WebClientBSD::UpdateState(%d): Connection Timeout!", serial_);
    }
}

// The first step tries the host as a number and otherwise asks for a lookup; later steps only look
// at the entry until it is resolved or failed.
void WebClientBSD::State_ResolvingDNS()
{
    if (resolveEntry_ != nullptr) {
        // The flag is loaded with acquire before the address is read; the other way round, an
        // address still being written could be used.
        if (resolveEntry_->resolved.load(std::memory_order_acquire)) {
            address_.address = resolveEntry_->address.address;
            OpenConnection();
        } else if (resolveEntry_->failed.load()) {
            DebugLog("WebClientBSD::State_ResolvingDNS(%d): FAILURE", serial_);
            EnterState(StateError);
        }
        return;
    }
    // Addresses of four decimal parts were settled in BeginRequest; inet_addr also takes shorter
    // forms such as "127.1", which need no lookup either.
    const in_addr_t parsed = ::inet_addr(WideToAnsi(host_.CStr()).Get());
    if (parsed != INADDR_NONE) {
        address_.address = parsed;
        OpenConnection();
        return;
    }
    resolveEntry_ = ResolveHost(host_);
}

// Needs address_.address filled in. The TLS socket takes ownership of the plain one and must wrap
// it before the connect, so that both kinds are used the same way from there on.
void WebClientBSD::OpenConnection()
{
    socket_.reset(CreateTcpSocket());
    if (!socket_) {
        EnterState(StateError);
        return;
    }
    if (secure_) {
        socket_ = std::make_unique<TlsSocket>(std::move(socket_), WideToAnsi(host_.CStr()).Get());
    }
    socket_->SetNonBlocking(nonBlockingReuseFlags, 1);
    address_.port = htons(static_cast<uint16_t>(port_));
    if (!socket_->Connect(address_)) {
        EnterState(StateError);
        return;
    }
    // Starts the inactivity clock before the state changes. With a time left from an earlier
    // request, the check at the end of UpdateState could fail this one in the same step.
    lastActivity_.store(GetTimeSeconds());
    MarkProgress();
    EnterState(StateConnecting);
}

void WebClientBSD::State_Connecting()
{
    const int32_t socketState = socket_->GetState();
    if (socketState == BaseSocket::StateReady) {
        SendRequestHeader();
    } else if (socketState != BaseSocket::StatePending) {
        EnterState(StateError);
    }
}

void WebClientBSD::SendRequestHeader()
{
    // Built once and kept, because headBytesSent_ counts into this very text. If 200 of 300 bytes
    // go out, the state stays StateConnecting and the next step sends the 100 from offset 200.
    if (requestHead_.empty()) {
        requestHead_ = BuildRequestHeader();
    }
    // Every byte of the head goes out, over as many steps as the socket needs.
    int32_t sent = 0;
    const std::size_t left = requestHead_.size() - headBytesSent_;
    if (!socket_->Send(requestHead_.data() + headBytesSent_, static_cast<int32_t>(left), sent)) {
        EnterState(StateError);
        return;
    }
    headBytesSent_ += static_cast<std::size_t>(sent);
    if (headBytesSent_ == requestHead_.size()) {
        EnterState(method_ == MethodGet ? StateReceivingHeader : StatePostingData);
    }
}

std::string WebClientBSD::BuildRequestHeader() const
{
    // One text appended to in order, the same way for both methods.
    std::string head = method_ == MethodGet ? "GET " : "POST ";
    head += EscapeUrl(path_);
    // The encoded pairs follow the path for a POST too, beside its body.
    head += query_;
    head += " HTTP/1.1\r\nHost: ";
    head += WideToAnsi(host_.CStr()).Get();
    if (portNamed_) {
        head += ':';
        head += std::to_string(port_);
    }
    head += "\r\n";
    for (const String& line : HeaderLines()) {
        head += WideToAnsi(line.CStr()).Get();
        head += "\r\n";
    }
    if (method_ == MethodGet) {
        head += "User-Agent: WebClientBSD\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    } else {
        head += "User-Agent: UE3-WebClientBSD\r\nContent-Length: ";
        head += std::to_string(requestBody_.Count());
        head += "\r\n";
        if (binaryBody_) {
            head += "Content-Type: application/octet-stream\r\n";
        }
    }
    // The empty line ends the head; a POST body follows from State_PostingData. The connection
    // serves this one request.
    head += "Connection: close\r\n\r\n";
    return head;
}

// False means either that the socket is not ready yet, with the state unchanged, or that it failed
// and the request is now in StateError.
bool WebClientBSD::SocketReady(const char* operation, bool receivingBody)
{
    const int32_t socketState = socket_->GetState();
    if (socketState == BaseSocket::StateError) {
        DebugLog("WebClientBSD::%s(%d): SocketState Error", operation, serial_);
        // Only a failure within the body is logged with its cause, since the byte counts in that
        // line come from the parsed header.
        if (receivingBody) {
            LogReceiveFailure(PendingFailure().c_str());
        }
        EnterState(StateError);
    }
    return socketState == BaseSocket::StateReady;
}

std::string WebClientBSD::PendingFailure()
{
    // A failed socket may still hold bytes that came before its failure; receives give them first,
    // then what the failure left: the error, or the peer's close. The bytes end the transfer anyway.
    constexpr int kMostReceives = 256;
    std::array<uint8_t, 4096> bytes{};
    // The limit ends the search after at most 256 * 4096 = 1048576 bytes, should the peer have
    // kept sending.
    for (int receives = 0; receives < kMostReceives; ++receives) {
        int32_t received = 0;
        if (!socket_->Receive(bytes.data(), static_cast<int32_t>(bytes.size()), received)) {
            return SocketErrorText(LastSocketError());
        }
        if (received == 0) {
            return peerClosedEarly;
        }
    }
    return "the connection failed";
}

void WebClientBSD::State_ReceivingHeader()
{
    if (!SocketReady("State_ReceivingHeader")) {
        return;
    }
    for (;;) {
        // The header is taken up to its end and not a byte further: the body is the receiving
        // thread's. Looking ahead finds that end in one call; without it, a byte at a time.
        char* const next = header_.data() + headerLength_;
        int32_t wanted = 1;
        int32_t peeked = 0;
        if (socket_->Peek(next, static_cast<int32_t>(HeaderCapacity - headerLength_), peeked) && peeked > 0) {
            // Steps back three bytes, as the end mark may be split between what was taken and what
            // is ahead. With 10 bytes held, the last two being "\r\n", and "\r\n" ahead, from is
            // 7, the mark is found at 1, and wanted is 7 + 1 + 4 - 10 = 2.
            const std::size_t from = headerLength_ >= headerEnd.size() ? headerLength_ - (headerEnd.size() - 1) : 0;
            const std::string_view seen(header_.data() + from, headerLength_ + static_cast<uint32_t>(peeked) - from);
            const std::size_t end = seen.find(headerEnd);
            wanted = end == std::string_view::npos
                         ? peeked
                         : static_cast<int32_t>(from + end + headerEnd.size() - headerLength_);
        }
        int32_t received = 0;
        // What has arrived stays in header_, and the next step carries on behind it.
        if (!socket_->Receive(next, wanted, received)) {
            return;
        }
        progressed_.store(true);
        // A closed connection counts too, so it ends in the size error instead of looping.
        headerLength_ += received > 0 ? static_cast<uint32_t>(received) : 1;
        const std::string_view head(header_.data(), headerLength_);
        if (head.ends_with(headerEnd)) {
            InternalParseHeader();
            return;
        }
        if (headerLength_ >= HeaderCapacity) {
            DebugLog("WebClientBSD::State_ReceivingHeader(%d): Header To Big", serial_);
            EnterState(StateError);
            return;
        }
    }
}

void WebClientBSD::InternalParseHeader()
{
    const ReplyHead reply = ReadReplyHead(std::string_view(header_.data(), headerLength_));
    // An interim reply: its header is dropped and the real one is awaited on the same connection.
    if (reply.status == "100") {
        ResetHeader();
        EnterState(StateReceivingHeader);
        return;
    }
    if (reply.status == "404") {
        DebugLog("WebClientBSD::InternalParseHeader(%d): 404", serial_);
    }
    // Any other status ends the request as failed, redirects and partial content included.
    if (reply.status != "200") {
        EnterState(StateError);
        return;
    }
    isJson_ = reply.json;
    encryption_ = reply.encryption;
    zlib_ = reply.zlib;
    const std::optional<int32_t> length = reply.length;
    // The length is required, because State_ReceivingData finds the end of the body only by
    // counting bytesRemaining_ down to 0.
    if (!length) {
        EnterState(StateError);
        return;
    }
    contentLength_.store(*length);
    bytesRemaining_.store(*length);
    if (IsDownloadingToFile()) {
        bytesWritten_.store(0);
        RestartWrittenDigest();
        if (*length == 0) {
            // An empty download still replaces what the file held.
            const bool written = EndDownloadFile(LocalFileManager::OpenFileToWrite(downloadPath_, writeback_));
            EnterState(written ? StateDone : StateError);
            return;
        }
    } else {
        body_.Reserve(static_cast<uint32_t>(std::min(*length, firstBodyReservation)));
    }
    // An empty body is done here; waiting for data would meet the peer's close and count it as a
    // failure.
    EnterState(*length == 0 ? StateDone : StateReceivingData);
}

void WebClientBSD::ResetHeader()
{
    header_.fill(0);
    headerLength_ = 0;
}

void WebClientBSD::HandleReceiving()
{
    if (IsDownloadingToFile()) {
        // Registered once, and from then on the thread reads the header as well as the body. The
        // polling thread keeps only the checks in Update and UpdateState, and must not touch the
        // socket.
        if (!registered_.load()) {
            BSDReceivingThread::Instance().AddClient(this);
        }
    } else if (state_.load() == StateReceivingHeader) {
        State_ReceivingHeader();
    } else {
        State_ReceivingData();
    }
}

void WebClientBSD::ReceiveInTurn()
{
    if (state_.load() == StateReceivingHeader) {
        State_ReceivingHeader();
    }
    // A header that has just ended is often followed by the body's first bytes.
    if (state_.load() == StateReceivingData) {
        State_ReceivingData();
    }
    // Also true when the inactivity check on the polling thread ended the request, so the alarm
    // rings for that as well.
    if (!IsReceiving()) {
        RingAlarm();
    }
}

bool WebClientBSD::IsReceiving() const
{
    const int32_t state = state_.load();
    return state == StateReceivingHeader || state == StateReceivingData;
}

void WebClientBSD::State_ReceivingData()
{
    if (state_.load() != StateReceivingData) {
        return;
    }
    if (!SocketReady("State_ReceivingData", true)) {
        return;
    }
    // Allocated when the first body data is due and kept for later steps.
    if (!scratch_) {
        scratch_ = std::make_unique<uint8_t[]>(scratchBytes);
    }
    for (int32_t receive = 0; receive < receivesPerStep; ++receive) {
        int32_t received = 0;
        if (!socket_->Receive(scratch_.get(), receiveChunk, received)) {
            const int32_t error = LastSocketError();
            // A socket with nothing more to give ends the step and not the transfer; the code is
            // fetched right after the receive, before another call can replace it.
            if (error != SocketErrorWouldBlock) {
                DebugLog("WebClientBSD::State_ReceivingData(%d): Error", error);
                LogReceiveFailure(SocketErrorText(error).c_str());
                EnterState(StateError);
            }
            return;
        }
        lastActivity_.store(GetTimeSeconds());
        if (received == 0) {
            // The peer closed before the announced length arrived: nothing more can come.
            DebugLog("WebClientBSD::State_ReceivingData(%d): Error", 0);
            LogReceiveFailure(peerClosedEarly);
            EnterState(StateError);
            return;
        }
        progressed_.store(true);
        // Bytes beyond the announced length are dropped: with 100 remaining and 150 received, 100
        // are stored and the body is complete.
        const int32_t n = std::min(received, bytesRemaining_.load());
        if (n > 0 && !StoreBodyBytes(scratch_.get(), n)) {
            EnterState(StateError);
            return;
        }
        // The handle passes to EndDownloadFile, which closes it. A body in memory has no file_ and
        // counts as stored.
        if (bytesRemaining_.load() <= 0) {
            // A body the file did not take in full (a full disk) is no finished download.
            const bool stored = !file_ || EndDownloadFile(file_.release());
            EnterState(stored ? StateDone : StateError);
            return;
        }
    }
}

void WebClientBSD::LogReceiveFailure(const char* cause) const
{
    // With 1000 bytes announced and 400 remaining, the line says 600 of 1000.
    DebugLog("WebClientBSD::State_ReceivingData(%d): %s, %d of %d bytes received", serial_, cause,
             contentLength_.load() - bytesRemaining_.load(), contentLength_.load());
}

bool WebClientBSD::StoreBodyBytes(const uint8_t* bytes, int32_t count)
{
    if (IsDownloadingToFile()) {
        // Opened with the first body bytes, so a request that fails earlier does not touch the
        // path.
        if (!file_) {
            file_.reset(LocalFileManager::OpenFileToWrite(downloadPath_, writeback_));
            if (!file_) {
                fileError_.store(errno);
                return false;
            }
        }
        LocalFileManager::WriteToFile(file_.get(), bytes, count);
        // Hashing the bytes as they pass saves reading the file again for its MD5.
        if (hashWritten_) {
            written_.Update(bytes, static_cast<uint32_t>(count));
        }
        bytesWritten_.fetch_add(count);
    } else {
        AppendBytes(body_, bytes, static_cast<uint32_t>(count));
    }
    // Lowered after the bytes are stored, since the caller takes 0 as the sign to finish the file.
    bytesRemaining_.fetch_sub(count);
    return true;
}

void WebClientBSD::State_PostingData()
{
    // One send of at most 1024 bytes per step: 2500 bytes take at least three sends (1024, 1024,
    // 452), and a fourth step finds nothing left and turns to the reply. An empty body does so at
    // once.
    const int32_t n = std::min(static_cast<int32_t>(requestBody_.Count()) - bytesPosted_, postChunk);
    // Renewed at each step, whether or not bytes go out, so waiting for room to send does not
    // count as inactivity.
    lastActivity_.store(GetTimeSeconds());
    if (n < 1) {
        EnterState(StateReceivingHeader);
        return;
    }
    int32_t sent = 0;
    if (socket_->Send(requestBody_.Data() + bytesPosted_, n, sent)) {
        bytesPosted_ += sent;
        return;
    }
    const int32_t error = LastSocketError();
    // A full buffer or a send that would block is no failure: bytesPosted_ is unchanged, so the
    // next step offers the same bytes again.
    if (error != 0 && error != SocketErrorWouldBlock && error != SocketErrorNoBufferSpace) {
        DebugLog("WebClientBSD::State_PostingData(%d): Error %d", serial_, error);
        EnterState(StateError);
    }
}

} // namespace NexluminaBootStrapper
