/*
 * Drives each gateway request from building its body to delivering its result. The process entry
 * points create a shared Request and call send. send generates a fresh session key, builds the
 * framed and encrypted body through requestBody and reqDataWithProto, sets the headers, and posts
 * through ZorPayNetwork. processRepData and deCryptGzipData unframe the answer and decrypt it with
 * that same session key. handleAnswer then either accepts a new gateway public key and resends the
 * same Request, or hands the result to the callback; network errors go through handleFailure,
 * which also reports them to the track reporter.
 */
#include "paysdk/gateway/ZorPayProcessor.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "paysdk/gateway/ZorPayNetwork.h"
#include "paysdk/gateway/ZorPaySecurity.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "paysdk/support/NSString_APEX.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "paysdk/views/ZorPayLoadView.h"
#include "paysupport/deviceid/RAVarida.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/network/URLError.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"

namespace {

// The user-defaults key under which vozur() keeps the device identifier.
constexpr const char* kDeviceIdentifierKey = "mpvozur";
// A request whose answer brought a new gateway key is sent again once; a second key is refused.
constexpr int kMaxKeyUpdates = 1;

ns::Value jsonOf(const ns::Data& data) {
    return ns::JSONSerialization::JSONObjectWithData(data, ns::JSONReadingMutableContainers);
}

// atoi of the five bytes at `offset`, as a five-character C string.
int lengthField(const ns::Data& data, std::size_t offset) {
    char field[6] = {};
    // The caller must ensure that five bytes exist at offset; atoi of the zero-terminated copy
    // turns "00128" into 128 and non-digits into 0, which callers reject.
    std::memcpy(field, data.data() + offset, 5);
    return std::atoi(field);
}

std::string fivedigits(std::size_t value) {
    char field[6];
    // Callers keep the value at or below 99999, so it fits the five digits; for example, 312 gives
    // "00312".
    std::snprintf(field, sizeof field, "%05d", static_cast<int>(value));
    return std::string(field, 5);
}

}  // namespace

struct ZorPayProcessor::Request {
    std::string reqType;  // "pay", "auth", "tid", "info" or "log"
    std::optional<std::string> text;
    ns::Value logDict;
    ResultBlock callback;
    // The number of resends this request has had after gateway key updates, compared with
    // kMaxKeyUpdates.
    int keyUpdates = 0;

    bool isLog() const { return reqType == "log"; }
    // The loading view appears for "pay", "auth" and any other type except "tid", "info" and
    // "log".
    bool showsLoading() const { return reqType != "tid" && reqType != "info" && !isLog(); }
};

std::shared_ptr<ZorPayProcessor> ZorPayProcessor::create() {
    // Created through a shared_ptr because send takes weak_from_this, which needs shared
    // ownership.
    return std::shared_ptr<ZorPayProcessor>(new ZorPayProcessor());
}

ns::Error ZorPayProcessor::gatewayError() {
    return ns::Error(ZorPayGatewayErrorDomain, ZorPayGatewayErrorCode);
}

void ZorPayProcessor::setTrackReporter(TrackReporter reporter) {
    trackReporter_ = std::move(reporter);
}

void ZorPayProcessor::report(std::string_view kind, const std::string& type,
                             const std::string& detail) const {
    if (trackReporter_) trackReporter_(kind, type, detail);
}

// MARK: requests

void ZorPayProcessor::processOrder(const std::optional<std::string>& order, ResultBlock callback) {
    procBizReqInfo(order, "pay", std::move(callback));
}

void ZorPayProcessor::processAuthInfo(const ZorPayAuthInfo& info, ResultBlock callback) {
    // The auth text is the info's wap form followed by fixed fast-login parameters, sent under the
    // type "auth".
    procBizReqInfo(ns::format("%@&%@", info.wapDescription(),
                              "view=wap&scope=kuaijie&login_goal=auth&prod_code=WAP_FAST_LOGIN"),
                   "auth", std::move(callback));
}

void ZorPayProcessor::processGenTid(ResultBlock callback) {
    procBizReqInfo(std::nullopt, "tid", std::move(callback));
}

void ZorPayProcessor::processGetConfigInfo(ResultBlock callback) {
    procBizReqInfo(std::nullopt, "info", std::move(callback));
}

void ZorPayProcessor::processLog(const ns::Value& logDict, ResultBlock callback) {
    // Log requests carry prepared proto and param data in logDict instead of text.
    auto request = std::make_shared<Request>();
    request->reqType = "log";
    request->logDict = logDict;
    request->callback = std::move(callback);
    send(request);
}

void ZorPayProcessor::procBizReqInfo(const std::optional<std::string>& text, const std::string& reqType,
                                     ResultBlock callback) {
    auto request = std::make_shared<Request>();
    request->reqType = reqType;
    request->text = text;
    request->callback = std::move(callback);
    send(request);
}

