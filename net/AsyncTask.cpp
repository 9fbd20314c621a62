#include "net/AsyncTask.h"

#include "base/Clock.h"
#include "net/ReplyReader.h"
#include "net/WebRequest.h"
#include "net/WebResponse.h"

#include <utility>

namespace NexluminaBootStrapper {

AsyncTask::AsyncTask(WebMethodConnection& owner) : owner_(owner)
{
    NewRequest(true);
    created_ = GetTimeSeconds();
}

AsyncTask::~AsyncTask()
{
    if (replyReader_ != nullptr && response_ != nullptr) {
        replyReader_->Free(std::move(response_));
    }
}

void AsyncTask::Start(float timeout)
{
    static_cast<void>(timeout);
}

bool AsyncTask::Update(float frameTime)
{
    static_cast<void>(frameTime);
    const double now = GetTimeSeconds();
    if (retryAt_ > 0.0) {
        if (now > retryAt_) {
            retryAt_ = -1.0;
            NewRequest(false);
            --retriesLeft_;
            Start(RetryTimeout);
        }
        return false;
    }
    if (!request_->IsFinished(replyReader_)) {
        return false;
    }
    response_ = request_->ReadResponse();
    if (retriesLeft_ > 0 && response_->GetInt(String(u"errorCode")) == WebResponse::TransportErrorCode) {
        retryAt_ = GetTimeSeconds() + RetryDelaySeconds;
        return false;
    }
    return true;
}

void AsyncTask::Complete()
{
}

void AsyncTask::WaitForActivity(float seconds)
{
    if (retryAt_ <= 0.0) {
        request_->WaitForActivity(seconds);
    }
}

void AsyncTask::NewRequest(bool deleteResponse)
{
    request_.reset();
    if (deleteResponse) {
        response_.reset();
    }
    request_ = std::make_unique<WebRequest>(owner_);
}

} // namespace NexluminaBootStrapper
