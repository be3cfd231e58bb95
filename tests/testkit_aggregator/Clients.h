// Plain HTTP(S) clients for the stand-ins' tests: they reach a stand-in where the host map sends its
// published name, and verify HTTPS with the shared test CA.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/network/URLHostMap.h"

namespace kxtest {

// The product the suites register with the stand-in, and its signing key.
inline constexpr const char* kCode = "TESTPRODUCT01";
inline constexpr const char* kKey = "12345678";

struct Answer {
    bool connected = false;  // false: refused, dropped or timed out
    int status = 0;
    std::string body;
    std::string contentType;
    nlohmann::json json() const { return nlohmann::json::parse(body, nullptr, false); }
};

// Sends a request to the stand-in behind `host`:`port` in the host map, as a device would.
inline Answer send(const std::string& method, bool https, const std::string& host, int port,
                   const std::string& target, const std::string& body = {}, double readTimeout = 5) {
    std::optional<ns::URLHostMap::Target> to = ns::URLHostMap::shared().lookup(host, port);
    EXPECT_TRUE(to) << host << ":" << port << " is not in the host map";
    if (!to) return {};
    std::unique_ptr<httplib::ClientImpl> client;
    if (https) {
        auto tls = std::make_unique<httplib::SSLClient>(to->host, to->port);
        tls->set_ca_cert_path(std::getenv("KX_CA_FILE"));
        tls->enable_server_certificate_verification(true);
        client = std::move(tls);
    } else {
        client = std::make_unique<httplib::ClientImpl>(to->host, to->port);
    }
    client->set_read_timeout(std::chrono::duration<double>(readTimeout));
    httplib::Headers headers{{"Host", host}};
    httplib::Result result =
        method == "POST" ? client->Post(target.c_str(), headers, body, "application/x-www-form-urlencoded")
                         : client->Get(target.c_str(), headers);
    Answer answer;
    if (!result) return answer;
    answer.connected = true;
    answer.status = result->status;
    answer.body = result->body;
    answer.contentType = result->get_header_value("Content-Type");
    return answer;
}

}  // namespace kxtest
