// The cashier page's navigation decision: the host white list, payment results in URLs, the script
// bridge's messages and native calls, ignored schemes and wallet hand-offs.
#include <algorithm>

#include "paysdk/h5/MQPWebService.h"
#include "paysdk/h5/MQPWebVC.h"
#include "paysdk/h5/ZorPayH5Query.h"
#include "paysdk/track/MQPTrackManager.h"
#include "platform/foundation/Log.h"
#include "platform/network/URLError.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/ui/Application.h"

namespace {

// The provider's mobile-site address that its pages open when the person gives up.
constexpr std::string_view kQuitAddress = "http://m.zorare.example/?action=h5quit";
constexpr std::string_view kBridgeScheme = "zorarejsbridge";

bool isIgnoredScheme(const std::string& scheme) {
    return scheme == "zoraremonitor" || scheme == "zorarereport" || scheme == "zorarebridge" ||
           scheme == "hybrid";
}

ns::Value resultDictionary(const std::string& memo, const std::string& status) {
    return ns::Value::dictionary({{"memo", memo}, {"result", ""}, {"resultStatus", status}});
}

}  // namespace

bool MQPWebVC::hostIsAllowed(const std::string& host) const {
    auto owner = service.lock();
    if (!owner) return false;
    const auto hosts = owner->allowedHosts();
    return std::find(hosts.begin(), hosts.end(), host) != hosts.end();
}

std::optional<std::string> MQPWebVC::returnPrefix() const {
    // An empty prefix is no prefix: no address would be told apart by it.
    auto owner = service.lock();
    if (!owner || !owner->paramsStr || owner->paramsStr->empty()) return std::nullopt;
    return owner->paramsStr;
}

bool MQPWebVC::startsWithReturnPrefix(const std::string& text) const {
    const auto prefix = returnPrefix();
    return prefix && ns::str::lowercase(text).starts_with(ns::str::lowercase(*prefix));
}

bool MQPWebVC::currentPageIsTrusted() const {
    if (!webView_) return false;
    const auto current = webView_->request();
    if (!current || !current->URL()) return false;
    const ns::URL& url = *current->URL();
    return url.scheme() == "https" && hostIsAllowed(url.host());
}

bool MQPWebVC::isResultOrBridgeURL(const ns::URL& url) const {
    const std::string& text = url.absoluteString();
    if (text.starts_with("sdklite://") || text == kQuitAddress) return true;
    auto owner = service.lock();
    if (!owner) return false;
    if (startsWithReturnPrefix(text)) return true;
    return owner->shouldLoadJSBridge && url.scheme() == kBridgeScheme;
}

bool MQPWebVC::webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest& request,
                                                                 ui::WebViewNavigationType) {
    if (!request.URL()) return false;
    const ns::URL& url = *request.URL();

    // Results and bridge messages act only for a provider page the cashier trusts.
    if (isResultOrBridgeURL(url)) {
        if (!currentPageIsTrusted()) {
            ns::Log("MQPWebVC: a result or bridge address from a page outside the white list was refused");
            return false;
        }
        if (onH5PayHandler(url)) return false;
        auto owner = service.lock();
        if (owner && owner->shouldLoadJSBridge) onJSBridgeHandler(url);
        return false;
    }
    // Ignored schemes, and bridge messages while the bridge is off, are refused quietly.
    if (isIgnoredScheme(url.scheme()) || url.scheme() == kBridgeScheme) return false;
    const std::string lower = ns::str::lowercase(url.absoluteString());
    if (lower.find("zorjsbridge://") != std::string::npos) return false;
    if (lower.starts_with("zorare://") || lower.starts_with("zorares://")) {
        ui::Application::sharedApplication().openURL(url);
        return false;
    }
    // A page the white list does not hold ends the cashier and never loads.
    const std::string host = url.host();
    if (!hostIsAllowed(host)) {
        ns::Array hosts;
        if (auto owner = service.lock())
            for (const std::string& allowed : owner->allowedHosts()) hosts.push_back(allowed);
        onWebErr(ns::format("webloaderr(unknowHost(%@))", host),
                 ns::format("host(%@) not in [%@]", host, ns::Value(std::move(hosts)).description()));
        onExitWithResult(ns::Value());
        return false;
    }
    return true;
}

