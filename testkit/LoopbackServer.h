// testkit::LoopbackServer: what the raw-socket stand-in servers share: a listener on 127.0.0.1 at an
// ephemeral port, a thread that accepts, a thread for each connection, and a stop that ends them all.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testkit {

class LoopbackServer {
public:
    // `serve` runs on a thread of its own for each connection; the descriptor is closed after it.
    // Throws when it cannot listen (`name` says whose server in the message).
    LoopbackServer(const std::string& name, std::function<void(int fd)> serve);
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    int port() const { return port_; }
    // Connections accepted so far.
    std::size_t connectionCount() const;
    // Waits until the server stops or `seconds` pass (for ever when negative); true once it stopped.
    bool waitForStop(double seconds) const;
    // Shuts every open connection (a blocked read or write ends), stops accepting and joins the threads.
    void stop();

private:
    void acceptLoop();

    std::function<void(int fd)> serve_;
    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    mutable std::condition_variable stopped_;
    bool stopping_ = false;
    std::vector<int> open_;  // connections being served
    std::vector<std::thread> workers_;
    std::size_t accepted_ = 0;
};

}  // namespace testkit
