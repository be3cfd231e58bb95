/*
 * Finds which user owns the process at the other end of a local TCP connection. It asks the
 * kernel's socket-diagnostics netlink interface for the socket whose addresses mirror the
 * connection's, then reads its uid. peerOwner returns either a uid, an empty result when the
 * connection or its peer is gone, or no uid with a reason when the lookup itself failed.
 * peerIsThisUsers says yes only when the uid matches this process's user. It logs each connection
 * from another user, and each distinct reason for failure once per process.
 */
#include "platform/webkit/PeerOwner.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <set>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"

namespace wk::detail {

namespace {

// The request for the one TCP socket whose own address is `peer` and whose peer is `own`.
struct DiagRequest {
    // The header and the request go together as one datagram, and nlmsg_len covers both.
    nlmsghdr header;
    inet_diag_req_v2 socket;
};

// Copies an address's host and port into a socket id's fields (both in network order).
void placeAddress(const sockaddr_storage& address, __be32* host, __be16& port) {
    // Any family other than AF_INET is read as IPv6; peerOwner has already limited families to
    // these two.
    if (address.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
        std::memcpy(host, &v4.sin_addr, sizeof v4.sin_addr);
        port = v4.sin_port;
    } else {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
        std::memcpy(host, &v6.sin6_addr, sizeof v6.sin6_addr);
        port = v6.sin6_port;
    }
}

std::string failedBecause(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

// Closes the descriptor when the lookup ends.
struct NetlinkSocket {
    int fd;
    ~NetlinkSocket() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

PeerOwner peerOwner(int connection) {
    sockaddr_storage own{}, peer{};
    socklen_t ownLength = sizeof own, peerLength = sizeof peer;
    // Both ends must have the same family, IPv4 or IPv6, because the request describes a single
    // family.
    if (::getsockname(connection, reinterpret_cast<sockaddr*>(&own), &ownLength) != 0 ||
        ::getpeername(connection, reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0 ||
        (peer.ss_family != AF_INET && peer.ss_family != AF_INET6) || own.ss_family != peer.ss_family)
        return {};  // not connected (any more)

    // Zero-initialized, so the fields not set below, such as the interface and the extension
    // flags, stay 0.
    DiagRequest request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq = 1;
    request.socket.sdiag_family = static_cast<__u8>(peer.ss_family);
    request.socket.sdiag_protocol = IPPROTO_TCP;
    // All bits set: the socket is matched in any TCP state.
    request.socket.idiag_states = ~0u;
    // The other end's source is this connection's peer and its destination is our own address.
    // Swapping them selects the peer's socket, whose owner is the one wanted.
    placeAddress(peer, request.socket.id.idiag_src, request.socket.id.idiag_sport);
    placeAddress(own, request.socket.id.idiag_dst, request.socket.id.idiag_dport);
    // No cookie is known, so the kernel matches by addresses alone.
    request.socket.id.idiag_cookie[0] = request.socket.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    // The descriptor is closed by NetlinkSocket on every return below.
    const NetlinkSocket diag{::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG)};
    if (diag.fd < 0) return {std::nullopt, failedBecause("no socket-diagnostics socket", errno)};
    // The kernel answers within the send; the wait only bounds a kernel that would not.
    const timeval most{1, 0};
    ::setsockopt(diag.fd, SOL_SOCKET, SO_RCVTIMEO, &most, sizeof most);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(diag.fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) <
        0)
        return {std::nullopt, failedBecause("the socket-diagnostics request was refused", errno)};
    // Aligned for nlmsghdr so that casting each message in the buffer to it is valid.
    alignas(nlmsghdr) char answer[8192];
    ssize_t got;
    // Only EINTR is retried. When the one-second timeout runs out, recv fails and the lookup
    // reports it.
    do {
        got = ::recv(diag.fd, answer, sizeof answer, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return {std::nullopt, failedBecause("no socket-diagnostics answer", errno)};
    const auto length = static_cast<std::size_t>(got);
    // Walks the messages in the datagram and stops at a length that is too short or runs past the
    // bytes received.
    for (std::size_t at = 0; at + sizeof(nlmsghdr) <= length;) {
        auto* message = reinterpret_cast<nlmsghdr*>(answer + at);
        if (message->nlmsg_len < sizeof(nlmsghdr) || message->nlmsg_len > length - at) break;
        at += NLMSG_ALIGN(message->nlmsg_len);
        if (message->nlmsg_type == NLMSG_ERROR) {
            if (message->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                return {std::nullopt, "a socket-diagnostics error too short to read"};
            // Netlink carries a negative errno in its error message, so the sign is flipped.
            const int error = -static_cast<const nlmsgerr*>(NLMSG_DATA(message))->error;
            // ENOENT means there is no such socket: the peer closed, so the result is empty with
            // no reason.
            if (error == ENOENT) return {};  // the peer has gone
            return {std::nullopt, failedBecause("the socket-diagnostics lookup failed", error)};
        }
        // The first diagnostics message long enough to hold an inet_diag_msg supplies the uid.
        if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY &&
            message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg)))
            return {static_cast<const inet_diag_msg*>(NLMSG_DATA(message))->idiag_uid, {}};
    }
    return {std::nullopt, "a socket-diagnostics answer without the socket"};
}

bool peerIsThisUsers(int connection) {
    const PeerOwner owner = peerOwner(connection);
    if (owner.uid) {
        if (*owner.uid == ::getuid()) return true;
        ns::Log("wk: the page forwarder closed a connection that another user's process (" +
                std::to_string(*owner.uid) + ") made");
        return false;
    }
    // An empty reason means the connection or its peer is gone: it is refused without a log.
    if (owner.unknownWhy.empty()) return false;
    // A cause stays while the process lives (a sandbox that refuses netlink): named once, not for
    // each connection it refuses.
    static kx::NoDestructor<ns::Lock> lock;
    static kx::NoDestructor<std::set<std::string>> named;
    ns::Locker locker(*lock);
    if (named->insert(owner.unknownWhy).second)
        ns::Log("wk: the page forwarder cannot learn who made its connections and serves none of them (" +
                owner.unknownWhy + ")");
    return false;
}

}  // namespace wk::detail
