// Data and upload tasks: the body delivered to the delegate or collected for a completion handler.
#include "platform/network/URLSession.h"

#include "platform/network/internal/SessionSupport.h"

namespace ns {

using detail::once;

void URLSessionDataTask::receivedResponse(const std::shared_ptr<URLResponse>& response,
                                          std::function<void()> proceed) {
    auto delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(taskDelegate());
    // The delegate is skipped, and the load goes on at once, when a completion handler waits for
    // the body or no data delegate answers the selector.
    if (completion_ || !delegate ||
        !delegateResponds("URLSession:dataTask:didReceiveResponse:completionHandler:")) {
        proceed();
        return;
    }
    // The task, the session and the delegate are captured so they outlive a delegate answer that
    // comes later.
    auto self = std::static_pointer_cast<URLSessionDataTask>(shared_from_this());
    auto session = keptSession();
    delegate->URLSession_dataTask_didReceiveResponse_completionHandler(
        session, self, response,
        once(std::function<void(URLSessionResponseDisposition)>(
            [self, session, delegate, response, proceed](URLSessionResponseDisposition disposition) {
                // Answers may come from any thread; act on the delegate queue.
                self->deliver([self, session, delegate, response, proceed, disposition] {
                    // A cancelled response still calls proceed, so the load is not left waiting on
                    // an answer that never comes.
                    if (disposition == URLSessionResponseDisposition::Cancel) {
                        self->cancel();
                        proceed();
                        return;
                    }
                    // BecomeDownload needs a live session to make the download task; without one,
                    // or when makeTask returns null, the code falls through to proceed as if the
                    // answer were Allow.
                    if (disposition == URLSessionResponseDisposition::BecomeDownload && session) {
                        auto download = session->makeTask<URLSessionDownloadTask>(self->currentRequest());
                        if (download) {
                            // The load passes from this task to the download under each task's
                            // lock in turn, never both at once.
                            std::shared_ptr<detail::URLLoad> load;
                            {
                                Locker locker(self->lock_);
                                load = self->load_;
                            }
                            {
                                Locker locker(download->lock_);
                                download->response_ = response;
                                // The download starts Running with the session held in running_,
                                // as resume would leave it.
                                download->state_ = URLSessionTaskState::Running;
                                download->running_ = session;
                                // Its cancel, and a file it cannot make, must end the load it carries on.
                                download->load_ = std::move(load);
                            }
                            // The expected byte count already taken from this response carries
                            // over to the download.
                            download->expectedReceive_ = self->expectedReceive_.load();
                            // From here on, receivedData and finished on this task forward to the
                            // download.
                            self->becameDownload_ = download;
                            delegate->URLSession_dataTask_didBecomeDownloadTask(session, self, download);
                            // The download opens its file and calls proceed itself, so the load
                            // goes on only after the delegate has heard of the switch.
                            download->receivedResponse(response, proceed);
                            return;
                        }
                    }
                    proceed();
                });
            })));
}

void URLSessionDataTask::receivedData(const Data& data) {
    // After a switch to a download, bytes go to the download task, which counts them and writes
    // them to its file.
    if (becameDownload_) {
        becameDownload_->loadDidReceiveData(data);
        return;
    }
    if (completion_) {
        // With a completion handler the bytes are only collected; the delegate never sees them.
        collected_.insert(collected_.end(), data.begin(), data.end());
        return;
    }
    auto delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(taskDelegate());
    if (delegate && delegateResponds("URLSession:dataTask:didReceiveData:"))
        delegate->URLSession_dataTask_didReceiveData(
            keptSession(), std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), data);
}

void URLSessionDataTask::loadWillCacheResponse(
    const std::shared_ptr<CachedURLResponse>& proposed,
    std::function<void(std::shared_ptr<CachedURLResponse>)> decide) {
    auto delegate = std::dynamic_pointer_cast<URLSessionDataDelegate>(taskDelegate());
    // The proposed response is kept unchanged when a completion handler is used, when the task
    // became a download, or when the delegate lacks the method.
    if (completion_ || becameDownload_ || !delegate ||
        !delegateResponds("URLSession:dataTask:willCacheResponse:completionHandler:")) {
        decide(proposed);
        return;
    }
    delegate->URLSession_dataTask_willCacheResponse_completionHandler(
        keptSession(), std::static_pointer_cast<URLSessionDataTask>(shared_from_this()), proposed,
        once(std::move(decide)));
}

void URLSessionDataTask::finished(std::optional<Error> error) {
    // This task sets completed_ itself instead of calling complete, so its delegate gets no
    // didCompleteWithError; the session still hears of it and running_ is let go.
    if (becameDownload_) {
        // The download task carries on to the end; this task ends without a report.
        becameDownload_->finished(std::move(error));
        {
            Locker locker(lock_);
            completed_ = true;
        }
        setState(URLSessionTaskState::Completed);
        if (auto session = keptSession()) session->taskCompleted(identifier_);
        Locker locker(lock_);
        running_.reset();
        return;
    }
    if (completion_) {
        // completion_ is moved out and cleared before the call, so a second finished finds no
        // handler to run.
        auto completion = std::move(completion_);
        completion_ = nullptr;
        std::optional<Data> data;
        // On failure the handler gets no data, only the response and the error.
        if (!error) data = std::move(collected_);
        Data().swap(collected_);  // a failed answer's bytes go now, not when the task goes
        // The handler, and whoever it wakes, finds the task completed.
        setState(URLSessionTaskState::Completed);
        completion(std::move(data), response(), error);
    }
    // complete still runs after the handler; it records the error and tells the session, and the
    // delegate's didCompleteWithError depends on hasCompletionHandler_, not on completion_.
    complete(std::move(error));
}

}  // namespace ns
