#pragma once

#include "engine/BrowserBounds.h"

#include <cstddef>

namespace NexluminaBootStrapper::Engine {

// What the main thread takes of what the browser sends at one go, so that neither the browser nor
// its pages hold the window: the bytes read from its pipe (each read costs in its own length, see
// JsonReading), the bytes the lexer reads of them, the messages, and, for a frame, a share of the
// launcher's frame on the program's clock. What is left stays in the pipe for the next frames. A
// call that waits for its answer reads under a share of its own that time does not bound (a slow
// machine is no browser that floods). The figures stand in BrowserBounds.
class FrameShare {
public:
    struct Bounds {
        std::size_t readBytes;
        std::size_t lexedBytes;
        std::size_t messages;
        // 0: not timed.
        double seconds;
        // Whether messages dropped unparsed count among the messages: a frame's bound the work of
        // each message read, a wait's what it keeps.
        bool countsDropped;
    };
    static constexpr Bounds frame{BrowserBounds::frameReadBytes.most, BrowserBounds::frameParsedBytes.most,
                                  BrowserBounds::frameMessages.most, BrowserBounds::frameSeconds, true};
    static constexpr Bounds wait{BrowserBounds::waitReadBytes.most, BrowserBounds::waitParsedBytes.most,
                                 BrowserBounds::waitMessages.most, 0, false};

    FrameShare(const Bounds& bounds, double now) : bounds_(bounds), start_(now) {}

    void Read(std::size_t bytes) { readBytes_ += bytes; }
    // A message taken, and what the lexer read of it.
    void Took(std::size_t lexedBytes)
    {
        lexedBytes_ += lexedBytes;
        ++messages_;
    }
    // A message dropped before it was parsed.
    void Dropped() { messages_ += bounds_.countsDropped ? 1 : 0; }
    // The bytes that may still be read.
    std::size_t ReadBytesLeft() const { return readBytes_ < bounds_.readBytes ? bounds_.readBytes - readBytes_ : 0; }
    // Whatever bounds it is spent.
    bool Spent(double now) const { return IsOutOfTime(now) || ReadBytesLeft() == 0 || IsFull(); }
    bool IsOutOfTime(double now) const { return bounds_.seconds > 0 && now - start_ >= bounds_.seconds; }
    bool IsFull() const { return lexedBytes_ >= bounds_.lexedBytes || messages_ >= bounds_.messages; }

private:
    Bounds bounds_;
    double start_;
    std::size_t readBytes_ = 0;
    std::size_t lexedBytes_ = 0;
    std::size_t messages_ = 0;
};

} // namespace NexluminaBootStrapper::Engine
