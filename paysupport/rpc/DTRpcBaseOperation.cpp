/*
 * Checks the gateway reply in two layers: responseJSON turns the raw HTTP reply into a JSON
 * dictionary once and caches it, and resultJSON unwraps that dictionary's "result" on success.
 * Every failed check sets the operation's error and returns nothing, so callers test for nil and
 * then read error().
 */
#include "paysupport/rpc/DTRpcBaseOperation.h"

#include "paysupport/rpc/DTRpcUtils.h"
#include "platform/foundation/Json.h"

namespace {

// A nil or null field counts as empty text.
std::string textOf(const ns::Value& v) {
    return v.isNilOrNull() ? std::string() : v.stringValue();
}

}  // namespace

ns::Value DTRpcBaseOperation::responseJSON() {
    ns::Locker guard(lock());
    // A cached object is returned as it is; once an error is set, the nil cache is returned
    // without checking again.
    if (!responseJSON_.isNil() || error()) return responseJSON_;
    auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(response());
    // A response that is not HTTP skips the status check.
    if (http && http->statusCode() != 200) {
        setError(DTRpcUtils::errorWithCode(DTRpcErrorNetwork,
                                           "服务器返回的 HTTP 状态码: " + std::to_string(http->statusCode()),
                                           "系统错误，请稍候再试。"));
        return {};
    }
    std::optional<std::string> text = responseString();
    if (!text) {
        setError(DTRpcUtils::errorWithCode(DTRpcErrorEmptyResponse, "服务端返回的数据为空。",
                                           "服务端返回的数据为空。"));
        return {};
    }
    // Absent data is parsed as empty data.
    ns::Value parsed = ns::JSONSerialization::JSONObjectWithData(responseData().value_or(ns::Data()),
                                                                 ns::JSONReadingMutableContainers);
    if (!parsed.isDictionary()) {
        setError(DTRpcUtils::errorWithCode(DTRpcErrorBadResponse, "The response string: " + *text,
                                           "服务端返回的数据格式不正确。"));
        return {};
    }
    responseJSON_ = std::move(parsed);
    return responseJSON_;
}

void DTRpcBaseOperation::setResponseJSON(ns::Value json) {
    ns::Locker guard(lock());
    responseJSON_ = std::move(json);
    resultJSON_ = ns::Value();
}

ns::Value DTRpcBaseOperation::resultJSON() {
    ns::Locker guard(lock());
    // Only a success is cached; after a failure, each call derives the error again.
    if (!resultJSON_.isNil()) return resultJSON_;
    ns::Value json = responseJSON();
    if (json.isNil()) return {};
    int status = json["resultStatus"].intValue();
    if (status == 1000) {
        resultJSON_ = json["result"];
        return resultJSON_;
    }
    std::string memo = textOf(json["memo"]), tips = textOf(json["tips"]);
    // Prefers tips, then memo, then the status number: status 2001 with neither field gives
    // "2001".
    std::string description = !tips.empty() ? tips : (!memo.empty() ? memo : std::to_string(status));
    setError(DTRpcUtils::errorWithCode(status, memo, description));
    return {};
}
