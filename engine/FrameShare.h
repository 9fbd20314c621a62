#pragma once

#include <cstddef>

namespace NexluminaBootStrapper::Engine {

// What the main thread takes of what the browser sends at one go, so that neither the browser nor
// its pages hold the window: the bytes read from its pipe, the bytes the lexer reads of them, the
// messages, and, for a frame, a quarter of the launcher's frame (1/30 s) on the program's clock.
// What is left stays in the pipe for the next frames. A call that waits for its answer reads under
// a share of its own that time does not bound (a slow machine is no browser that floods), and that
// holds several of the largest messages the pipe takes and far more than a browser sends while it
// answers a call (its screencast waits for each frame's acknowledgement): a browser that sends more
// before the answer keeps its pipe fuller than the launcher can read.
class FrameShare {
public:
    struct Bounds {
        std::size_t readBytes;
        std::size_t lexedBytes;
        std::size_t messages;
        // 0: not timed.
        double seconds;
    };
    static constexpr Bounds frame{std::size_t(4) << 20, std::size_t(1) << 20, 2000, 1.0 / 30 / 4};
    static constexpr Bounds wait{std::size_t(64) << 20, std::size_t(8) << 20, 20000, 0};

    FrameShare(const Bounds& bounds, double now) : bounds_(bounds), start_(now) {}

    void Read(std::size_t bytes) { readBytes_ += bytes; }
    // A message taken, and what the lexer read of it.
    void Took(std::size_t lexedBytes)
    {
        lexedBytes_ += lexedBytes;
        ++messages_;
    }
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
