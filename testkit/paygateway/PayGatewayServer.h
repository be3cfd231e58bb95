// testkit::PayGatewayServer: a stand-in for the payment provider's mobile gateway and log endpoint,
// written from the server's side of the wire. It serves HTTPS on loopback, published as
// https://mobilegw.zorare.example, at "/mgw.htm" and "/sdklog.do". It is as strict as the real
// gateway: it refuses a wrong method, content type, header set, length field, protocol head, RSA
// block (its private key must match the key the client sealed with), ciphertext, parameter JSON or
// track record text (see PayGatewayLogRecord), answering HTTP 400 with the reason recorded. It opens every
// envelope, records what it decoded, issues terminal ids and client keys, sends the command of the test's
// choosing, answers in the framed or the plain form, rotates its key on request, and can refuse, fail, delay,
// truncate or answer garbage through the underlying server's faults.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/crypto/RSA.h"
#include "testkit/StandInServer.h"

namespace testkit {

// A request as the gateway opened it.
struct GatewayRequest {
    std::string path;  // "/mgw.htm" or "/sdklog.do"
    ns::HTTPHeaderFields headers;
    nlohmann::json proto;    // the protocol head
    std::string sessionKey;  // the 24 characters of the RSA block
    bool gzipped = false;    // "Msp-Gzip: true"
    std::string paramText;   // the parameter bytes, opened and gunzipped
    nlohmann::json params;   // the parameter JSON of a business request (null for a log record)

    bool isLog() const { return path == "/sdklog.do"; }
    // "main", "gentid", "obtain" (the action's method); "" for a log request.
    std::string method() const;
};

class PayGatewayServer {
public:
    // How answers come back: framed with "msp-gzip: true" (gzip inside the ciphertext), framed with
    // "msp-gzip: false", or plain JSON without the header.
    enum class Form { FramedGzip, Framed, Plain };
    // The reply members for a decoded request (the decrypted body, or "data" -> "params" in the plain
    // form). The default answers as the gateway does; see defaultReply.
    using Responder = std::function<nlohmann::json(const GatewayRequest&)>;

    // Its certificate comes from `ca`, or from the shared test CA (then installed as trusted).
    explicit PayGatewayServer(const TestCA* ca = nullptr);
    ~PayGatewayServer();

    static constexpr const char* kHost = "mobilegw.zorare.example";

    // The key pair the gateway opens envelopes with; the public half as Base64 DER, as the client
    // keeps it. It matches the key in the bundle's settings until the key is rotated.
    std::string publicKeyBase64() const;
    // The next `times` answers each announce a new key (and carry nothing else); the gateway then
    // opens envelopes only with the newest key.
    void rotateKey(int times = 1);
    // Answers of the gateway to the next request of each kind.
    void setForm(Form form);
    void setCommand(std::string command);  // "form" -> "onload" -> "name" of "main"
    // The command that sends the payment to the H5 cashier at `url`, with the page's title, its HTTP
    // method and the hosts its pages may load (the options are left out when both are empty):
    // loc:openweb('<url>','<title>','<Base64 of JSON {"method":…,"hosts":[…]}>').
    static std::string openWebCommand(const std::string& url, const std::string& title,
                                      const std::string& method, const std::vector<std::string>& hosts);
    void setEndCode(std::string endCode);                      // "end_code" of "main"
    void setConfig(nlohmann::json config);                     // "st_sdk_config" of "obtain"
    void setTerminal(std::string tid, std::string clientKey);  // what "gentid" issues
    void setResponder(Responder responder);
    nlohmann::json defaultReply(const GatewayRequest& request) const;

    std::vector<GatewayRequest> decodedRequests() const;
    std::size_t decodedCount() const;
    std::vector<std::string> refusals() const;  // why requests were refused, in order

    StandInServer& server() { return *server_; }

private:
    Reply answer(const RecordedRequest& raw);
    std::optional<GatewayRequest> open(const RecordedRequest& raw, std::string& why) const;
    Reply reply(const GatewayRequest& request, const nlohmann::json& head, const nlohmann::json& body) const;

    mutable std::mutex mutex_;
    std::unique_ptr<StandInServer> server_;
    cc::RSAPrivateKey key_;
    int rotations_ = 0;
    Form form_ = Form::FramedGzip;
    std::string command_;
    std::string endCode_ = "6001";
    nlohmann::json config_;
    std::string tid_ = "tid0000000000000001";
    std::string clientKey_ = "ck00000001";
    Responder responder_;
    std::vector<GatewayRequest> decoded_;
    std::vector<std::string> refusals_;
};

// The private key that matches the gateway key in the bundle's settings (a test key pair made for
// this project; the private half exists only here).
const cc::RSAPrivateKey& payGatewayTestKey();

}  // namespace testkit
