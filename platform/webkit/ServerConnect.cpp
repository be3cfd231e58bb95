/*
 * Finds where host:port is reached, using the host map first and getaddrinfo second. It then tries
 * each resolved address in order with a non-blocking connect, waiting through the caller's
 * SocketWait until one connects or the deadline passes.
 */
#include "platform/webkit/ServerConnect.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/network/URLHostMap.h"

namespace wk::detail {

ServerAddresses resolveServer(const std::string& host, int port) {
    std::string address = host;
    int target = port;
    // A mapped entry replaces the host, and it replaces the port only when its port is non-zero.
    if (auto mapped = ns::URLHostMap::shared().lookup(host, port)) {
        address = mapped->host;
        if (mapped->port) target = mapped->port;
    }
    // The family is left unspecified, so both IPv4 and IPv6 results come back.
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    // A failed lookup gives an empty pointer, which the deleter never sees.
    if (getaddrinfo(address.c_str(), std::to_string(target).c_str(), &hints, &found) != 0) found = nullptr;
    return ServerAddresses(found, freeaddrinfo);
}

int connectToAddresses(const addrinfo* addresses, std::chrono::steady_clock::time_point deadline,
                       const SocketWait& wait) {
    for (const addrinfo* a = addresses; a; a = a->ai_next) {
        // The socket is non-blocking so that connect returns at once and the wait can keep to the
        // deadline.
        const int fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        int error = 0;
        socklen_t length = sizeof error;
        // One deadline covers all the addresses, so a slow first address leaves less time for the
        // rest. A socket counts as connected only when SO_ERROR reads 0, because becoming writable
        // alone can also mean the connect failed.
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 ||
            (errno == EINPROGRESS && wait(fd, POLLOUT, deadline) &&
             ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0))
            return fd;
        ::close(fd);
    }
    return -1;
}

int connectToServer(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                    const SocketWait& wait) {
    // The temporary address list lives to the end of the full expression, so it stays valid
    // through every attempt.
    return connectToAddresses(resolveServer(host, port).get(), deadline, wait);
}

}  // namespace wk::detail
