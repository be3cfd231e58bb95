// testkit::AidServer: a stand-in for the aid server, HTTPS only. It answers POST
// "/<application>/get_aid/?auth[token]=…&type=vozur&id=…&aid=…" with the body "type=focus-c", for the
// tokens registered for that application and device identifiers of 18 bytes in Base64, handing out
// one aid per application and device. Anything else is refused as the real server would: other
// paths and methods with 404, a malformed request with error status "400", an unknown application
// with "404" and a wrong token with "401".
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testkit/StandInServer.h"

namespace testkit {

class AidServer {
public:
    // The host of the address in the bundle's settings.
    static constexpr const char* kHost = "aid.kxpay.example";

    // Its certificate comes from `ca`, or from the shared test CA (then installed as trusted).
    explicit AidServer(const TestCA* ca = nullptr);
    ~AidServer() { server_.stop(); }
    AidServer(const AidServer&) = delete;
    AidServer& operator=(const AidServer&) = delete;

    StandInServer& server() { return server_; }
    // Puts the server behind kHost:443 in the host map; answers the base address.
    std::string publish() { return server_.publish(kHost, 443); }

    void addToken(const std::string& appName, const std::string& token);
    // Makes the server hand out `aid` for the device from now on (the next request sees "changed").
    void setAid(const std::string& appName, const std::string& vozur, const std::string& aid);
    std::optional<std::string> aidFor(const std::string& appName, const std::string& vozur) const;

    std::vector<RecordedRequest> requests() const { return server_.requests(); }

private:
    Reply answer(const RecordedRequest& request);

    StandInServer server_;
    mutable std::mutex mutex_;
    std::map<std::string, std::set<std::string>> tokens_;              // by application
    std::map<std::pair<std::string, std::string>, std::string> aids_;  // by (application, device)
    int issued_ = 0;
};

}  // namespace testkit
