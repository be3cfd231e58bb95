#include "testkit/LoopbackServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testkit {

LoopbackServer::LoopbackServer(const std::string& name, std::function<void(int fd)> serve)
    : serve_(std::move(serve)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Bound to port 0, so getsockname is what reveals the port chosen.
    socklen_t size = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (listener_ >= 0) ::close(listener_);
        throw std::runtime_error(name + ": cannot listen on loopback");
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackServer::~LoopbackServer() {
    stop();
}

std::size_t LoopbackServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return accepted_;
}

bool LoopbackServer::waitForStop(double seconds) const {
    std::unique_lock lock(mutex_);
    if (seconds < 0) {
        stopped_.wait(lock, [this] { return stopping_; });
        return true;
    }
    return stopped_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void LoopbackServer::stop() {
    std::vector<std::thread> workers;
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        stopping_ = true;
        // Shutdown rather than close: the worker still owns the descriptor and closes it after
        // `serve_` returns.
        for (int fd : open_) ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    ::shutdown(listener_, SHUT_RDWR);  // wakes the accepting thread
    acceptor_.join();
    {
        std::lock_guard lock(mutex_);
        // Taken only after the acceptor is joined, so no worker can be added later; joined outside
        // the lock, since each worker takes `mutex_` as it ends.
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) worker.join();
    ::close(listener_);
}

void LoopbackServer::acceptLoop() {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        std::lock_guard lock(mutex_);
        // Once stopping, a connection accepted late is closed unserved.
        if (stopping_) {
            if (fd >= 0) ::close(fd);
            return;
        }
        // A failed accept while running is retried.
        if (fd < 0) continue;
        ++accepted_;
        open_.push_back(fd);
        workers_.emplace_back([this, fd] {
            serve_(fd);
            std::lock_guard lock(mutex_);
            // Erased under the lock, so `stop` only shuts down descriptors still being served.
            std::erase(open_, fd);
            ::close(fd);
        });
    }
}

}  // namespace testkit
