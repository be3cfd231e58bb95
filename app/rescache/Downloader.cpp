/*
 * Downloads one URL into a buffer sized in advance from the answer's length. URLSession delegate
 * callbacks run on the main queue, while other threads read the state, progress and data under
 * mutex_ and block in waitUntilDone on done_. The order of calls is response, then data chunks,
 * then completion. Each path ends in one failed or success callback followed by finish, and
 * failedEarly_ keeps a refused answer from being reported twice.
 */
#include "app/rescache/Downloader.h"

#include <algorithm>
#include <cstring>

#include "platform/network/URLError.h"
#include "platform/runloop/Operation.h"

namespace {

// The total from Content-Range replaces Content-Length: "bytes 0-99/1000" gives 1000. A non-HTTP
// answer gives 0, which is then refused.
std::int64_t totalSize(const std::shared_ptr<ns::URLResponse>& response) {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    if (!http) return 0;
    std::int64_t size =
        ns::number::longLongFromString(http->valueForHTTPHeaderField("Content-Length").value_or(""));
    const std::string range = http->valueForHTTPHeaderField("content-range").value_or("");
    if (!range.empty()) {
        const std::size_t slash = range.rfind('/');
        size = ns::number::longLongFromString(slash == std::string::npos ? "" : range.substr(slash + 1));
    }
    return size;
}

bool succeeded(const std::shared_ptr<ns::URLResponse>& response) {
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response);
    // Only 2xx statuses count, which includes 206 for the ranged request.
    return http && http->statusCode() >= 200 && http->statusCode() < 300;
}

}  // namespace

void Downloader::download(const ns::URL& url, SizeCall sizecall, FailedCall failedcall,
                          SuccessCall successcall, ProgressCall progresscall) {
    // The callbacks are stored before the task starts because the delegate methods call them.
    sizecall_ = std::move(sizecall);
    failedcall_ = std::move(failedcall);
    successcall_ = std::move(successcall);
    progresscall_ = std::move(progresscall);
    {
        ns::Locker lock(mutex_);
        // The counters and state are reset here, so a waiter sees Running from this point on.
        tmpsize_ = 0;
        allsize_ = 0;
        state_ = Running;
    }
    session_ =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration(),
                                                 shared_from_this(), ns::OperationQueue::mainQueue());
    ns::URLRequest request(url, ns::URLRequestCachePolicy::ReloadIgnoringLocalCacheData, 0);
    // The request asks for the whole file as a range, so the server may answer 206 with a
    // Content-Range header that totalSize reads.
    request.setValue("bytes=0-", "Range");
    std::shared_ptr<ns::URLSessionDataTask> task = session_->dataTaskWithRequest(request);
    dataTask_ = task;
    task->resume();
    // The session lets go of its delegate once this one task is done.
    session_->finishTasksAndInvalidate();
}

int Downloader::getState() const {
    ns::Locker lock(mutex_);
    return state_;
}

std::optional<ns::Data> Downloader::getData() const {
    ns::Locker lock(mutex_);
    // Data is given only after a Finished completion; a failure has already dropped the buffer.
    return state_ == Finished ? data_ : std::nullopt;
}

int Downloader::waitUntilDone() const {
    ns::Locker lock(mutex_);
    while (state_ == Running) done_.wait(lock);
    return state_;
}

float Downloader::progress() const {
    ns::Locker lock(mutex_);
    return progress_;
}

// The state is changed under the lock and the notification sent after release; waiters re-check
// the state under the lock.
void Downloader::finish(State state) {
    {
        ns::Locker lock(mutex_);
        state_ = state;
    }
    done_.notify_all();
}

