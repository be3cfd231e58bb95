// Who holds the other end of a loopback TCP connection: the kernel's socket-diagnostics interface
// (netlink) names the owner of the one socket whose address pair is the connection's, turned round,
// in one round trip whatever the number of sockets open on the machine.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace wk::detail {

struct PeerOwner {
    std::optional<uid_t> uid;  // none: the peer's socket is gone, or its owner cannot be learnt
    std::string unknownWhy;    // why its owner cannot be learnt at all (the interface refused); else empty
};

// The owner of the peer of `connection`, a connected TCP socket (IPv4, or IPv6 with IPv4-mapped
// addresses alike).
PeerOwner peerOwner(int connection);

// Whether the peer of `connection` belongs to this process's user. When its owner cannot be learnt,
// the log says why (once for each reason, not for each connection) and the answer is no.
bool peerIsThisUsers(int connection);

}  // namespace wk::detail
