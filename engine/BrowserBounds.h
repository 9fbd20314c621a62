#pragma once

#include <cstddef>

namespace NexluminaBootStrapper::Engine {

// One bound on what the browser or its pages send, or on what the launcher keeps for its browser:
// the largest legitimate input that it must let through, and the bound past which it stops the
// input (how, each entry says).
template <class T>
struct Bound {
    T legitimate;
    T most;
};

// Every bound of the engine and of the web interface above it, in one table, so that the two
// cannot disagree: the web interface's promises come first, and the engine's bounds follow from
// them after every escape on the way. Each stands beside its legitimate largest input.
namespace BrowserBounds {

inline constexpr std::size_t KiB = std::size_t(1) << 10;
inline constexpr std::size_t MiB = std::size_t(1) << 20;

// The JSON text of the arguments of a page's call of a native function, in UTF-16 units: what the
// web interface promises (addresses, sign-in texts, a notification's HTML). A longer one is refused
// with one line, before it is parsed.
inline constexpr Bound<std::size_t> callArgumentUnits{MiB, MiB};
// The name of the function called, in UTF-16 units, for which the engine's bounds make room.
inline constexpr std::size_t callNameUnits = KiB;
// A unit of a call's texts costs at most this on its way. The page's helper writes each argument as
// JSON and then its message as JSON: a quote or a backslash takes four bytes of the payload, a
// control character or a lone surrogate seven (\u0001 becomes \\u0001). The browser then writes the
// payload as one JSON string, escaping those bytes again and each character past ASCII as \uXXXX: a
// quote takes eight bytes of the message, a control character nine, an emoji twelve for its two units.
inline constexpr std::size_t payloadBytesPerUnit = 7;
inline constexpr std::size_t messageBytesPerUnit = 9;
// What a payload holds besides the call's texts, and a binding message besides its payload.
inline constexpr std::size_t envelopeBytes = 4 * KiB;

// What a page sends on the engine's binding: the largest call, whatever its characters. A longer
// payload is refused before it is parsed, with one line a second.
inline constexpr std::size_t largestCallUnits = callArgumentUnits.legitimate + callNameUnits;
inline constexpr std::size_t largestCallPayloadBytes = payloadBytesPerUnit * largestCallUnits + envelopeBytes;
inline constexpr Bound<std::size_t> bindingPayloadBytes{largestCallPayloadBytes, largestCallPayloadBytes};
// The binding's message as the browser writes it, for the largest call. A longer one is read past
// as it comes, by its head, without being held.
inline constexpr std::size_t largestBindingMessageBytes = messageBytesPerUnit * largestCallUnits + envelopeBytes;
inline constexpr Bound<std::size_t> bindingMessageBytes{largestBindingMessageBytes, largestBindingMessageBytes};
// Any message of the browser: the binding's largest, a screencast frame of the largest view (a
// 960 x 540 PNG in base64 is under 3 MB), an answer. A longer one is read past the same way, and a
// call whose answer it was gets none.
inline constexpr Bound<std::size_t> messageBytes{largestBindingMessageBytes, 16 * MiB};
// What the lexer reads of one message, or of a payload, once its long strings are taken aside:
// legitimately the numbers of a select of popupItems items (six bytes each at most). More is
// skipped before it is parsed, so that a message's parse fits a frame's share.
inline constexpr Bound<std::size_t> parsedBytes{64 * KiB, 128 * KiB};
// The items of a select's list: as many as the popup menu shows. Those past it are left out.
inline constexpr Bound<std::size_t> popupItems{10000, 10000};
// A page's text in what is only logged (a console message, an error, a dialog): each of its strings
// is cut to this before the event is parsed.
inline constexpr std::size_t pageTextBytes = 64 * KiB;

// What one frame takes of what the browser sends; the rest waits in its pipe for the next frames.
// Legitimately a screencast frame of the largest view and the messages around it; a browser that
// sends more, however much, costs each frame no more than this.
inline constexpr Bound<std::size_t> frameReadBytes{3 * MiB, 4 * MiB};
inline constexpr Bound<std::size_t> frameMessages{2000, 2000};
inline constexpr Bound<std::size_t> frameParsedBytes{parsedBytes.most, MiB};
// A quarter of the launcher's frame (1/30 s), on the program's clock.
inline constexpr double frameSeconds = 1.0 / 30 / 4;

// What one view's page makes the browser send in a second (everything of its session but the
// launcher's answers and the frames of its screencast): a page's burst of console lines, the
// largest calls four times over. A page that sends more has its view stopped, told in one line,
// and the browser and the other views go on.
inline constexpr Bound<std::size_t> pageMessagesASecond{10000, 10000};
inline constexpr Bound<std::size_t> pageBytesASecond{4 * bindingMessageBytes.most, 64 * MiB};
// What a call that waits for its answer reads meanwhile: several of the largest messages, and what
// a page may send in a second twice over (a browser's screencast waits for each frame's
// acknowledgement). A browser that sends more before the answer ends the wait without it.
inline constexpr Bound<std::size_t> waitReadBytes{4 * messageBytes.most, 4 * messageBytes.most};
inline constexpr Bound<std::size_t> waitMessages{2 * pageMessagesASecond.most, 2 * pageMessagesASecond.most};
inline constexpr Bound<std::size_t> waitParsedBytes{8 * MiB, 8 * MiB};

// What the launcher holds for its browser, written or not: what waits in the pipe and what the calls
// that wait for their answers keep. Legitimately two documents of 64 MB on their way at once (as a
// message carries one, in base64), beside what a call time-out of frames sends. Past it the browser
// is given up.
inline constexpr Bound<std::size_t> heldBytes{2 * (64 * MiB / 3 * 4) + 16 * MiB, 256 * MiB};

// How long the browser may take no byte of what waits for it, or answer no call while some wait: a
// slow, busy machine answers far sooner. Past it the browser is given up as not reading, or not
// answering; a call that alone waits that long, while others are answered, gets no answer.
inline constexpr Bound<double> callSeconds{30.0, 30.0};
// How long a browser that has been started has to answer its first call.
inline constexpr Bound<double> startSeconds{60.0, 60.0};
// The starts of a browser that fails soon after it started, in one series: the one that failed
// among them. When they are spent, no view is made until one is asked for again.
inline constexpr Bound<int> startsInASeries{4, 4};

static_assert(bindingPayloadBytes.legitimate <= bindingPayloadBytes.most);
static_assert(bindingMessageBytes.legitimate <= bindingMessageBytes.most);
static_assert(bindingMessageBytes.most <= messageBytes.most);
static_assert(messageBytes.legitimate <= messageBytes.most);
static_assert(parsedBytes.legitimate <= parsedBytes.most && 6 * popupItems.most <= parsedBytes.legitimate);
static_assert(frameReadBytes.legitimate <= frameReadBytes.most);
static_assert(frameMessages.legitimate <= frameMessages.most);
static_assert(frameParsedBytes.legitimate <= frameParsedBytes.most);
static_assert(waitReadBytes.legitimate <= waitReadBytes.most);
static_assert(waitMessages.legitimate <= waitMessages.most);
static_assert(waitParsedBytes.legitimate <= waitParsedBytes.most);
static_assert(pageBytesASecond.legitimate <= pageBytesASecond.most);
static_assert(heldBytes.legitimate <= heldBytes.most);

} // namespace BrowserBounds

} // namespace NexluminaBootStrapper::Engine
