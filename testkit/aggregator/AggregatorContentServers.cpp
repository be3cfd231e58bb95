/*
 * Serves JSON files keyed by (product code, channel code). The key comes from the two groups of a
 * path pattern on one host's GET route. setFile changes the map under the mutex while serve reads
 * it on the server's thread. The two subclasses differ only in their patterns.
 */
#include "testkit/aggregator/AggregatorContentServers.h"

#include "testkit/aggregator/AggregatorWire.h"

namespace testkit {

AggregatorFileServer::AggregatorFileServer(std::string pathPattern, StandInServer::Scheme scheme)
    : hosts_([this, pathPattern](std::size_t host) {
          hosts_.route(host, "GET", pathPattern, [this](const RecordedRequest& r) { return serve(r); });
      }) {
    StandInServer::Options options;
    options.scheme = scheme;
    hosts_.add(std::move(options));
}

std::string AggregatorFileServer::publish(const std::string& hostName, int port) {
    // 0 picks the scheme's default port: 443 for HTTPS, 80 otherwise.
    if (port == 0) port = server().isHTTPS() ? 443 : 80;
    return hosts_.publish(0, hostName, port);
}

void AggregatorFileServer::setFile(const std::string& productCode, const std::string& channelCode,
                                   std::optional<nlohmann::json> content) {
    std::lock_guard lock(mutex_);
    if (content) {
        files_[{productCode, channelCode}] = content->dump();
    } else {
        files_.erase({productCode, channelCode});
    }
}

Reply AggregatorFileServer::serve(const RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    // Capture 0 is the product code and capture 1 the channel code; for the rules pattern,
    // "/base/P1/42.html" gives ("P1", "42").
    auto it = files_.find({request.captures.at(0), request.captures.at(1)});
    if (it == files_.end()) return AggregatorWire::errorPage(404);
    // A static ".html" file whose text is JSON.
    return Reply::html(it->second);
}

AggregatorRulesServer::AggregatorRulesServer(StandInServer::Scheme scheme)
    : AggregatorFileServer(R"(.*/([^/]+)/([^/]+)\.html)", scheme) {}

// The channel group excludes '-', so in "/a-b-42.html" the product code is "a-b" and the channel
// code is "42".
AggregatorServerListServer::AggregatorServerListServer(StandInServer::Scheme scheme)
    : AggregatorFileServer(R"(.*/([^/]+)-([^/-]+)\.html)", scheme) {}

}  // namespace testkit
