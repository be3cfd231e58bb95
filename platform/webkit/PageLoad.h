// wk::detail::PageLoad: one page fetched through the network layer for a web view, with each step
// (redirect, response, body, failure) reported on the main thread so the view can ask its
// delegate before going on.
#pragma once

#include <functional>
#include <memory>

#include "platform/network/URLSession.h"

namespace wk::detail {

class PageLoad : public ns::URLSessionDataDelegate, public std::enable_shared_from_this<PageLoad> {
public:
    struct Events {
        // Answer follow(true) to load the new request, follow(false) to stop.
        std::function<void(const ns::URLRequest& next, std::function<void(bool follow)>)> redirect;
        // Answer allow(true) to receive the body, allow(false) to stop.
        std::function<void(const std::shared_ptr<ns::URLResponse>&, std::function<void(bool allow)>)>
            response;
        std::function<void(const ns::Data& body)> finished;
        std::function<void(const ns::Error& error)> failed;
    };

    static std::shared_ptr<PageLoad> start(const ns::URLRequest& request, Events events);
    // Stops without any further event.
    void cancel();

    void URLSession_task_willPerformHTTPRedirection_newRequest_completionHandler(
        const std::shared_ptr<ns::URLSession>& session, const std::shared_ptr<ns::URLSessionTask>& task,
        const std::shared_ptr<ns::HTTPURLResponse>& response, const ns::URLRequest& request,
        std::function<void(std::optional<ns::URLRequest>)> completionHandler) override;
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
    Events events_;
    std::shared_ptr<ns::URLSession> session_;
    std::shared_ptr<ns::URLSessionDataTask> task_;
    ns::Data body_;
    bool cancelled_ = false;
    bool refused_ = false;  // the view stopped at a redirect or a response: no failure to report
};

// The <title> of an HTML page ("" when none), entities left as they are.
std::string pageTitle(const ns::Data& body);

}  // namespace wk::detail
