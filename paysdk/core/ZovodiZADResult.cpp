// The facade's return-URL processing, result builder and delivery, field extraction from a result
// string, and the clean-up that ends a transaction.
#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZorPayReturnFields.h"
#include "paysdk/core/ZorPayTracking.h"
#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/gateway/APConfig.h"
#include "paysdk/support/APKKeychainBindings.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Regex.h"
#include "platform/text/Utf16.h"

namespace {

// key={value} pairs separated by ";".
constexpr const char* kPairsPattern = R"((\w+)=\{(.+?)(?=\}(;|$)))";

ns::UserDefaults& resultDefaults() {
    return ns::UserDefaults::standardUserDefaults();
}

std::string storedType() {
    return resultDefaults().stringForKey(ZorPayKeys::type).value_or("");
}

// When percent-decoding fails, the text is kept unchanged.
std::string decoded(const std::string& text) {
    return ns::str::removingPercentEncoding(text).value_or(text);
}

// Strings and numbers come back as text; nil, objects and any other kind give "".
std::string textMember(const ns::Value& dict, const char* key) {
    const ns::Value& value = dict[key];
    return value.isString() || value.isNumber() ? value.stringValue() : "";
}

}  // namespace

// The stored return scheme doubles as the flag that a transaction is running, because cleanData
// removes it.
std::string ZovodiZAD::runningScheme() {
    return resultDefaults().stringForKey(ZorPayKeys::returnScheme).value_or("");
}

void ZovodiZAD::processOrderWithPaymentResult(const ns::URL& url, CompletionBlock standbyCallback) {
    const std::string type = storedType();
    const std::string ownScheme = runningScheme();
    // A return is accepted only while a "pay" or "urlpay" type is stored with a running scheme,
    // and only through that scheme, compared ignoring ASCII case.
    if ((type != "pay" && type != "urlpay") || ownScheme.empty()) {
        ns::Log("ZovodiZAD: a payment return arrived while no payment is running; ignored");
        return;
    }
    if (!ns::equalsIgnoringASCIICase(url.scheme(), ownScheme)) {
        ns::Log("ZovodiZAD: a payment return arrived through another scheme than the payment's own; ignored");
        return;
    }
    processResultUrl(url, std::move(standbyCallback));
}

void ZovodiZAD::processResultUrl(const ns::URL& url, CompletionBlock callback) {
    // Only the host "safepay" carries a result; any other host is dropped and no closure is
    // called.
    if (!ns::equalsIgnoringASCIICase(url.host(), "safepay")) return;
    // For "urlpay", an already saved closure keeps priority. Otherwise a non-empty given closure
    // replaces the saved one, even during a "pay" transaction.
    if (callback && !(completionBlock_ && storedType() == "urlpay")) completionBlock_ = std::move(callback);
    callbackWithResult(
        resultFromQuery(url.query().value_or(""), resultDefaults().boolForKey(ZorPayKeys::isRailway)));
}

// Example: `{"memo":{"ResultStatus":"9000"}}` gives {"resultStatus": "9000"}, and
// `ResultStatus={9000};result={ok}` gives {"resultStatus": "9000", "result": "ok"}.
ns::Value ZovodiZAD::resultFromQuery(const std::string& rawQuery, bool railway) {
    const std::string query = decoded(rawQuery);
    ns::Dictionary result;
    const ns::Value json =
        ns::JSONSerialization::JSONObjectWithString(query, ns::JSONReadingMutableContainers);
    // Text that is not JSON (the value is nil) falls through to the key={value} pattern.
    if (!json.isNil()) {
        // A JSON answer whose "memo" is not an object carries no result.
        if (json["memo"].isDictionary()) result = json["memo"].dictionary();
    } else {
        result = dictionaryFromRegular(query, kPairsPattern).dictionary();
    }
    // Only the capitalised key is renamed, and its value is turned into text.
    if (const ns::Value* status = result.find("ResultStatus")) {
        const std::string text = status->stringValue();
        result.remove("ResultStatus");
        result.set("resultStatus", text);
    }
    // "return_url" is looked up in the raw, still-encoded query and then decoded once.
    if (railway)
        if (auto returnUrl = ZorPayReturnFields::returnUrl(rawQuery))
            result.set("return_url", decoded(*returnUrl));
    return ns::Value(std::move(result));
}

ns::Value ZovodiZAD::dictionaryFromRegular(const std::string& text, const std::string& pattern) {
    ns::Dictionary result;
    const auto expression = ns::RegularExpression::make(pattern, ns::RegularExpression::CaseInsensitive);
    // An invalid pattern gives an empty dictionary.
    if (!expression) return ns::Value(result);
    for (const ns::TextCheckingResult& match : expression->matches(text))
        result.set(ns::str::substring(text, match.rangeAt(1)), ns::str::substring(text, match.rangeAt(2)));
    return ns::Value(std::move(result));
}

