// wk::detail::PageClient: what a platform web view hears from its engine page (EnginePage), in the
// platform's terms: navigation and response decisions, the load's steps, script messages, panels.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"
#include "platform/network/URLResponse.h"

namespace wk::detail {

// Why a navigation happens, in the engine's order.
enum class PageNavigationType { LinkClicked, FormSubmitted, BackForward, Reload, FormResubmitted, Other };

enum class LoadStep { Started, Redirected, Committed, Finished };

struct NavigationRequest {
    ns::URLRequest request;
    PageNavigationType type = PageNavigationType::Other;
    bool redirect = false;
    bool newWindow = false;  // the page asked for another window (target="_blank", window.open)
};

struct UserScriptSource {
    std::string source;
    bool atDocumentStart = false;
    bool mainFrameOnly = true;
};

class PageClient {
public:
    virtual ~PageClient() = default;
    // Each decision is answered exactly once, now or later; later answers after the page is
    // gone do nothing.
    virtual void decideNavigation(const NavigationRequest& request,
                                  std::function<void(bool allow)> decide) = 0;
    virtual void decideResponse(const std::shared_ptr<ns::URLResponse>& response, bool mainFrame,
                                bool canShowMIMEType, std::function<void(bool allow)> decide) = 0;
    virtual void loadStep(LoadStep step) = 0;
    // committed: the failure came after the page's content started to arrive.
    virtual void loadFailed(const ns::Error& error, bool committed) = 0;
    virtual void scriptMessage(const std::string&, const ns::Value&) {}
    virtual void alertPanel(const std::string&, std::function<void()> done) { done(); }
    virtual void confirmPanel(const std::string&, std::function<void(bool)> done) { done(false); }
    virtual void promptPanel(const std::string&, const std::string&,
                             std::function<void(std::optional<std::string>)> done) {
        done(std::nullopt);
    }
    virtual void pageClosed() {}
};

}  // namespace wk::detail
