// forwardertest::ForwarderClient: a client of the page forwarder on loopback, as the engine is one,
// for the forwarder's suites.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/webkit/PageForwarder.h"
#include "testkit/MainLoop.h"

namespace forwardertest {

// A client of the forwarder on loopback, which reads until the forwarder closes or time runs out.
class ForwarderClient {
public:
    explicit ForwarderClient(const wk::detail::PageForwarder& forwarder = wk::detail::PageForwarder::shared())
        : ForwarderClient(forwarder.proxyURI()) {}
    // One that comes in at a proxy address ("http://127.0.0.1:<port>"), such as a page's route.
    explicit ForwarderClient(const std::string& proxy) {
        const int port = std::stoi(proxy.substr(proxy.rfind(':') + 1));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~ForwarderClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    // Whether something (an answer, its end) waits to be read.
    bool readable() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0;
    }
    // False when the forwarder closed, or took nothing more for a while.
    bool send(const std::string& bytes) {
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, static_cast<int>(testkit::kWait * 1000)) <= 0) return false;
            const ssize_t n =
                ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n < 0 && errno == EAGAIN) continue;
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // What arrived before the forwarder closed; none when it was still open at the deadline.
    std::optional<std::string> readUntilClosed(double seconds = testkit::kWait) {
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return got;  // closed (or reset with our bytes unread)
            got.append(buffer, static_cast<std::size_t>(n));
        }
    }

    // What arrived until `count` bytes did, or the forwarder closed, or time ran out.
    std::string read(std::size_t count) {
        std::string got;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(testkit::kWait);
        char buffer[65536];
        while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - got.size()), 0);
            if (n <= 0) break;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

}  // namespace forwardertest
