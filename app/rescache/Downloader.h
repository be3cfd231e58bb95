// Downloader: one download of a whole file on its own session, reported through four callbacks on
// the main operation queue; a waiting thread polls its state.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/Mutex.h"
#include "platform/network/URLSession.h"

class Downloader : public ns::URLSessionDataDelegate, public std::enable_shared_from_this<Downloader> {
public:
    enum State { Running = 0, Finished = 1, Failed = 2 };

    using SizeCall = std::function<void(std::int64_t size)>;
    using FailedCall = std::function<void(const std::optional<ns::Error>& error)>;
    using SuccessCall = std::function<void(const ns::Data& data)>;
    using ProgressCall = std::function<void(float progress)>;

    // Answers larger than this are refused rather than buffered.
    static constexpr std::int64_t kMaxSize = 256LL * 1024 * 1024;

    static std::shared_ptr<Downloader> create() { return std::shared_ptr<Downloader>(new Downloader()); }

    // Starts the download: the whole file ("Range: bytes=0-"), ignoring cached data. The total size
    // comes from Content-Length, or from the number after the last "/" of a content range; an answer
    // that gives none fails at once. A transfer that ends short of that size fails too.
    void download(const ns::URL& url, SizeCall sizecall, FailedCall failedcall, SuccessCall successcall,
                  ProgressCall progresscall);

    int getState() const;
    // The data once finished, else none.
    std::optional<ns::Data> getData() const;
    // Blocks the calling thread until the state is no longer Running. Never on the main thread:
    // the callbacks run there.
    int waitUntilDone() const;
    float progress() const;

    // URLSessionDataDelegate
    void URLSession_dataTask_didReceiveResponse_completionHandler(
        const std::shared_ptr<ns::URLSession>& session,
        const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
        const std::shared_ptr<ns::URLResponse>& response,
        std::function<void(ns::URLSessionResponseDisposition)> completionHandler) override;
    void URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>& session,
                                            const std::shared_ptr<ns::URLSessionDataTask>& dataTask,
                                            const ns::Data& data) override;
    void URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>& session,
                                              const std::shared_ptr<ns::URLSessionTask>& task,
                                              const std::optional<ns::Error>& error) override;

private:
    Downloader() = default;
    void finish(State state);

    SizeCall sizecall_;
    FailedCall failedcall_;
    SuccessCall successcall_;
    ProgressCall progresscall_;
    std::shared_ptr<ns::URLSession> session_;
    std::weak_ptr<ns::URLSessionDataTask> dataTask_;

    mutable ns::Lock mutex_;
    mutable std::condition_variable_any done_;
    int state_ KX_GUARDED_BY(mutex_) = Running;
    float progress_ KX_GUARDED_BY(mutex_) = 0;
    std::int64_t allsize_ KX_GUARDED_BY(mutex_) = 0;
    std::int64_t tmpsize_ KX_GUARDED_BY(mutex_) = 0;
    std::optional<ns::Data> data_ KX_GUARDED_BY(mutex_);
    bool failedEarly_ KX_GUARDED_BY(mutex_) = false;  // refused at the response: the completion adds nothing
};
