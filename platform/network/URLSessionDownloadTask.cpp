// Download tasks: the body written to a temporary file, resume data, and the file handed over at the end.
#include "platform/network/URLSession.h"

#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>

#include "platform/network/URLError.h"
#include "platform/network/internal/URLLoad.h"
#include "platform/storage/Sandbox.h"

namespace ns {

namespace {

std::string newTemporaryFile() {
    // mkstemps swaps the six X characters for unique ones and keeps the 4-character ".tmp" suffix,
    // making the file exclusively.
    std::string pattern = TemporaryDirectory() + "KXNetworkDownload_XXXXXX.tmp";
    // A folder that cannot be made fails the download below, never the caller's thread.
    std::error_code ignored;
    std::filesystem::create_directories(TemporaryDirectory(), ignored);
    int fd = mkstemps(pattern.data(), 4);
    // An empty path means no file could be made; openFile reports that as failure.
    if (fd < 0) return {};
    ::close(fd);
    return pattern;
}

}  // namespace

bool URLSessionDownloadTask::openFile(bool append) {
    // While a file is open, further calls change nothing.
    if (file_) return true;
    // A new temporary file is made only when no path is held yet, so a path already set is reused.
    if (path_.empty()) path_ = newTemporaryFile();
    if (path_.empty()) return false;
    // "ab" keeps the bytes already in the file for a partial response; "wb" truncates, so a full
    // response rewrites the file from its start.
    file_.reset(std::fopen(path_.c_str(), append ? "ab" : "wb"));
    return file_ != nullptr;
}

void URLSessionDownloadTask::receivedResponse(const std::shared_ptr<URLResponse>& response,
                                              std::function<void()> proceed) {
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response);
    // Resuming needs a positive offset; only a 206 answer counts as partial, so a 200 on resume
    // truncates the file and counts from zero.
    bool resuming = resumeOffset_ > 0;
    bool partial = resuming && http && http->statusCode() == 206;
    // ETag is preferred as the validator, Last-Modified used otherwise; resumeData gives no resume
    // data without one.
    if (http)
        validator_ = http->valueForHTTPHeaderField("ETag") ? http->valueForHTTPHeaderField("ETag")
                                                           : http->valueForHTTPHeaderField("Last-Modified");
    // When no file can be made, proceed still runs, and then the load, copied out under the lock,
    // is failed with URLErrorCannotCreateFile.
    if (!openFile(partial)) {
        proceed();
        if (auto load = [&] {
                Locker locker(lock_);
                return load_;
            }())
            load->failWith(URLError(URLErrorCannotCreateFile, response->URL() ? &*response->URL() : nullptr));
        return;
    }
    // Example: resumeOffset_ 1000 and a 206 with expected length 500 give written_ 1000 and a
    // total of 1500; a 200 instead gives written_ 0 and a total of 500.
    written_ = partial ? resumeOffset_ : 0;
    long long expected = response->expectedContentLength();
    if (resuming) {
        // A negative expected length means unknown, so the total becomes
        // URLSessionTransferSizeUnknown.
        std::int64_t total = expected >= 0 ? written_ + expected : URLSessionTransferSizeUnknown;
        setCount(&URLSessionDownloadTask::expectedReceive_, "countOfBytesExpectedToReceive", total);
        auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(taskDelegate());
        // The resume is reported only to a delegate, never when a completion handler waits.
        if (!completion_ && delegate &&
            delegateResponds("URLSession:downloadTask:didResumeAtOffset:expectedTotalBytes:"))
            delegate->URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
                keptSession(), std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()), written_,
                total);
    }
    proceed();
}

void URLSessionDownloadTask::receivedData(const Data& data) {
    // With no file open, as after a failed open, the bytes are dropped.
    if (!file_) return;
    // A short write fails the load with URLErrorCannotWriteToFile, and the bytes are not counted.
    if (std::fwrite(data.data(), 1, data.size(), file_.get()) != data.size()) {
        std::shared_ptr<detail::URLLoad> load;
        {
            Locker locker(lock_);
            load = load_;
        }
        if (load) load->failWith(URLError(URLErrorCannotWriteToFile, nullptr));
        return;
    }
    // written_ counts every byte in the file, the resumed offset included; the delegate gets this
    // chunk's size, that total and the expected count.
    written_ += static_cast<std::int64_t>(data.size());
    auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(taskDelegate());
    if (!completion_ && delegate &&
        delegateResponds("URLSession:downloadTask:didWriteData:totalBytesWritten:totalBytesExpectedToWrite:"))
        delegate->URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
            keptSession(), std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this()),
            static_cast<std::int64_t>(data.size()), written_, expectedReceive_);
}

