// The user-agent mark that tells the provider's pages they run inside the payment SDK's cashier.
#include "paysdk/h5/MQPWebService.h"

#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/webkit/UIWebView.h"

namespace {

// The mark is found by this prefix, both to avoid marking twice and to cut the mark off again.
constexpr std::string_view kMark = "ZovodiZAD(";

// A missing or non-string entry gives an empty part, and the mark is still formed from whatever
// parts exist.
std::string infoString(const ns::Value& info, const char* key) {
    const ns::Value& value = info[key];
    return value.isString() ? value.string() : "";
}

void registerAgent(const std::string& agent) {
    ns::UserDefaults::standardUserDefaults().registerDefaults({{"UserAgent", agent}});
}

}  // namespace

void MQPWebService::changeSDKUA() {
    // The current agent is read by running a script in a throwaway web view. Whatever is read is
    // what resumeSDKUA later restores.
    userAgent_ =
        std::make_shared<ui::WebView>()->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
    // With no agent, or one already marked, nothing is registered, but userAgent_ still keeps what
    // was read.
    if (userAgent_.empty() || userAgent_.find(kMark) != std::string::npos) return;
    std::string identifier, version;
    const auto bundle = ns::Bundle::main();
    const ns::Value info = bundle ? bundle->infoDictionary() : ns::Value();
    if (info.isDictionary()) {
        identifier = infoString(info, "CFBundleIdentifier");
        version = infoString(info, "CFBundleShortVersionString");
        // The short version is preferred, and the build version is used when it is missing.
        if (version.empty()) version = infoString(info, "CFBundleVersion");
    }
    // For example, agent "A", identifier "x.y", version "2.1" and sdk "5" register "A" followed by
    // a blank and the mark holding x.y/2.1/5.
    registerAgent(ns::format("%@ ZovodiZAD(%@/%@/%@)", userAgent_, identifier, version, sdkVersion_));
}

void MQPWebService::resumeSDKUA() {
    if (userAgent_.empty()) return;
    if (const std::size_t at = userAgent_.find(kMark); at != std::string::npos)
        userAgent_.resize(at == 0 ? 0 : at - 1);  // the blank before the mark goes too
    registerAgent(userAgent_);
}
