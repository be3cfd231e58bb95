/*
 * Acts as the wallet app installed on the device. Each wallet URL scheme is registered with the
 * application, and opening a URL on one of them parses the SafePay hand-off and records it. Unless
 * the answer is silent, it then opens a safepay URL back on the caller's scheme from the main
 * queue. Scheme handlers hold only weak pointers to the shared State, so a handler called after
 * destruction returns false. Queued replies hold strong ones, so they still record their URL.
 */
#include "testkit/wallet/WalletApp.h"

#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/network/URL.h"
#include "platform/text/PercentEncoding.h"
#include "platform/ui/Application.h"

namespace testkit {

// Kept apart from WalletApp and shared, so queued replies keep it alive after the app object goes.
struct WalletApp::State {
    mutable std::mutex mutex;
    Answer answer;
    std::vector<WalletHandOff> handOffs;
    std::vector<std::string> refusals;
    std::vector<std::string> returnURLs;
};

namespace {

constexpr const char* kWalletBundle = "com.zorare.wallet";

std::string escaped(const std::string& text, std::string_view keep = "") {
    // Percent-encodes everything outside the unreserved set plus `keep`; "a b" becomes "a%20b",
    // and with keep "=;" those separators stay literal.
    const ns::CharacterSet allowed = ns::CharacterSet::fromRange('a', 'z')
                                         .unioned(ns::CharacterSet::fromRange('A', 'Z'))
                                         .unioned(ns::CharacterSet::fromRange('0', '9'))
                                         .adding("-._~")
                                         .adding(keep);
    return ns::str::addingPercentEncoding(text, allowed);
}

// Reads the hand-off; the reason of a refusal otherwise.
std::optional<std::string> readHandOff(const ns::URL& url, WalletHandOff& handOff) {
    // Host must be exactly "zorareclient" and path "/". The whole query is one percent-encoded
    // JSON object.
    if (url.host() != "zorareclient") return "host is not zorareclient: " + url.host();
    if (url.path() != "/") return "path is not /: " + url.path();
    const std::string query = url.query().value_or("");
    const auto text = ns::str::removingPercentEncoding(query);
    if (!text) return "the payload is not percent-encoded UTF-8";
    const ns::Value payload = ns::JSONSerialization::JSONObjectWithString(*text);
    if (!payload.isDictionary()) return "the payload is not a JSON object";
    // Extra members are refused; exactly three are required.
    if (payload.count() != 3) return "the payload does not hold exactly the three members";
    for (const char* key : {"dataString", "fromAppUrlScheme", "requestType"})
        if (!payload[key].isString() || payload[key].string().empty())
            return std::string("no text under ") + key;
    // Filled before the requestType check, so a refused hand-off still records what it carried.
    handOff.dataString = payload["dataString"].string();
    handOff.fromAppUrlScheme = payload["fromAppUrlScheme"].string();
    handOff.requestType = payload["requestType"].string();
    if (handOff.requestType != "SafePay") return "requestType is not SafePay: " + handOff.requestType;
    return std::nullopt;
}

void answer(const std::shared_ptr<WalletApp::State>& state, const std::string& returnScheme,
            const WalletApp::Answer& answer) {
    // Sends nothing when the answer is silent or the caller named no return scheme; this includes
    // a refusal whose payload lacked fromAppUrlScheme.
    if (!answer.resultStatus || returnScheme.empty()) return;
    const std::string url = returnScheme + "://safepay?" + WalletApp::returnQuery(answer);
    auto reply = [state, url] {
        {
            std::lock_guard lock(state->mutex);
            // The URL is recorded before it is parsed, so returnURLs lists it even when parsing
            // fails. It opens as coming from the wallet bundle.
            state->returnURLs.push_back(url);
        }
        if (auto parsed = ns::URL::URLWithString(url))
            ui::Application::sharedApplication().openURLFromApplication(*parsed, kWalletBundle);
    };
    // Never sent synchronously, so the URL that opened the wallet finishes before the reply
    // arrives.
    if (answer.delaySeconds > 0)
        dispatch::Queue::main()->after(answer.delaySeconds, reply);
    else
        dispatch::Queue::main()->async(reply);
}

}  // namespace

WalletApp::Answer WalletApp::paid() {
    return Answer{};
}

WalletApp::Answer WalletApp::cancelled() {
    return withCode("6001", "用户中途取消");
}

WalletApp::Answer WalletApp::refused() {
    return withCode("4000", "订单支付失败");
}

WalletApp::Answer WalletApp::silent() {
    Answer answer;
    // With no status, answer() sends no return URL.
    answer.resultStatus.reset();
    return answer;
}

WalletApp::Answer WalletApp::withCode(std::string resultStatus, std::string memo) {
    Answer answer;
    answer.resultStatus = std::move(resultStatus);
    answer.memo = std::move(memo);
    return answer;
}

std::vector<std::string> WalletApp::walletSchemes() {
    return {"zorarematrixbwf0cml3", "zorminipayauth", "zorarehkmatrixbwf0cml3", "zorarehk"};
}

WalletApp::WalletApp(std::vector<std::string> schemes)
    : schemes_(std::move(schemes)), state_(std::make_shared<State>()) {
    for (const std::string& scheme : schemes_) {
        std::weak_ptr<State> weak = state_;
        ui::Application::sharedApplication().registerInstalledScheme(
            scheme,
            [weak, scheme](const ns::URL& url, const ns::Dictionary&) {
                auto state = weak.lock();
                if (!state) return false;
                // Starts with the scheme and the full URL; readHandOff fills the other three
                // fields.
                WalletHandOff handOff{scheme, url.absoluteString(), "", "", ""};
                const auto refusal = readHandOff(url, handOff);
                Answer reply;
                {
                    std::lock_guard lock(state->mutex);
                    state->handOffs.push_back(handOff);
                    if (refusal) state->refusals.push_back(*refusal);
                    // A refusal is answered with status 4000 whatever answer is set. The answer is
                    // copied under the lock and sent outside it.
                    reply = refusal ? withCode("4000", "参数错误") : state->answer;
                }
                answer(state, handOff.fromAppUrlScheme, reply);
                return true;  // the application opens whatever it was given
            },
            kWalletBundle);
    }
}

WalletApp::~WalletApp() {
    // Every registered scheme is removed; later opens no longer reach this app.
    for (const std::string& scheme : schemes_)
        ui::Application::sharedApplication().unregisterInstalledScheme(scheme);
}

void WalletApp::setAnswer(Answer answer) {
    std::lock_guard lock(state_->mutex);
    state_->answer = std::move(answer);
}

std::vector<WalletHandOff> WalletApp::handOffs() const {
    std::lock_guard lock(state_->mutex);
    return state_->handOffs;
}

std::vector<std::string> WalletApp::refusals() const {
    std::lock_guard lock(state_->mutex);
    return state_->refusals;
}

std::vector<std::string> WalletApp::returnURLs() const {
    std::lock_guard lock(state_->mutex);
    return state_->returnURLs;
}

std::string WalletApp::returnQuery(const Answer& answer) {
    // The Json form nests status, memo and result under "memo" and percent-encodes the whole JSON
    // text, keeping no characters. If serialization fails the text is "{}".
    const std::string statusKey = answer.capitalizedStatusKey ? "ResultStatus" : "resultStatus";
    const std::string status = answer.resultStatus.value_or("");
    if (answer.form == Form::Json) {
        const ns::Value object = ns::Value::dictionary(
            {{"memo", ns::Value::dictionary(
                          {{statusKey, status}, {"memo", answer.memo}, {"result", answer.result}})}});
        return escaped(ns::JSONSerialization::stringWithJSONObject(object).value_or("{}"));
    }
    // The other form puts an optional return_url first, fully escaped, then status, memo and
    // result in braces with "=" and ";" left literal. Status "6001", memo "x" and empty result
    // give resultStatus=%7B6001%7D;memo=%7Bx%7D;result=%7B%7D.
    std::string query;
    if (answer.returnUrl) query += "return_url=" + escaped(*answer.returnUrl) + "&";
    query += escaped(
        statusKey + "={" + status + "};memo={" + answer.memo + "};result={" + answer.result + "}", "=;");
    return query;
}

}  // namespace testkit