std::optional<Data> URLSessionDownloadTask::resumeData() const {
    auto http = std::dynamic_pointer_cast<HTTPURLResponse>(response());
    auto request = currentRequest();
    // Resume data needs an HTTP response, a validator, some bytes written, a file path and a
    // request URL, and only a 200 or 206 status qualifies.
    if (!http || !validator_ || written_ <= 0 || path_.empty() || !request || !request->URL())
        return std::nullopt;
    if (http->statusCode() != 200 && http->statusCode() != 206) return std::nullopt;
    // The JSON records the URL, the file path, the byte offset reached and the validator.
    nlohmann::json j = {{"url", request->URL()->absoluteString()},
                        {"path", path_},
                        {"offset", written_},
                        {"validator", *validator_}};
    return dataFromString(j.dump());
}

void URLSessionDownloadTask::cancelByProducingResumeData(
    std::function<void(std::optional<Data>)> completionHandler) {
    {
        // The check and the store happen under the lock that finished takes, so a handler stored
        // here is always picked up by finished.
        Locker locker(lock_);
        if (!finishedLoading_) {
            resumeDataHandler_ = std::move(completionHandler);
            completionHandler = nullptr;
        }
    }
    // Once loading has finished, the handler gets no resume data, on the delegate queue, and the
    // task is not cancelled.
    if (completionHandler) {
        // The download ended before the cancel: there is nothing to resume.
        deliver([completionHandler = std::move(completionHandler)] { completionHandler(std::nullopt); });
        return;
    }
    // The cancel ends the load with an error, and finished then hands the stored handler whatever
    // resume data it can build.
    cancel();
}

void URLSessionDownloadTask::finished(std::optional<Error> error) {
    // The file is closed first, so its bytes are flushed before resume data names it or the file
    // is handed over.
    file_.reset();
    auto self = std::static_pointer_cast<URLSessionDownloadTask>(shared_from_this());
    std::function<void(std::optional<Data>)> resumeHandler;
    {
        Locker locker(lock_);
        // Taking the handler and setting finishedLoading_ in one locked step leaves a racing
        // cancelByProducingResumeData no gap between them.
        resumeHandler = std::move(resumeDataHandler_);
        finishedLoading_ = true;
    }
    // Resume data is built only on failure; when it exists it goes into the error's userInfo and
    // to any waiting resume handler.
    std::optional<Data> resume = error ? resumeData() : std::nullopt;
    if (error && resume) error->userInfo.set(URLSessionDownloadTaskResumeData, *resume);
    if (resumeHandler) resumeHandler(resume);
    if (!error) {
        // On success the temporary file goes to the completion handler when there is one,
        // otherwise to a delegate that answers the selector.
        URL location = URL::fileURLWithPath(path_, false);
        if (completion_) {
            auto completion = std::move(completion_);
            completion_ = nullptr;
            setState(URLSessionTaskState::Completed);  // as the handler should find it
            completion(location, response(), std::nullopt);
        } else if (auto delegate = std::dynamic_pointer_cast<URLSessionDownloadDelegate>(taskDelegate());
                   delegate && delegateResponds("URLSession:downloadTask:didFinishDownloadingToURL:")) {
            delegate->URLSession_downloadTask_didFinishDownloadingToURL(keptSession(), self, location);
        }
    } else if (completion_) {
        // On failure a completion handler gets no location, just the response and the error.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        setState(URLSessionTaskState::Completed);
        completion(std::nullopt, response(), error);
    }
    // The file stays only for resume data that names it.
    if (!path_.empty() && !resume) {
        std::error_code ec;
        std::filesystem::remove(path_, ec);
    }
    // complete records the error, tells the session and reports to the delegate when no completion
    // handler is set.
    complete(std::move(error));
}

}  // namespace ns