// The shape comes from the stored type. "pay" gives memo, an empty result and resultStatus;
// "urlpay" gives memo, isProcessUrlPay "1", an empty returnUrl and resultCode; any other type
// gives memo only. cleanData keeps the type, so a refusal made after a finished payment still
// takes that payment's shape.
void ZovodiZAD::callback(const CompletionBlock& block, const std::string& memo,
                         const std::string& resultStatus) {
    if (!block) return;
    ns::Dictionary result{{"memo", memo}};
    const std::string type = storedType();
    if (type == "pay") {
        result.set("result", "");
        result.set("resultStatus", resultStatus);
    } else if (type == "urlpay") {
        result.set("isProcessUrlPay", "1");
        result.set("returnUrl", "");
        result.set("resultCode", resultStatus);
    }
    block(ns::Value(std::move(result)));
}

void ZovodiZAD::callbackWithResult(const ns::Value& result) {
    // A non-empty trade token found in the result is saved to the keychain before delivery.
    if (auto token = processTradeToken(result); token && !token->empty())
        APKKeychainBindings::sharedKeychainBindings()->setString(*token, ZorPayKeys::tradeToken);

    ns::Value delivered = result;
    if (storedType() == "urlpay") {
        std::string returnUrl;
        const std::string resultText = textMember(result, "result");
        if (!resultText.empty()) {
            const bool newModel = isNewModelResult(resultText);
            if (auto value = valueFromResult(resultText, "call_back_url", newModel))
                returnUrl = newModel ? *value : decoded(*value);
        }
        std::string code = textMember(result, "resultStatus");
        // A result without resultStatus is reported as code "6001".
        if (result["resultStatus"].isNil()) code = "6001";
        const std::string storedReturn = resultDefaults().stringForKey(ZorPayKeys::returnUrl).value_or("");
        if (returnUrl.empty() && !storedReturn.empty()) {
            returnUrl = decoded(storedReturn);
            if (returnUrl.starts_with("http") && !returnUrl.starts_with("http://") &&
                !returnUrl.starts_with("https://"))
                returnUrl = decoded(returnUrl);
        }
        // The stored success page is used only on code "9000", and only when no return URL was
        // stored at all.
        if (returnUrl.empty() && storedReturn.empty() && code == "9000")
            returnUrl = resultDefaults().stringForKey(ZorPayKeys::successReturnUrl).value_or("");
        delivered =
            ns::Value::dictionary({{"isProcessUrlPay", "1"}, {"returnUrl", returnUrl}, {"resultCode", code}});
    }

    // The transaction ends before its closure runs, so that the closure may start the next one.
    const CompletionBlock block = completionBlock_;
    cleanData();
    if (auto tracker = ZorPayTracking::shared()) tracker->transactionDidFinish();
    if (block) block(delivered);
    // The configuration is refreshed after every delivery, without the throttle of
    // fetchSdkConfigWithBlock.
    processor_->processGetConfigInfo([](const ns::Value& config) { APConfig::updateConfig(config); });
}

// New model means the character right after the first "=" is a quote. Example: `a="1"&b="2"` gives
// true and `a=1&b=2` gives false; text with no "=", or ending in one, gives false.
bool ZovodiZAD::isNewModelResult(std::string_view result) {
    const std::size_t at = result.find('=');
    if (at == std::string_view::npos || at + 1 >= result.size()) return false;
    return result[at + 1] == '"';
}

// New-model text is split at `"&`, so an "&" inside a quoted value stays in place. The first part
// that starts with key and is longer than key plus one character wins. The character after key is
// skipped as the "=", and one surrounding quote is trimmed from each end.
std::optional<std::string> ZovodiZAD::valueFromResult(std::string_view result, std::string_view key,
                                                      bool isNewModel) {
    if (result.empty()) return std::nullopt;
    for (std::string& part : ZorPayReturnFields::split(result, isNewModel ? "\"&" : "&")) {
        if (!part.starts_with(key) || part.size() <= key.size() + 1) continue;
        std::string value = part.substr(key.size() + 1);
        if (isNewModel) {
            if (value.starts_with('"')) value.erase(0, 1);
            if (value.ends_with('"')) value.pop_back();
        }
        return value;
    }
    return std::nullopt;
}

std::optional<std::string> ZovodiZAD::processTradeToken(const ns::Value& result) {
    const std::string text = textMember(result, "result");
    if (text.empty()) return std::nullopt;
    return valueFromResult(text, "trade_token", isNewModelResult(text));
}

void ZovodiZAD::cleanData() {
    // The in-memory transaction is cleared; paymentType and endCode are set to "" rather than
    // removed.
    executingOrderStr_.reset();
    schemeStr_.reset();
    completionBlock_ = nullptr;
    alertOkAction_ = {};
    alertCancelAction_ = {};
    removeZorareObserver();
    resultDefaults().setObject("", ZorPayKeys::paymentType);
    resultDefaults().setObject("", ZorPayKeys::endCode);
    // No transaction runs any more: a later return URL is not taken for one. The type stays, since
    // the next refusal takes its shape (and with it the code the caller reads) from it.
    resultDefaults().removeObjectForKey(ZorPayKeys::returnScheme);
}

void ZovodiZAD::removeZorareObserver() {
    // The removal happens later on the main queue, not before this call returns.
    dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock()) ns::NotificationCenter::defaultCenter().removeObserver(self.get());
    });
}

// Unlike cleanData, this keeps the closure and the stored keys, so a later return can still reach
// the saved closure.
void ZovodiZAD::cleanInfoWhenGoPortal(const ns::Notification&) {
    executingOrderStr_.reset();
    schemeStr_.reset();
    removeZorareObserver();
}