// MARK: request pieces

ns::Value ZorPayProcessor::netUtilDic(bool newApiVersion) {
    return ns::Value::dictionary(
        {{"data", ns::Value::dictionary({{"namespace", "com.zorare.mobilecashier"},
                                         {"api_version", newApiVersion ? "5.0.0" : "4.9.0"},
                                         {"api_name", "com.zorare.mcpay"}})}});
}

ns::Value ZorPayProcessor::mainActionDic() {
    return ns::Value::dictionary(
        {{"action", ns::Value::dictionary({{"type", "cashier"}, {"method", "main"}})}});
}

ns::Value ZorPayProcessor::infoActionDic() {
    return ns::Value::dictionary(
        {{"action", ns::Value::dictionary({{"type", "sdkConfig"}, {"method", "obtain"}})}});
}

ns::Value ZorPayProcessor::gentidActionDic() {
    return ns::Value::dictionary(
        {{"action", ns::Value::dictionary({{"type", "cashier"}, {"method", "gentid"}})}});
}

std::string ZorPayProcessor::appInfo() {
    const auto bundle = ns::Bundle::main();
    const ns::Value version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
    return ns::format("(%@;%@)", bundle->bundleIdentifier().value_or(""),
                      version.isString() ? version.string() : std::string());
}

std::string ZorPayProcessor::appIdHeader() {
    const std::string identifier = ns::Bundle::main()->bundleIdentifier().value_or("");
    // Takes the text after the last '.' of the bundle identifier and upper-cases it, so
    // "com.example.shop" gives "SHOP". An identifier without '.' is used whole, and an empty
    // result falls back to "ZOVODIZAD".
    std::string last =
        identifier.substr(identifier.rfind('.') == std::string::npos ? 0 : identifier.rfind('.') + 1);
    if (last.empty()) return "ZOVODIZAD";
    std::transform(last.begin(), last.end(), last.begin(), [](unsigned char c) { return std::toupper(c); });
    return last;
}

std::string ZorPayProcessor::vozur() {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    // The identifier is made once by RAVarida and then reused from user defaults; an empty stored
    // value is replaced.
    if (auto stored = defaults.stringForKey(kDeviceIdentifierKey); stored && !stored->empty()) return *stored;
    const std::string identifier = RAVarida::vozur();
    defaults.setObject(ns::Value(identifier), kDeviceIdentifierKey);
    return identifier;
}

void ZorPayProcessor::setDeviceInfo(ns::Dictionary& params) const {
    params.set("user_agent", UIDevice_APEX::userAgent());
    if (auto tid = UIDevice_APEX::tid()) params.set("tid", *tid);
    params.set("app_key", ZorPaySettings::appKey());
    params.set("new_client_key", NSString_APEX::randomNumWithCount(10));
    params.set("vozur", vozur());
    params.set("pa", appInfo());
}

std::optional<ns::Data> ZorPayProcessor::reqDataWithProto(const std::optional<ns::Data>& proto,
                                                          const std::optional<ns::Data>& param, int* zipType,
                                                          const APTaskInfoData& info, ns::Error* error) {
    if (!proto) return std::nullopt;
    // The proto length and the ciphertext length each go into a five-digit field, so each must fit
    // in 99999 bytes.
    if (proto->size() > static_cast<std::size_t>(kZorPayMaxPartLength)) {
        if (error) *error = gatewayError();
        return std::nullopt;
    }
    // The body begins with the proto's five-digit length and the proto in clear, and the encrypted
    // params follow.
    const std::string head = fivedigits(proto->size());
    ns::Data body(head.begin(), head.end());
    body.insert(body.end(), proto->begin(), proto->end());
    // Without params the body is only the framed proto and zipType keeps its value, so send adds
    // no Msp-Gzip header.
    if (!param) return body;

    auto compressed = gzipCompressWithData(*param);
    // An empty or failed gzip falls back to the uncompressed bytes, recorded as ZipTypePlain so
    // that the header says "false".
    const bool gzipped = compressed && !compressed->empty();
    const ns::Data& bytes = gzipped ? *compressed : *param;
    if (zipType) *zipType = gzipped ? ZipTypeGzip : ZipTypePlain;
    // A ciphertext whose length five digits cannot describe is refused, not sent with a wrong length.
    if (ZorPayCipherLength(static_cast<std::int64_t>(bytes.size())) > kZorPayMaxPartLength) {
        if (error) *error = gatewayError();
        return std::nullopt;
    }
    // When encryption yields nothing, the body goes out with only the framed proto.
    if (auto envelope = ZorPaySecurity::sharedSecurity().encryptData(bytes, info))
        body.insert(body.end(), envelope->begin(), envelope->end());
    return body;
}