void Downloader::URLSession_dataTask_didReceiveResponse_completionHandler(
    const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionDataTask>&,
    const std::shared_ptr<ns::URLResponse>& response,
    std::function<void(ns::URLSessionResponseDisposition)> completionHandler) {
    const std::int64_t size = totalSize(response);
    {
        ns::Locker lock(mutex_);
        allsize_ = size;
    }
    // The size callback runs before the check, so it also sees 0 or oversized values.
    sizecall_(size);
    // An error page is no copy of the file, and a size that is missing or too large cannot be buffered.
    if (size < 1 || size > kMaxSize || !succeeded(response)) {
        {
            ns::Locker lock(mutex_);
            // This flag tells the completion callback, which still follows the cancel, that
            // failure was already reported.
            failedEarly_ = true;
        }
        // No error is passed, so DownloadEncrypt::download falls back to BadServerResponse.
        failedcall_(std::nullopt);
        // The waiter is woken before the task is cancelled, and it gets Failed.
        finish(Failed);
        completionHandler(ns::URLSessionResponseDisposition::Cancel);
        return;
    }
    {
        ns::Locker lock(mutex_);
        // A zero-filled buffer of the announced size is allocated; Content-Length 5000 gives 5000
        // bytes.
        data_ = ns::Data(static_cast<std::size_t>(size), 0);
    }
    completionHandler(ns::URLSessionResponseDisposition::Allow);
}

void Downloader::URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>&,
                                                    const std::shared_ptr<ns::URLSessionDataTask>& task,
                                                    const ns::Data& data) {
    float progress;
    bool overrun;
    {
        ns::Locker lock(mutex_);
        // Data arriving before a buffer exists is ignored.
        if (!data_) return;
        // The offset is clamped to the buffer's end. With allsize_ 100, tmpsize_ 90 and a 20-byte
        // chunk, 10 bytes are copied and tmpsize_ becomes 110, which counts as an overrun.
        const std::size_t offset = static_cast<std::size_t>(std::min<std::int64_t>(tmpsize_, allsize_));
        const std::size_t fits = std::min(data.size(), data_->size() - offset);
        if (fits > 0) std::memcpy(data_->data() + offset, data.data(), fits);
        tmpsize_ += static_cast<std::int64_t>(data.size());
        // allsize_ is at least 1 whenever a buffer exists, so this division never divides by zero.
        progress_ = static_cast<float>(tmpsize_) / static_cast<float>(allsize_);
        progress = progress_;
        overrun = tmpsize_ > allsize_;
    }
    // More than the answer announced (a compressed answer inflating past its length) is no copy of
    // the file: stop the transfer now rather than reading on to its end.
    if (overrun) {
        // Cancelling leads to the completion callback, where tmpsize_ > allsize_ turns into
        // DataLengthExceedsMaximum.
        task->cancel();
        return;
    }
    progresscall_(progress);
}

void Downloader::URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>&,
                                                      const std::shared_ptr<ns::URLSessionTask>& task,
                                                      const std::optional<ns::Error>& error) {
    std::optional<ns::Error> failure = error;
    ns::Data data;
    {
        ns::Locker lock(mutex_);
        if (failedEarly_) return;  // already reported when the answer was refused
        // An overrun is reported as such even though the completion error here is the cancel's.
        if (tmpsize_ > allsize_) {
            const std::optional<ns::URLRequest> request = task->originalRequest();
            failure = ns::URLError(ns::URLErrorDataLengthExceedsMaximum,
                                   request && request->URL() ? &*request->URL() : nullptr);
        } else if (!failure && tmpsize_ != allsize_) {
            const std::optional<ns::URLRequest> request = task->originalRequest();
            failure = ns::URLError(ns::URLErrorNetworkConnectionLost,
                                   request && request->URL() ? &*request->URL() : nullptr);
        }
        if (failure) {
            data_.reset();
        } else {
            // The data is copied under the lock so the callbacks below can run without holding it.
            data = *data_;
        }
    }
    if (failure) {
        failedcall_(failure);
        finish(Failed);
    } else {
        // The success callback runs before finish, so the data is handed over before any waiter
        // wakes.
        successcall_(data);
        finish(Finished);
    }
}