bool MQPWebVC::onH5PayHandler(const ns::URL& url) {
    const std::string& text = url.absoluteString();
    if (text.starts_with("sdklite://")) {
        const auto& query = url.query();
        const bool quit = url.host() == "h5quit" && query && !query->empty();
        onExitWithResult(quit ? ZorPayH5Query::resultDicWithQuery(*query) : ns::Value());
        return true;
    }
    if (text == kQuitAddress) {
        onExitWithResult(resultDictionary("session超时或者界面加载异常，用户点击退出", "6001"));
        return true;
    }
    if (startsWithReturnPrefix(text)) {
        const auto& query = url.query();
        onExitWithResult(query && !query->empty() ? ZorPayH5Query::resultDicWithQuery(*query) : ns::Value());
        return true;
    }
    return false;
}

void MQPWebVC::onH5PayWithError(const ns::Error& error) {
    const auto failing = error.userInfo[ns::URLErrorFailingURLErrorKey].objectAs<ns::URL>();
    if (!failing) return;
    const std::string& text = failing->absoluteString();
    // Any return prefix counts here, an empty one too (the facade passes one for every cashier page).
    auto owner = service.lock();
    if (!owner || !owner->paramsStr) return;
    const auto prefix = returnPrefix();
    const bool web = text.starts_with("http://") || text.starts_with("https://");
    if (web && !(prefix && text.starts_with(*prefix)) && !text.starts_with("sdklite://") &&
        error.code != ns::URLErrorCancelled)
        onExitWithResult(
            ns::Value::dictionary({{"memo", "web加载失败"}, {"result", ""}, {"resultStatus", "6002"}}));
}

bool MQPWebVC::onJSBridgeHandler(const std::optional<ns::URL>& url) {
    if (!url || url->scheme() != kBridgeScheme) return false;
    const std::string name = url->host();
    const std::string query = url->query().value_or("");
    const ns::Value params = ZorPayH5Query::dictionaryFromString(query);
    auto text = [&params](const char* key) {
        const ns::Value& value = params[key];
        return value.isString() ? value.string() : std::string();
    };
    if (name == "onBack") {
        back();
    } else if (name == "onRefresh") {
        refresh();
    } else if (name == "setTitle") {
        setTitle(text("title"));
    } else if (name == "onExit") {
        exitWithBase64Result(text("result"));
    } else if (name == "showBackButton") {
        const ns::Value& flag = params["bshow"].isNil() ? params["show"] : params["bshow"];
        showBackButton(flag.boolValue());
    } else if (name == "onLoadJs") {
        loadJSBridge();
    } else if (name == "callNativeFunc") {
        onCallNativeFunc(query);
    }
    return true;
}

void MQPWebVC::exitWithBase64Result(const std::string& base64) {
    onExitWithResult(base64.empty() ? ns::Value() : ZorPayH5Query::exitResult(base64));
}

void MQPWebVC::onCallNativeFunc(const std::string& query) {
    if (query.empty()) return;
    const ZorPayH5Query::NativeCall call = ZorPayH5Query::nativeCall(query);
    const ns::Value& data = call.data;
    auto text = [&data](const char* key) {
        const ns::Value& value = data.isDictionary() ? data[key] : ns::Value();
        return value.isString() ? value.string() : std::string();
    };
    auto flag = [&data] {
        if (!data.isDictionary()) return false;
        return (data["bshow"].isNil() ? data["show"] : data["bshow"]).boolValue();
    };
    if (call.name == "back") {
        back();
    } else if (call.name == "refresh") {
        refresh();
    } else if (call.name == "title") {
        setTitle(text("title"));
    } else if (call.name == "exit") {
        exitWithBase64Result(text("result"));
    } else if (call.name == "backButton") {
        showBackButton(flag());
    } else if (call.name == "refreshButton") {
        showRefreshButton(flag());
    } else if (call.name == "action") {
        onAction(data);
    } else if (call.name == "pushWindow") {
        pushWnd(data);
    }
}

void MQPWebVC::onAction(const ns::Value& data) {
    auto owner = service.lock();
    if (!owner) return;
    if (auto d = owner->delegate.lock()) d->webService_onJSAction(*owner, data);
}

void MQPWebVC::pushWnd(const ns::Value& data) {
    auto owner = service.lock();
    if (!owner || !data.isDictionary()) return;
    auto text = [&data](const char* key) {
        const ns::Value& value = data[key];
        return value.isString() ? value.string() : std::string();
    };
    const std::string url = text("url");
    if (url.empty()) return;
    owner->openWithUrl_method_title_h5mode(url, text("method"), text("title"), 0);
}

void MQPWebVC::onWebErr(const std::string& error, const std::string& log) {
    if (error.empty() || log.empty()) return;
    MQPTrackManager::shared()->onTrackBizError(error, log);
}

void MQPWebVC::onExitWithResult(const ns::Value& result) {
    if (auto owner = service.lock()) owner->closeWithResult(result);
}