std::optional<ns::Data> ZorPayProcessor::requestBody(const Request& request, int* zipType,
                                                     const APTaskInfoData& info, ns::Error* error) const {
    if (request.isLog()) {
        const ns::Value& proto = request.logDict["proto_data"];
        const ns::Value& param = request.logDict["param_data"];
        // Entries in logDict that are not data count as absent; a missing proto_data means no
        // body, so send delivers an error.
        return reqDataWithProto(proto.isData() ? std::optional(proto.data()) : std::nullopt,
                                param.isData() ? std::optional(param.data()) : std::nullopt, zipType, info,
                                error);
    }
    const bool isInfo = request.reqType == "info";
    // "tid" and "info" get their own actions, and every other type uses the cashier main action.
    ns::Value params = request.reqType == "tid" ? gentidActionDic()
                       : isInfo                 ? infoActionDic()
                                                : mainActionDic();
    params.mutableDictionary().set("external_info", request.text.value_or(""));
    setDeviceInfo(params.mutableDictionary());
    return reqDataWithProto(ns::JSONSerialization::dataWithJSONObject(netUtilDic(isInfo)),
                            ns::JSONSerialization::dataWithJSONObject(params), zipType, info, error);
}

// MARK: posting

void ZorPayProcessor::send(const std::shared_ptr<Request>& request) {
    // A new key is made per send, including each resend after a key update; the success closure
    // captures it so the answer is decrypted with the key that encrypted this body.
    const APTaskInfoData info = ZorPaySessionKeyGenerate();
    int zipType = ZipTypeNone;
    ns::Error error;
    std::optional<ns::Data> body = requestBody(*request, &zipType, info, &error);
    if (!body) {
        // Nothing is posted; the caller still hears of it, as of any failed request.
        auto callback = request->callback;
        // The error reaches the callback asynchronously on the main queue, as network results do.
        dispatch::Queue::main()->async([callback, error] {
            if (callback) callback(ns::Value::dictionary({{"error", ns::errorValue(error)}}));
        });
        return;
    }

    ns::Dictionary headers;
    if (!request->isLog()) {
        headers.set("Msp-Param", "");
        headers.set("Operation-Type", "zorare.msp.cashier.dispatch.bytes");
    }
    // Msp-Gzip is sent only when params were present: "true" for gzip and "false" for plain.
    if (zipType != ZipTypeNone) headers.set("Msp-Gzip", zipType == ZipTypeGzip ? "true" : "false");
    if (!request->isLog()) {
        headers.set("AppId", appIdHeader());
        headers.set("Version", "2.0");
    }

    const bool loading = request->showsLoading();
    if (loading) ZorPayLoadView::showLoading();
    // The closures hold the processor weakly: if it is gone when the answer arrives no callback
    // runs, but the loading view is still dismissed.
    std::weak_ptr<ZorPayProcessor> weak = weak_from_this();
    ZorPayNetwork::defaultClient().postWithUrl(
        request->isLog() ? std::optional(ZorPayNetwork::logURL()) : std::nullopt, headers, body,
        [weak, request, info, loading](const ns::Value& answer, const ns::HTTPHeaderFields& fields,
                                       const std::optional<ns::URL>& answeredBy) {
            if (auto self = weak.lock()) {
                const ns::Value json =
                    self->processRepData(answer, getZipTypeFromHeader(fields), info, request->isLog());
                // Only an answer whose final URL is the gateway host over https may replace the
                // public key.
                self->handleAnswer(request, json, ZorPayNetwork::isGatewayAnswer(answeredBy));
            }
            if (loading) ZorPayLoadView::dismissLoading();
        },
        [weak, request, loading](const ns::Error& error) {
            if (auto self = weak.lock()) self->handleFailure(request, error);
            if (loading) ZorPayLoadView::dismissLoading();
        });
}

void ZorPayProcessor::handleAnswer(const std::shared_ptr<Request>& request, const ns::Value& json,
                                   bool fromGateway) {
    // Captures by reference, which is fine because deliver is used only within this call.
    const auto deliver = [&](const ns::Value& result) {
        if (request->callback) request->callback(result);
    };
    const ns::Value errorResult = ns::Value::dictionary({{"error", ns::errorValue(gatewayError())}});

    if (json.isDictionary() && json.dictionary().contains("public_key")) {
        // A new key is taken only from the gateway itself over verified TLS, only when it is a usable
        // RSA key, and only once per request; otherwise the answer is unusable.
        if (request->keyUpdates < kMaxKeyUpdates && fromGateway &&
            ZorPaySecurity::sharedSecurity().savePublicKey(json["public_key"])) {
            ++request->keyUpdates;
            // Resends the same Request object, so keyUpdates carries over and a second key answer
            // is refused.
            send(request);
            return;
        }
        deliver(errorResult);
        return;
    }
    if (request->isLog()) {
        deliver(json);
        return;
    }
    // Config answers return only their "st_sdk_config" value, and all other types go through
    // processDataWithJson; a nil result becomes the gateway error.
    ns::Value result = request->reqType == "info" ? json["st_sdk_config"] : processDataWithJson(json);
    deliver(result.isNil() ? errorResult : result);
}

