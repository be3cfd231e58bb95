#include "testkit/paygateway/PayGatewayServer.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

#include "platform/crypto/Base64.h"
#include "platform/crypto/Cryptor.h"
#include "testkit/paygateway/PayGatewayLogRecord.h"

namespace testkit {
namespace {

constexpr const char* kAppKey = "7315048296071534";
constexpr std::string_view kSessionKeyAlphabet = "0123456789abcdefghijklmnopqrstuvwsyz";
constexpr std::size_t kMaxInflated = 16 << 20;

std::string fiveDigits(std::size_t value) {
    char field[8];
    std::snprintf(field, sizeof field, "%05zu", value);
    return field;
}

// A five-digit length field; nullopt unless all five are digits.
std::optional<std::size_t> lengthAt(const std::string& body, std::size_t offset) {
    if (body.size() < offset + 5) return std::nullopt;
    const std::string field = body.substr(offset, 5);
    if (!std::all_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return static_cast<std::size_t>(std::stoul(field));
}

std::optional<std::string> gunzip(const std::string& data) {
    z_stream stream{};
    if (inflateInit2(&stream, 31) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char chunk[16384];
    int status = Z_OK;
    while (status == Z_OK && out.size() <= kMaxInflated) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(chunk, sizeof chunk - stream.avail_out);
    }
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    if (!whole) return std::nullopt;
    return out;
}

std::optional<std::string> tripleDes(cc::CCOperation op, const std::string& key, const std::string& input) {
    auto out = cc::crypt(op, cc::kCCAlgorithm3DES, cc::kCCOptionPKCS7Padding | cc::kCCOptionECBMode,
                         ns::Data(key.begin(), key.end()), {}, ns::Data(input.begin(), input.end()));
    if (!out) return std::nullopt;
    return std::string(out->begin(), out->end());
}

bool isString(const nlohmann::json& object, const char* key) {
    return object.is_object() && object.contains(key) && object[key].is_string();
}

// What every business request's parameter JSON must hold; "" when it does.
std::string checkParams(const nlohmann::json& params, const nlohmann::json& proto) {
    if (!params.is_object()) return "parameters are not a JSON object";
    const auto& action = params.value("action", nlohmann::json());
    if (!isString(action, "type") || !isString(action, "method")) return "no action";
    const std::string method = action["method"];
    const bool config = action["type"] == "sdkConfig" && method == "obtain";
    const bool cashier = action["type"] == "cashier" && (method == "main" || method == "gentid");
    if (!config && !cashier) return "unknown action";
    if (proto["data"]["api_version"] != (config ? "5.0.0" : "4.9.0"))
        return "api version does not fit the action";
    for (const char* key : {"external_info", "user_agent", "app_key", "new_client_key", "vozur", "pa"})
        if (!isString(params, key)) return std::string("missing ") + key;
    if (params["app_key"] != kAppKey) return "wrong app key";
    // A payment names its order: the order text the game's server signed.
    if (method == "main" && params["external_info"].get<std::string>().empty()) return "empty external_info";
    const std::string clientKey = params["new_client_key"];
    if (clientKey.size() != 10 || !std::all_of(clientKey.begin(), clientKey.end(),
                                               [](char c) { return std::isdigit(c) || std::islower(c); }))
        return "bad new_client_key";
    if (params["user_agent"].get<std::string>().rfind("Msp/", 0) != 0) return "bad user agent";
    const std::string pa = params["pa"];
    if (pa.size() < 3 || pa.front() != '(' || pa.back() != ')' || pa.find(';') == std::string::npos)
        return "bad pa";
    if (params.contains("tid") && !params["tid"].is_string()) return "bad tid";
    return "";
}

// Made once with `openssl genrsa -traditional 1024`; its public half
// (`openssl rsa -pubout -outform DER | base64 -w0`) is "ZorPayGatewayPublicKey" in the bundle's settings.
const char kTestKeyPEM[] = R"(-----BEGIN RSA PRIVATE KEY-----
MIICXAIBAAKBgQDvZmCRGroa5heW07lKNNC/KBtrwJ1n7i6dnrNPeR8u3EtLLAUJ
iUdb90qw0//BETDB6cQBbdYs1flJ8TIg2XVxL/nWrqGiPmzRo/XHz8ah9xeJXRzL
eRIV27HA3MKOeIaetNXxd8kpJmD7dXNPh//cv96ErupuYylkf+iGJ08pvQIDAQAB
AoGAeXZk+looIGurfj/v28GOQ95ygyoX8to61ofljCX0906X+QzdhWgcR4HhaHQ3
Z9pz9X7Ijr0OlHL/508z0sziM08hMtOShLX/c6SNdKfOeOzc/zjdF4XYR7L/gVfC
i2zCjwrNCA7OMSWVMj8uu++LD3OWONPXYDNPlIPsildlOzUCQQD4K4/J8E8Uf/eD
4LD6QnHK3mhLqEUgkHVB1ZJVFIvmqwifWBD0oFcshoIWkOsrssO366XcKYdXV7fN
IKterxePAkEA9vP6tpyFGnLs7SEo3u5n50GHNFRNKmYBvMQO4Ja9//4IfwtupSgJ
CIxWjYJ9/wMgK7aRikAVDtLG4vP3y0jj8wJADZY09RVW/wRShMHUbp8co8KxaxL3
VeUSxlvu+wF491P90Nt9ciclHqbukFW2ylmrJXKdTgRoCHwg7/YN680iOQJAdOcq
WCfgGpUs81QvNNlG9oJerrb5kIiZafKl2EuDxhtLilivGB/LpvBISNTtMDsaj5bt
brTHQy0kWWuEcgcfYQJBAM8zolmL4wsfVvbWeBA8tOp1VSOxnQTUuwoQIIdapfTb
fZ/8vOFcgOL6FnNBIRLezukTtS/U0NGPfwEoS3MIusw=
-----END RSA PRIVATE KEY-----
)";

}  // namespace

const cc::RSAPrivateKey& payGatewayTestKey() {
    static const cc::RSAPrivateKey key = *cc::RSAPrivateKey::fromPEM(kTestKeyPEM);
    return key;
}

std::string GatewayRequest::method() const {
    if (isLog()) return "";
    return params["action"].value("method", "");
}

PayGatewayServer::PayGatewayServer(const TestCA* ca) : key_(payGatewayTestKey()) {
    config_ = {{"tbreturl", "https://render.zorare.example/return"},
               {"configQueryInterval", 30},
               {"launchAppSwitch", nlohmann::json::array({{{"scheme", "zorarematrixbwf0cml3"}}})}};
    server_ =
        std::make_unique<StandInServer>(StandInServer::Options::https({kHost, "localhost", "127.0.0.1"}, ca));
    server_->route("*", "/mgw\\.htm|/sdklog\\.do",
                   [this](const RecordedRequest& raw) { return answer(raw); });
    server_->publish(kHost, 443);
}

PayGatewayServer::~PayGatewayServer() {
    server_->stop();
}

std::string PayGatewayServer::publicKeyBase64() const {
    std::lock_guard lock(mutex_);
    return cc::base64Encode(key_.publicKey().subjectPublicKeyInfo());
}

void PayGatewayServer::rotateKey(int times) {
    std::lock_guard lock(mutex_);
    rotations_ += times;
}

void PayGatewayServer::setForm(Form form) {
    std::lock_guard lock(mutex_);
    form_ = form;
}

void PayGatewayServer::setCommand(std::string command) {
    std::lock_guard lock(mutex_);
    command_ = std::move(command);
}

std::string PayGatewayServer::openWebCommand(const std::string& url, const std::string& title,
                                             const std::string& method,
                                             const std::vector<std::string>& hosts) {
    std::string command = "loc:openweb('" + url + "','" + title + "'";
    if (!method.empty() || !hosts.empty())
        command += ",'" + cc::base64Encode(nlohmann::json{{"method", method}, {"hosts", hosts}}.dump()) + "'";
    return command + ")";
}

void PayGatewayServer::setEndCode(std::string endCode) {
    std::lock_guard lock(mutex_);
    endCode_ = std::move(endCode);
}

void PayGatewayServer::setConfig(nlohmann::json config) {
    std::lock_guard lock(mutex_);
    config_ = std::move(config);
}

void PayGatewayServer::setTerminal(std::string tid, std::string clientKey) {
    std::lock_guard lock(mutex_);
    tid_ = std::move(tid);
    clientKey_ = std::move(clientKey);
}

void PayGatewayServer::setResponder(Responder responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<GatewayRequest> PayGatewayServer::decodedRequests() const {
    std::lock_guard lock(mutex_);
    return decoded_;
}

std::size_t PayGatewayServer::decodedCount() const {
    std::lock_guard lock(mutex_);
    return decoded_.size();
}

std::vector<std::string> PayGatewayServer::refusals() const {
    std::lock_guard lock(mutex_);
    return refusals_;
}

nlohmann::json PayGatewayServer::defaultReply(const GatewayRequest& request) const {
    std::lock_guard lock(mutex_);
    if (request.isLog()) return {{"result", true}};
    const std::string method = request.method();
    if (method == "gentid") return {{"tid", tid_}, {"client_key", clientKey_}};
    if (method == "obtain") return {{"st_sdk_config", config_}};
    return {{"end_code", endCode_}, {"form", {{"onload", {{"name", command_}}}}}};
}

std::optional<GatewayRequest> PayGatewayServer::open(const RecordedRequest& raw, std::string& why) const {
    GatewayRequest request;
    request.path = raw.path;
    request.headers = raw.headers;
    if (raw.method != "POST") return why = "method " + raw.method, std::nullopt;
    if (raw.header("Content-Type") != "application/octet-stream") return why = "content type", std::nullopt;

    const auto gzipHeader = raw.header("Msp-Gzip");
    if (gzipHeader != "true" && gzipHeader != "false") return why = "Msp-Gzip", std::nullopt;
    request.gzipped = gzipHeader == "true";
    if (request.isLog()) {
        for (const char* name : {"Operation-Type", "Version", "AppId", "Msp-Param"})
            if (raw.header(name)) return why = std::string("log request with ") + name, std::nullopt;
    } else {
        if (raw.header("Operation-Type") != "zorare.msp.cashier.dispatch.bytes")
            return why = "Operation-Type", std::nullopt;
        if (raw.header("Version") != "2.0") return why = "Version", std::nullopt;
        // "Msp-Param" is empty: the server library drops empty fields, so only a value is refused.
        if (raw.header("Msp-Param").value_or("") != "") return why = "Msp-Param", std::nullopt;
        const std::string appId = raw.header("AppId").value_or("");
        if (appId.empty() || std::any_of(appId.begin(), appId.end(), [](char c) { return std::islower(c); }))
            return why = "AppId", std::nullopt;
    }

    const std::string& body = raw.body;
    const auto headLength = lengthAt(body, 0);
    if (!headLength || *headLength < 1 || body.size() < 5 + *headLength)
        return why = "head length", std::nullopt;
    request.proto = nlohmann::json::parse(body.substr(5, *headLength), nullptr, false);
    const auto& data =
        request.proto.is_object() ? request.proto.value("data", nlohmann::json()) : nlohmann::json();
    if (request.isLog()) {
        if (auto problem = checkLogHead(request.proto)) return why = *problem, std::nullopt;
    } else if (!data.is_object() || data.size() != 3 ||
               data.value("namespace", "") != "com.zorare.mobilecashier" ||
               data.value("api_name", "") != "com.zorare.mcpay" || !isString(data, "api_version")) {
        return why = "protocol head", std::nullopt;
    }

    std::size_t at = 5 + *headLength;
    if (lengthAt(body, at) != 128 || body.size() < at + 5 + 128)
        return why = "RSA block length", std::nullopt;
    const std::string block = body.substr(at + 5, 128);
    auto sessionKey = [&] {
        std::lock_guard lock(mutex_);
        return key_.decryptPKCS1v15(ns::Data(block.begin(), block.end()));
    }();
    if (!sessionKey) return why = "RSA block does not open under the gateway key", std::nullopt;
    request.sessionKey.assign(sessionKey->begin(), sessionKey->end());
    if (request.sessionKey.size() != 24 ||
        request.sessionKey.find_first_not_of(kSessionKeyAlphabet) != std::string::npos)
        return why = "session key", std::nullopt;

    at += 5 + 128;
    const auto cipherLength = lengthAt(body, at);
    if (!cipherLength || *cipherLength < 8 || *cipherLength % 8 != 0 || body.size() != at + 5 + *cipherLength)
        return why = "ciphertext length", std::nullopt;
    auto plain = tripleDes(cc::kCCDecrypt, request.sessionKey, body.substr(at + 5));
    if (!plain) return why = "ciphertext does not open", std::nullopt;
    if (request.gzipped) {
        plain = gunzip(*plain);
        if (!plain) return why = "parameters are not gzip", std::nullopt;
    }
    request.paramText = *plain;
    if (request.isLog()) {
        if (auto problem = checkLogRecord(request.paramText)) return why = *problem, std::nullopt;
    } else {
        request.params = nlohmann::json::parse(request.paramText, nullptr, false);
        if (auto problem = checkParams(request.params, request.proto); !problem.empty())
            return why = problem, std::nullopt;
    }
    return request;
}

Reply PayGatewayServer::answer(const RecordedRequest& raw) {
    std::string why;
    auto request = open(raw, why);
    if (!request) {
        std::lock_guard lock(mutex_);
        refusals_.push_back(why);
        return Reply::text("refused: " + why, 400);
    }
    Responder responder;
    {
        std::lock_guard lock(mutex_);
        decoded_.push_back(*request);
        responder = responder_;
    }
    const nlohmann::json body = responder ? responder(*request) : defaultReply(*request);
    nlohmann::json head = {{"data", {{"params", nlohmann::json::object()}}}};
    {
        std::lock_guard lock(mutex_);
        if (rotations_ > 0) {
            --rotations_;
            key_ = *cc::RSAPrivateKey::generate(1024);
            head["data"]["params"]["public_key"] = cc::base64Encode(key_.publicKey().subjectPublicKeyInfo());
        }
    }
    return reply(*request, head, body);
}

Reply PayGatewayServer::reply(const GatewayRequest& request, const nlohmann::json& head,
                              const nlohmann::json& body) const {
    Form form;
    {
        std::lock_guard lock(mutex_);
        form = form_;
    }
    if (form == Form::Plain) {
        nlohmann::json params = body;
        if (head["data"]["params"].contains("public_key")) params = head["data"]["params"];
        return Reply::json({{"data", {{"params", params}}}});
    }
    const bool gzip = form == Form::FramedGzip;
    const std::string headText = head.dump();
    const std::string plain = gzip ? gzipCompress(body.dump()) : body.dump();
    const std::string cipher = *tripleDes(cc::kCCEncrypt, request.sessionKey, plain);
    Reply reply;
    reply.contentType = "application/octet-stream";
    reply.body = fiveDigits(headText.size()) + headText + fiveDigits(cipher.size()) + cipher;
    reply.header("msp-gzip", gzip ? "true" : "false");
    return reply;
}

}  // namespace testkit
