#pragma once

#include "base/String.h"

#include <cstdint>
#include <memory>

namespace NexluminaBootStrapper {

class ReplyReader;
class WebMethodConnection;
class WebRequest;
class WebResponse;

// A polled web-method task: owns the current attempt and the reply of the last finished one, and
// starts a new attempt when one failed in transport (error code 116), up to 12 times, 2.0 s
// after each failure. With a reply reader, what costs in a reply's length is read on its thread,
// and the task is done at the first update after that; its reply is freed there too.
class AsyncTask {
public:
    static constexpr int32_t MaxRetries = 12;
    static constexpr double RetryDelaySeconds = 2.0;
    static constexpr float RetryTimeout = 60.0f;

    explicit AsyncTask(WebMethodConnection& owner);
    AsyncTask(const AsyncTask&) = delete;
    AsyncTask& operator=(const AsyncTask&) = delete;
    virtual ~AsyncTask();

    // Starts the current attempt; a timeout of 0 or less means the client's default.
    virtual void Start(float timeout);
    // True once the task is done; the frame time is not used, the clock is.
    virtual bool Update(float frameTime);
    // Delivers the reply of a done task.
    virtual void Complete();

    // Replies read from now on go to the reader where they cost; it must outlive the task.
    void ReadRepliesOn(ReplyReader& reader) { replyReader_ = &reader; }
    // For a caller that may block between updates: while an attempt's transfer runs, waits for
    // its sockets, for the seconds at the most.
    void WaitForActivity(float seconds);

    // The reply of the last finished attempt, or null; owned by the task.
    WebResponse* GetResponse() const { return response_.get(); }
    const String& GetName() const { return name_; }
    void SetName(const String& name) { name_ = name; }
    // The clock when the task was made.
    double GetCreated() const { return created_; }
    // The clock time after which the next attempt starts; -1.0 while none is scheduled.
    double GetRetryAt() const { return retryAt_; }

protected:
    WebRequest& CurrentRequest() { return *request_; }

private:
    void NewRequest(bool deleteResponse);

    std::unique_ptr<WebRequest> request_;
    std::unique_ptr<WebResponse> response_;
    String name_;
    double created_ = 0.0;
    WebMethodConnection& owner_;
    int32_t retriesLeft_ = MaxRetries;
    // -1.0 while no retry is scheduled.
    double retryAt_ = -1.0;
    // Null: replies are read on the thread that updates the task.
    ReplyReader* replyReader_ = nullptr;
};

} // namespace NexluminaBootStrapper
