// wk::detail::connectToServer: a connection to a server the page forwarder reaches for the engine, where
// the host map (KX_HOSTS) sends its host, as the rest of the platform reaches it.
#pragma once

#include <netdb.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace wk::detail {

// Waits for `events` on a descriptor; false at the deadline or when whoever waits gives up first.
using SocketWait = std::function<bool(int fd, short events, std::chrono::steady_clock::time_point deadline)>;

using ServerAddresses = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

// Where host:port is reached: where the host map sends it, else the host itself, resolved; empty when
// it resolves to nothing.
ServerAddresses resolveServer(const std::string& host, int port);

// A non-blocking socket connected by the deadline to the first of `addresses` that takes it; -1 when
// none does.
int connectToAddresses(const addrinfo* addresses, std::chrono::steady_clock::time_point deadline,
                       const SocketWait& wait);

// Both of the above: a socket connected to where host:port is reached, or -1.
int connectToServer(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                    const SocketWait& wait);

}  // namespace wk::detail
