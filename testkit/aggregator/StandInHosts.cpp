/*
 * Keeps one StandInServer per host in a mutex-guarded vector of heap-held Host records, so
 * references returned by at stay valid while the vector grows. Each handler registered through
 * route is wrapped to read the host's errorPage switch on every request. takeDown stops a server
 * and maps its published names to its now-closed local port. The destructor stops every server,
 * then unmaps the names that takeDown mapped.
 */
#include "testkit/aggregator/StandInHosts.h"

#include <stdexcept>

#include "platform/network/URLHostMap.h"
#include "testkit/aggregator/AggregatorWire.h"

namespace testkit {

StandInHosts::~StandInHosts() {
    // Stopped outside the lock: a request in flight may still read the host's switches.
    std::vector<Host*> hosts;
    {
        std::lock_guard lock(mutex_);
        for (auto& host : hosts_) hosts.push_back(host.get());
    }
    for (Host* host : hosts) host->server->stop();
    std::lock_guard lock(mutex_);
    for (Host* host : hosts)
        if (host->down)
            for (const auto& [name, port] : host->names) ns::URLHostMap::shared().unmap(name, port);
}

std::size_t StandInHosts::add(StandInServer::Options options) {
    std::size_t index;
    {
        auto host = std::make_unique<Host>();
        host->server = std::make_unique<StandInServer>(std::move(options));
        std::lock_guard lock(mutex_);
        index = hosts_.size();
        hosts_.push_back(std::move(host));
    }
    // The installer runs with the lock released, because its calls to route take the lock again
    // through at.
    install_(index);
    // Last: any other path gets the not-found page a web server would send.
    route(index, "*", ".*", [](const RecordedRequest&) { return AggregatorWire::errorPage(404); });
    return index;
}

std::size_t StandInHosts::size() const {
    std::lock_guard lock(mutex_);
    return hosts_.size();
}

StandInHosts::Host& StandInHosts::at(std::size_t host) const {
    std::lock_guard lock(mutex_);
    if (host >= hosts_.size()) throw std::out_of_range("StandInHosts: no host " + std::to_string(host));
    return *hosts_[host];
}

StandInServer& StandInHosts::operator[](std::size_t host) const {
    return *at(host).server;
}

void StandInHosts::route(std::size_t host, std::string method, std::string pathPattern, Handler handler) {
    Host& h = at(host);
    h.server->route(std::move(method), std::move(pathPattern),
                    [this, &h, handler = std::move(handler)](const RecordedRequest& request) {
                        // The switch is copied under the lock and the handler runs after it is
                        // released, so a slow handler does not hold up setErrorPage or other
                        // hosts.
                        std::optional<int> status;
                        {
                            std::lock_guard lock(mutex_);
                            status = h.errorPage;
                        }
                        return status ? AggregatorWire::errorPage(*status) : handler(request);
                    });
}

std::string StandInHosts::publish(std::size_t host, std::string hostName, int port) {
    Host& h = at(host);
    std::string base = h.server->publish(hostName, port);
    std::lock_guard lock(mutex_);
    h.names.emplace_back(std::move(hostName), port);
    return base;
}

void StandInHosts::takeDown(std::size_t host) {
    Host& h = at(host);
    h.server->stop();  // unmaps the names
    std::lock_guard lock(mutex_);
    // down marks the hosts whose names this class mapped itself, so the destructor unmaps exactly
    // those.
    h.down = true;
    for (const auto& [name, port] : h.names)
        ns::URLHostMap::shared().map(name, port, {"127.0.0.1", h.server->port()});
}

void StandInHosts::setErrorPage(std::size_t host, std::optional<int> status) {
    Host& h = at(host);
    std::lock_guard lock(mutex_);
    h.errorPage = status;
}

}  // namespace testkit
