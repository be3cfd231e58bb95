// wk::detail::connectToServer: a connection to a server the page forwarder reaches for the engine, where
// the host map (KX_HOSTS) sends its host, as the rest of the platform reaches it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

namespace wk::detail {

// Waits for `events` on a descriptor; false at the deadline or when whoever waits gives up first.
using SocketWait = std::function<bool(int fd, short events, std::chrono::steady_clock::time_point deadline)>;

// A non-blocking socket connected by the deadline to where the host map sends host:port (else to the
// host itself); -1 when none could be.
int connectToServer(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                    const SocketWait& wait);

}  // namespace wk::detail
