// The delegate methods' defaults: what the platform does when a delegate does not implement one.
#include "platform/network/URLSession.h"

#include "platform/network/internal/SessionSupport.h"

namespace ns {

using detail::kPassToTask;

// The default ignores the invalidation.
void URLSessionDelegate::URLSession_didBecomeInvalidWithError(const std::shared_ptr<URLSession>&,
                                                              const std::optional<Error>&) {}
void URLSessionDelegate::URLSession_didReceiveChallenge_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLAuthenticationChallenge>&,
    URLSessionChallengeCompletionHandler completionHandler) {
    // kPassToTask is what loadDidReceiveChallenge treats as a hand-off to the task-level challenge
    // path.
    completionHandler(kPassToTask, nullptr);
}
// The default does nothing when a background session's events are done.
void URLSessionDelegate::URLSessionDidFinishEventsForBackgroundURLSession(
    const std::shared_ptr<URLSession>&) {}

void URLSessionTaskDelegate::URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
    const std::shared_ptr<HTTPURLResponse>&, const URLRequest& request,
    std::function<void(std::optional<URLRequest>)> completionHandler) {
    // The default follows the redirect by passing the proposed request back unchanged.
    completionHandler(request);
}
void URLSessionTaskDelegate::URLSession_task_didReceiveChallenge_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
    const std::shared_ptr<URLAuthenticationChallenge>&,
    URLSessionChallengeCompletionHandler completionHandler) {
    // With no credential, answerChallenge turns this answer into
    // performDefaultHandlingForAuthenticationChallenge on the challenge's sender.
    completionHandler(URLSessionAuthChallengeDisposition::PerformDefaultHandling, nullptr);
}
void URLSessionTaskDelegate::URLSession_task_needNewBodyStream(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
    std::function<void(std::shared_ptr<InputStream>)> completionHandler) {
    // The default supplies no new body stream; loadNeedsNewBodyStream reaches the delegate only
    // when the task has no body file.
    completionHandler(nullptr);
}
// The default ignores upload progress; the task has already updated its sent counts before
// calling.
void URLSessionTaskDelegate::URLSession_task_didSendBodyData_totalBytesSent_totalBytesExpectedToSend(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&, std::int64_t, std::int64_t,
    std::int64_t) {}
// The default ignores completion; the task reports completion here only when it has no completion
// handler.
void URLSessionTaskDelegate::URLSession_task_didCompleteWithError(const std::shared_ptr<URLSession>&,
                                                                  const std::shared_ptr<URLSessionTask>&,
                                                                  const std::optional<Error>&) {}

void URLSessionDataDelegate::URLSession_dataTask_didReceiveResponse_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
    const std::shared_ptr<URLResponse>&,
    std::function<void(URLSessionResponseDisposition)> completionHandler) {
    // Allow makes the data task call proceed, with no cancel and no switch to a download task.
    completionHandler(URLSessionResponseDisposition::Allow);
}
// The default ignores the switch; the data task has already moved its load and response to the
// download.
void URLSessionDataDelegate::URLSession_dataTask_didBecomeDownloadTask(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
    const std::shared_ptr<URLSessionDownloadTask>&) {}
void URLSessionDataDelegate::URLSession_dataTask_didReceiveData(const std::shared_ptr<URLSession>&,
                                                                const std::shared_ptr<URLSessionDataTask>&,
                                                                const Data&) {}
// The proposed cached response goes back unchanged, so caching goes ahead as the load proposed.
void URLSessionDataDelegate::URLSession_dataTask_willCacheResponse_completionHandler(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDataTask>&,
    const std::shared_ptr<CachedURLResponse>& proposedResponse,
    std::function<void(std::shared_ptr<CachedURLResponse>)> completionHandler) {
    completionHandler(proposedResponse);
}

// The default ignores the file; finished removes it right after this call returns, so a delegate
// that wants it must move or read it here.
void URLSessionDownloadDelegate::URLSession_downloadTask_didFinishDownloadingToURL(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, const URL&) {}
// The default ignores write progress; the task has already counted the bytes.
void URLSessionDownloadDelegate::
    URLSession_downloadTask_didWriteData_totalBytesWritten_totalBytesExpectedToWrite(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t,
        std::int64_t, std::int64_t) {}
// The default ignores the resume; the task has already set its expected byte total.
void URLSessionDownloadDelegate::URLSession_downloadTask_didResumeAtOffset_expectedTotalBytes(
    const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionDownloadTask>&, std::int64_t,
    std::int64_t) {}

}  // namespace ns