void ZorPayProcessor::handleFailure(const std::shared_ptr<Request>& request,
                                    const std::optional<ns::Error>& error) {
    // Failures of log requests are not reported to the track reporter.
    if (!request->isLog()) {
        if (!error) {
            // An empty error is reported as a plain HTTP error with no detail and delivered with
            // an empty "error" text.
            report("net", "net(http err)", "");
        } else {
            std::string detail = error->localizedDescription();
            // URL errors add the failing address to the detail, in the form "(description|failing
            // URL)".
            if (error->domain == ns::URLErrorDomain)
                detail = ns::format("(%@|%@)", detail,
                                    error->userInfo[ns::URLErrorFailingURLStringErrorKey].string());
            report("net", ns::format("net(http err(%ld))", error->code), detail);
        }
    }
    if (request->callback)
        request->callback(ns::Value::dictionary({{"error", error ? ns::errorValue(*error) : ns::Value("")}}));
}

// MARK: answers

int ZorPayProcessor::getZipTypeFromHeader(const ns::HTTPHeaderFields& headers) {
    for (const auto& [name, value] : headers) {
        // The header name is matched ignoring ASCII case, and its value means gzip when its
        // boolValue is true, otherwise plain; without the header the answer is treated as unframed
        // JSON.
        if (ns::asciiLowercase(name) == "msp-gzip")
            return ns::Value(value).boolValue() ? ZipTypeGzip : ZipTypePlain;
    }
    return ZipTypeNone;
}

ns::Value ZorPayProcessor::processRepData(const ns::Value& data, int zipType, const APTaskInfoData& info,
                                          bool isLogReq) const {
    // An empty or non-data answer yields nil, which handleAnswer turns into the gateway error.
    if (!data.isData() || data.data().empty()) return {};
    const ns::Data& d = data.data();
    if (zipType == ZipTypeNone) {
        // An unframed answer is plain JSON whose data.params either carries a new public key or is
        // the response itself.
        const ns::Value params = jsonOf(d)["data"]["params"];
        if (params.dictionary().contains("public_key"))
            return ns::Value::dictionary({{"public_key", params["public_key"]}});
        return parseResponseDict(params);
    }
    if (d.size() < 5) return {};
    const int headLength = lengthField(d, 0);
    // A framed answer starts with a five-digit head length and the head JSON; a zero length,
    // non-digits or a length past the data are rejected. For example, "00012" needs at least 17
    // bytes.
    if (headLength < 1 || d.size() < static_cast<std::size_t>(headLength) + 5) return {};
    const ns::Value head = jsonOf(ns::Data(d.begin() + 5, d.begin() + 5 + headLength));
    const ns::Value& params = head["data"]["params"];
    if (params.dictionary().contains("public_key"))
        return ns::Value::dictionary({{"public_key", params["public_key"]}});
    const std::size_t bodyField = static_cast<std::size_t>(headLength) + 5;
    // The encrypted body follows as a second five-digit length and its ciphertext; when either is
    // absent or invalid, the head itself is returned.
    if (d.size() >= bodyField + 5) {
        const int bodyLength = lengthField(d, bodyField);
        if (bodyLength >= 1 && d.size() >= bodyField + 5 + static_cast<std::size_t>(bodyLength)) {
            const auto start = d.begin() + static_cast<std::ptrdiff_t>(bodyField + 5);
            return parseResponseDict(
                deCryptGzipData(ns::Data(start, start + bodyLength), zipType, info, isLogReq));
        }
    }
    return head;
}

ns::Value ZorPayProcessor::deCryptGzipData(const std::optional<ns::Data>& body, int zipType,
                                           const APTaskInfoData& info, bool isLogReq) const {
    if (!body) return {};
    std::optional<ns::Data> plain = ZorPaySecurity::sharedSecurity().decryptData(*body, info);
    // Decryption and unzip failures are reported for every type except log requests.
    if ((!plain || plain->empty()) && !isLogReq) report("biz", "deCryptGzip(decrypt err)", "");
    // Plain answers skip decompression, and their decrypted bytes are parsed as JSON directly.
    if (zipType == ZipTypeGzip && plain) {
        plain = gzipDecompressWithData(*plain);
        if ((!plain || plain->empty()) && !isLogReq) report("biz", "deCryptGzip(unzip err)", "");
    }
    // A failed decryption or unzip yields nil instead of an attempt to parse.
    if (!plain) return {};
    return jsonOf(*plain);
}
