#pragma once

#include "engine/BrowserBounds.h"

#include <cstddef>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace NexluminaBootStrapper::Engine {

// The protocol's framing on the browser's pipe: one JSON text per message, each followed by a NUL.
// Neither reads nor writes wait: what the browser does not take at once waits here, in order, for
// the next writes.
class DevToolsPipe {
public:
    // Pages can make the browser send more than the program could hold (see BrowserBounds).
    static constexpr std::size_t mostMessageBytes = BrowserBounds::messageBytes.most;
    // How much of the start of a skipped message is kept: enough to name what it was.
    static constexpr std::size_t skippedHeadBytes = 128;

    // A message larger than its bound, read past without being held.
    struct SkippedMessage {
        std::size_t bytes = 0;
        std::string head;
        // Its last skippedHeadBytes bytes: the browser writes whose message it is at its end.
        std::string tail;
        std::size_t bound = mostMessageBytes;
    };
    // The bound of a message, judged by its first skippedHeadBytes bytes (or all of a shorter
    // one); at most mostMessageBytes.
    using BoundOf = std::function<std::size_t(std::string_view head)>;

    enum class Arrival {
        Message,
        // A message larger than the bound was read past.
        Skipped,
        // No message has arrived whole, or it would take more bytes than were given.
        Nothing,
        // The browser's end is closed, or a read failed, after all that came before.
        Closed,
    };

    // The descriptors stay the caller's; both are non-blocking. Without boundOf, every message's
    // bound is mostMessageBytes.
    DevToolsPipe(int readDescriptor, int writeDescriptor, BoundOf boundOf = {});

    // The next message that has arrived whole, or the start of the next one that ended larger
    // than its bound. Reads only while no whole message has been read, at most mostBytes, 64 KiB
    // at a time: what it does not read stays in the pipe, and the browser waits until it is read.
    Arrival Next(std::string& message, SkippedMessage& skipped, std::size_t mostBytes);
    // Every byte read from the browser so far.
    std::size_t BytesRead() const { return bytesRead_; }
    enum class Written {
        // Nothing waits to be written.
        Whole,
        // The browser has not taken all yet.
        Waiting,
        // The browser's end is gone.
        Closed,
    };
    // Writes the message behind those that wait, as far as the browser takes them now.
    Written Write(const std::string& message);
    // Writes what waits, as far as the browser takes it now.
    Written Flush();
    // The bytes that wait to be written.
    std::size_t WaitingBytes() const { return waitingBytes_; }
    // Every byte the browser has taken so far: whether it reads is told by how this grows.
    std::size_t BytesWritten() const { return bytesWritten_; }
    // The message that has begun to arrive, as far as it has come, while it is within its bound;
    // empty once it is read past.
    std::string_view Pending() const { return buffer_; }
    // Returns when data has arrived or after at most the given milliseconds.
    void WaitReadable(int milliseconds) const;

private:
    // The next message of what was read, if it holds the end of one.
    std::optional<Arrival> Frame(std::string& message, SkippedMessage& skipped);
    // Keeps the last skippedHeadBytes bytes of what tail held and part adds to it.
    static void KeepTail(std::string& tail, std::string_view part);
    // The bound of the message that has begun, once its head has come with this part of it.
    std::size_t Bound(std::string_view part);

    // A message that waits to be written, with its NUL.
    struct Unwritten {
        std::string bytes;
        std::size_t written = 0;
    };

    int read_;
    int write_;
    std::deque<Unwritten> outbox_;
    std::size_t waitingBytes_ = 0;
    std::size_t bytesWritten_ = 0;
    // What was read last, up to where it has been framed.
    std::string input_;
    std::size_t framed_ = 0;
    std::size_t bytesRead_ = 0;
    bool closed_ = false;
    BoundOf boundOf_;
    // The message that has begun to arrive, while it is within its bound, and that bound once
    // judged.
    std::string buffer_;
    std::optional<std::size_t> bound_;
    std::optional<SkippedMessage> skipping_;
};

} // namespace NexluminaBootStrapper::Engine
