// The aggregator's two content servers, which serve static files named by product code and channel
// code: the rules server ("<base>/<product code>/<channel code>.html", the anti-addiction rules as
// a JSON object) and the server-list server ("<base>/<product code>-<channel code>.html", a JSON
// array of API base addresses). A file that was not set answers 404 with an HTML page, as a web
// server does.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/StandInServer.h"
#include "testkit/aggregator/StandInHosts.h"

namespace testkit {

// One content server: files keyed by (product code, channel code) under a path pattern whose two
// groups are those codes.
class AggregatorFileServer {
public:
    AggregatorFileServer(std::string pathPattern, StandInServer::Scheme scheme);

    // Publishes the server as hostName:port (the scheme's default port when 0); answers its base URL.
    std::string publish(const std::string& hostName, int port = 0);
    StandInServer& server() { return hosts_[0]; }
    void takeDown() { hosts_.takeDown(0); }
    void setErrorPage(std::optional<int> status) { hosts_.setErrorPage(0, status); }

    // The file's body, served as the text of the JSON value; nullopt removes the file.
    void setFile(const std::string& productCode, const std::string& channelCode,
                 std::optional<nlohmann::json> content);

private:
    Reply serve(const RecordedRequest& request);

    mutable std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> files_;
    StandInHosts hosts_;  // last: stops before the files go away
};

class AggregatorRulesServer : public AggregatorFileServer {
public:
    explicit AggregatorRulesServer(StandInServer::Scheme scheme = StandInServer::Scheme::HTTP);
    // The anti-addiction rules of a product on a channel; nullopt removes them.
    void setRules(const std::string& productCode, const std::string& channelCode,
                  std::optional<nlohmann::json> rules) {
        setFile(productCode, channelCode, std::move(rules));
    }
};

class AggregatorServerListServer : public AggregatorFileServer {
public:
    explicit AggregatorServerListServer(StandInServer::Scheme scheme = StandInServer::Scheme::HTTP);
    // The API base addresses of a product on a channel ("https://api2.rarar.example", ...).
    void setServerList(const std::string& productCode, const std::string& channelCode,
                       const std::vector<std::string>& baseAddresses) {
        setFile(productCode, channelCode, nlohmann::json(baseAddresses));
    }
    void removeServerList(const std::string& productCode, const std::string& channelCode) {
        setFile(productCode, channelCode, std::nullopt);
    }
};

}  // namespace testkit
