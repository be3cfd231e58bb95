// ZorPayProcessor: the payment SDK's conversation with the provider's mobile gateway. It builds each
// request ("pay", "auth", "tid", "info" and the log upload), seals it in the gateway envelope, posts
// it through ZorPayNetwork, opens the answer, acts on what it carries for the whole SDK (a new gateway
// key, a terminal id with its client key, an end code) and hands the caller one result dictionary.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "paysdk/core/ZorPayAuthInfo.h"
#include "paysdk/gateway/ZorPayEnvelope.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URL.h"

// The domain of the error that an unusable answer, or one without a command, delivers (code 1000).
inline constexpr const char* ZorPayGatewayErrorDomain = "系统繁忙，请稍后再试";
inline constexpr long ZorPayGatewayErrorCode = 1000;

class ZorPayProcessor : public std::enable_shared_from_this<ZorPayProcessor> {
public:
    // The gateway result dictionary: {"error": error}, a command dictionary or the configuration.
    using ResultBlock = std::function<void(const ns::Value& result)>;
    // How the answer's parameter bytes were sent or came back.
    enum ZipType : int { ZipTypeNone = 0, ZipTypePlain = 1, ZipTypeGzip = 2 };
    // Errors reported to the running transaction's track record: a kind ("net" or "biz"), a type
    // ("net(http err(-1001))", "deCryptGzip(decrypt err)", ...) and a detail.
    using TrackReporter =
        std::function<void(std::string_view kind, const std::string& type, const std::string& detail)>;

    static std::shared_ptr<ZorPayProcessor> create();

    // The business requests. Each keeps its own closure, called once on the main queue.
    void processOrder(const std::optional<std::string>& order, ResultBlock callback);
    // An authorization request: the info's web description with the web parameters.
    void processAuthInfo(const ZorPayAuthInfo& info, ResultBlock callback);
    void processGenTid(ResultBlock callback);
    void processGetConfigInfo(ResultBlock callback);
    // Uploads a track record: {"proto_data": data, "param_data": data}. The closure gets the answer,
    // or {"error": error}.
    void processLog(const ns::Value& logDict, ResultBlock callback);

    void setTrackReporter(TrackReporter reporter);

    // The request's pieces.
    static ns::Value netUtilDic(bool newApiVersion);
    static ns::Value mainActionDic();
    static ns::Value infoActionDic();
    static ns::Value gentidActionDic();
    // "(bundle identifier;bundle version)".
    static std::string appInfo();
    // The "AppId" header: the bundle identifier's last component upper-cased, or "ZOVODIZAD".
    static std::string appIdHeader();
    // "mpvozur" of the preferences, else the device identifier, which is then kept there.
    static std::string vozur();
    void setDeviceInfo(ns::Dictionary& params) const;
    // "%05d" + protocol JSON + the envelope of the (gzip-compressed when that gives bytes) parameter
    // JSON. Nil when there is no protocol data, or (with `error` set) when a part is longer than a
    // five-digit length describes. The zip type is reported through `zipType`.
    static std::optional<ns::Data> reqDataWithProto(const std::optional<ns::Data>& proto,
                                                    const std::optional<ns::Data>& param, int* zipType,
                                                    const APTaskInfoData& info, ns::Error* error = nullptr);

    // The answer's pieces.
    static int getZipTypeFromHeader(const ns::HTTPHeaderFields& headers);
    ns::Value processRepData(const ns::Value& data, int zipType, const APTaskInfoData& info,
                             bool isLogReq) const;
    ns::Value deCryptGzipData(const std::optional<ns::Data>& body, int zipType, const APTaskInfoData& info,
                              bool isLogReq) const;
    // Saves the terminal id and client key of an answer that has both; answers the object.
    static ns::Value parseResponseDict(const ns::Value& object);
    // Stores "end_code" and answers the command of "form" -> "onload" -> "name", or nil.
    static ns::Value processDataWithJson(const ns::Value& json);
    // The command list, cut at ";": the last deliverable command (wappay, h5pay, confirm); an update
    // command saves its terminal id and client key on the way.
    static ns::Value analyseJSCommand(const ns::Value& text);
    // One command of the grammar, or nil.
    static ns::Value processJSCommand(std::string_view piece);

    // The most bytes an answer may inflate to. A real answer (a few commands and a form) stays far
    // below it, while a 99999-byte body could otherwise inflate to about 100 MB.
    static constexpr std::size_t kGunzipLimit = 8 * 1024 * 1024;
    // The gzip codec of parameter and answer bytes; nil for empty input or a failure (for answers, also
    // one that inflates beyond kGunzipLimit).
    static std::optional<ns::Data> gzipCompressWithData(const ns::Data& data);
    static std::optional<ns::Data> gzipDecompressWithData(const ns::Data& data);

    // The error of an unusable answer.
    static ns::Error gatewayError();

private:
    struct Request;
    ZorPayProcessor() = default;

    void procBizReqInfo(const std::optional<std::string>& text, const std::string& reqType,
                        ResultBlock callback);
    void send(const std::shared_ptr<Request>& request);
    void handleAnswer(const std::shared_ptr<Request>& request, const ns::Value& json, bool fromGateway);
    void handleFailure(const std::shared_ptr<Request>& request, const std::optional<ns::Error>& error);
    std::optional<ns::Data> requestBody(const Request& request, int* zipType, const APTaskInfoData& info,
                                        ns::Error* error) const;
    void report(std::string_view kind, const std::string& type, const std::string& detail) const;

    TrackReporter trackReporter_;
};
