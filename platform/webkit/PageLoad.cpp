/*
 * Fetches one page through a URL session whose delegate is the load itself, on the main queue, and
 * passes each step to the view's Events callbacks. Redirects and responses wait for the view's
 * answer before the session goes on. The body builds up in body_, and completion reports either
 * finished or failed. cancelled_ and refused_ are the state these callbacks share: either one
 * silences the final report. pageTitle separately reads the title from a fetched body.
 */
#include "platform/webkit/PageLoad.h"

#include <algorithm>
#include <cctype>

#include "platform/runloop/Operation.h"

namespace wk::detail {

// The load is made by make_shared so that the delegate methods' shared_from_this can keep it alive
// while an answer from the view is pending.
std::shared_ptr<PageLoad> PageLoad::start(const ns::URLRequest& request, Events events) {
    auto load = std::make_shared<PageLoad>();
    load->events_ = std::move(events);
    // The session keeps its delegate until it is invalidated at the end of the load.
    load->session_ = ns::URLSession::sessionWithConfiguration(
        ns::URLSessionConfiguration::defaultSessionConfiguration(), load, ns::OperationQueue::mainQueue());
    load->task_ = load->session_->dataTaskWithRequest(request);
    load->task_->resume();
    return load;
}

void PageLoad::cancel() {
    // A second cancel does nothing. The completion that the cancelled task still delivers is
    // dropped by didCompleteWithError.
    if (cancelled_) return;
    cancelled_ = true;
    if (task_) task_->cancel();
    if (session_) session_->invalidateAndCancel();
}

void PageLoad::URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
    const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionTask>&,
    const std::shared_ptr<ns::HTTPURLResponse>&, const ns::URLRequest& request,
    std::function<void(std::optional<ns::URLRequest>)> completionHandler) {
    // With no redirect callback the redirect is followed. After cancel, nullopt refuses it.
    if (cancelled_ || !events_.redirect) {
        completionHandler(cancelled_ ? std::nullopt : std::optional(request));
        return;
    }
    // The captured self keeps the load alive until the view answers, even if start's caller has
    // let go of it by then.
    auto self = shared_from_this();
    events_.redirect(request, [self, request, completionHandler](bool follow) {
        if (follow && !self->cancelled_) {
            completionHandler(request);
            return;
        }
        // A refusal, or a cancel that came while the view was deciding, sets refused_. The
        // cancellation error that completes the task is then not reported as a failure.
        self->refused_ = true;
        self->task_->cancel();
        completionHandler(std::nullopt);
    });
}

void PageLoad::URLSession_dataTask_didReceiveResponse_completionHandler(
    const std::shared_ptr<ns::URLSession>&, const std::shared_ptr<ns::URLSessionDataTask>&,
    const std::shared_ptr<ns::URLResponse>& response,
    std::function<void(ns::URLSessionResponseDisposition)> completionHandler) {
    // With no response callback the body is allowed, unless the load was cancelled.
    if (cancelled_ || !events_.response) {
        completionHandler(cancelled_ ? ns::URLSessionResponseDisposition::Cancel
                                     : ns::URLSessionResponseDisposition::Allow);
        return;
    }
    auto self = shared_from_this();
    events_.response(response, [self, completionHandler](bool allow) {
        // Allow is sent only when the view allowed it and no cancel came meanwhile.
        if (!allow) self->refused_ = true;
        completionHandler(allow && !self->cancelled_ ? ns::URLSessionResponseDisposition::Allow
                                                     : ns::URLSessionResponseDisposition::Cancel);
    });
}

void PageLoad::URLSession_dataTask_didReceiveData(const std::shared_ptr<ns::URLSession>&,
                                                  const std::shared_ptr<ns::URLSessionDataTask>&,
                                                  const ns::Data& data) {
    // Chunks are appended in the order they arrive, whatever the status of the response.
    body_.insert(body_.end(), data.begin(), data.end());
}

void PageLoad::URLSession_task_didCompleteWithError(const std::shared_ptr<ns::URLSession>& session,
                                                    const std::shared_ptr<ns::URLSessionTask>&,
                                                    const std::optional<ns::Error>& error) {
    // Invalidating first makes the session let go of its delegate, the load, in every case,
    // including the silent ones below.
    session->finishTasksAndInvalidate();
    if (cancelled_ || refused_) return;
    if (error) {
        if (events_.failed) events_.failed(*error);
    } else if (events_.finished) {
        events_.finished(body_);
    }
}

// Searches a lowercased copy of the same length, so its indices also hold in the original text.
// For example, "<TITLE lang=x> Hi </title>" gives open 0 and start 13, the '>' index, and the text
// between is trimmed to "Hi".
std::string pageTitle(const ns::Data& body) {
    std::string text(body.begin(), body.end());
    std::string lowered = text;
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    auto open = lowered.find("<title");
    if (open == std::string::npos) return "";
    auto start = lowered.find('>', open);
    // Without a '>', the search starts from the open tag, and the next line returns "" anyway.
    auto end = lowered.find("</title", start == std::string::npos ? open : start);
    if (start == std::string::npos || end == std::string::npos) return "";
    std::string title = text.substr(start + 1, end - start - 1);
    auto first = title.find_first_not_of(" \t\r\n"), last = title.find_last_not_of(" \t\r\n");
    // A title of only whitespace gives "".
    return first == std::string::npos ? "" : title.substr(first, last - first + 1);
}

}  // namespace wk::detail
