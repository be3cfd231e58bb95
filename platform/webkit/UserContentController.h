// wk::UserContentController and wk::WebViewConfiguration: the script-message handlers a page may
// post to (by name, in the order added) and user scripts, and the settings a web view is made with.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"
#include "platform/network/URLRequest.h"

namespace wk {

class UserContentController;
class WebView;

struct SecurityOrigin {
    std::string protocol;  // "https"
    std::string host;
    int port = 0;  // 0 for the scheme's default
    bool operator==(const SecurityOrigin&) const = default;
};

struct FrameInfo {
    bool mainFrame = true;
    std::optional<ns::URLRequest> request;
    SecurityOrigin securityOrigin;
};

struct ScriptMessage {
    std::string name;
    ns::Value body;  // what the page posted: dictionaries, arrays, strings, numbers, null
    FrameInfo frameInfo;
    std::weak_ptr<WebView> webView;
};

class ScriptMessageHandler {
public:
    virtual ~ScriptMessageHandler() = default;
    // userContentController:didReceiveScriptMessage:
    virtual void userContentController(UserContentController& controller, const ScriptMessage& message) = 0;
};

enum class UserScriptInjectionTime { AtDocumentStart = 0, AtDocumentEnd = 1 };
struct UserScript {
    std::string source;
    UserScriptInjectionTime injectionTime = UserScriptInjectionTime::AtDocumentEnd;
    bool forMainFrameOnly = true;
};

class UserContentController {
public:
    // Handlers are held strongly, as the platform does: remove them to let them go. A name added
    // twice raises ns::InvalidArgumentException.
    void addScriptMessageHandler(const std::shared_ptr<ScriptMessageHandler>& handler,
                                 const std::string& name);
    void removeScriptMessageHandlerForName(const std::string& name);
    void removeAllScriptMessageHandlers() { handlers_.clear(); }
    std::vector<std::string> scriptMessageHandlerNames() const;
    std::shared_ptr<ScriptMessageHandler> handlerForName(const std::string& name) const;

    void addUserScript(UserScript script) { scripts_.push_back(std::move(script)); }
    void removeAllUserScripts() { scripts_.clear(); }
    const std::vector<UserScript>& userScripts() const { return scripts_; }

private:
    std::vector<std::pair<std::string, std::shared_ptr<ScriptMessageHandler>>> handlers_;
    std::vector<UserScript> scripts_;
};

struct Preferences {
    bool javaScriptEnabled = true;
    bool javaScriptCanOpenWindowsAutomatically = false;
    double minimumFontSize = 0;
};

struct WebViewConfiguration {
    std::shared_ptr<UserContentController> userContentController = std::make_shared<UserContentController>();
    Preferences preferences;
    std::string applicationNameForUserAgent;
    bool allowsInlineMediaPlayback = false;
    bool suppressesIncrementalRendering = false;
    // The most bytes one answer to the view's page may bring, as its server sends it: every answer
    // its loads and their parts receive, from any server, for as long as the view lives (the page
    // keeps its cookies and storage only as long, in a web session of its own).
    std::optional<std::int64_t> maximumResponseLength;
};

}  // namespace wk
