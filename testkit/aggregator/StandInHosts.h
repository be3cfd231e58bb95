// testkit::StandInHosts: the hosts one stand-in service answers on (one server each, same routes),
// with the switches that act on a single host: taking it down so that connections are refused while
// its names still lead to it, and answering every request with an HTML error page.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "testkit/StandInServer.h"

namespace testkit {

class StandInHosts {
public:
    // Installs the service's routes on a new host; `route` wraps each handler with the host's switches.
    using Installer = std::function<void(std::size_t host)>;

    explicit StandInHosts(Installer install) : install_(std::move(install)) {}
    // Stops every host before the service's state goes away.
    ~StandInHosts();
    StandInHosts(const StandInHosts&) = delete;
    StandInHosts& operator=(const StandInHosts&) = delete;

    // Starts a host and answers its index.
    std::size_t add(StandInServer::Options options);
    std::size_t size() const;
    StandInServer& operator[](std::size_t host) const;

    void route(std::size_t host, std::string method, std::string pathPattern, Handler handler);

    // Puts the host behind host:port through the host map; answers the base URL under that name.
    std::string publish(std::size_t host, std::string hostName, int port);

    // Stops the host; the names it was published under keep leading to its closed port, so a client
    // gets "connection refused" rather than an unknown host.
    void takeDown(std::size_t host);

    // Every request to the host is answered with an HTML page and this status (the host's own
    // answer is not made); nullopt answers normally again.
    void setErrorPage(std::size_t host, std::optional<int> status);

private:
    struct Host {
        std::unique_ptr<StandInServer> server;
        std::vector<std::pair<std::string, int>> names;
        std::optional<int> errorPage;
        bool down = false;
    };
    Host& at(std::size_t host) const;

    Installer install_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<Host>> hosts_;
};

}  // namespace testkit
