// Who holds the other end of a loopback connection, asked of the kernel for the one socket: found for
// IPv4 and IPv6 alike, and where the kernel will not say (a sandbox without netlink), the page
// forwarder serves no connection and names why in its log once.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <netinet/in.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "ForwarderClient.h"
#include "platform/foundation/Log.h"
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PeerOwner.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"

namespace peerowner {

// Closes the descriptor at the end of the test.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// A listener of `family` on loopback (IPv6: `v6Host`), a client of `clientFamily` connected to it, and
// the connection the listener accepted.
struct Pair {
    Fd listener, client, accepted;
    Pair(int family, const char* v6Host, int clientFamily, const char* clientV6Host) {
        sockaddr_storage at{};
        socklen_t length = 0;
        if (family == AF_INET) {
            auto& v4 = reinterpret_cast<sockaddr_in&>(at);
            v4.sin_family = AF_INET;
            v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            length = sizeof v4;
        } else {
            auto& v6 = reinterpret_cast<sockaddr_in6&>(at);
            v6.sin6_family = AF_INET6;
            ::inet_pton(AF_INET6, v6Host, &v6.sin6_addr);
            length = sizeof v6;
        }
        listener.fd = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener.fd < 0 || ::bind(listener.fd, reinterpret_cast<sockaddr*>(&at), length) != 0 ||
            ::listen(listener.fd, 4) != 0 ||
            ::getsockname(listener.fd, reinterpret_cast<sockaddr*>(&at), &length))
            return;
        std::uint16_t port = family == AF_INET ? reinterpret_cast<sockaddr_in&>(at).sin_port
                                               : reinterpret_cast<sockaddr_in6&>(at).sin6_port;
        sockaddr_storage to{};
        socklen_t toLength = length;
        if (clientFamily == family) {
            to = at;
        } else {  // an IPv6 client to an IPv4 listener, by its IPv4-mapped address
            auto& v6 = reinterpret_cast<sockaddr_in6&>(to);
            v6.sin6_family = AF_INET6;
            v6.sin6_port = port;
            ::inet_pton(AF_INET6, clientV6Host, &v6.sin6_addr);
            toLength = sizeof v6;
        }
        client.fd = ::socket(clientFamily, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (client.fd < 0 || ::connect(client.fd, reinterpret_cast<sockaddr*>(&to), toLength) != 0) return;
        accepted.fd = ::accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC);
    }
};

TEST(PeerOwner, IsFoundForIPv4AndIPv6Connections) {
    const struct {
        const char* name;
        int family;
        const char* host;
        int clientFamily;
        const char* clientHost;
    } cases[] = {
        {"IPv4", AF_INET, nullptr, AF_INET, nullptr},
        {"an IPv6 client by an IPv4-mapped address", AF_INET, nullptr, AF_INET6, "::ffff:127.0.0.1"},
        {"IPv6", AF_INET6, "::1", AF_INET6, "::1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair pair(c.family, c.host, c.clientFamily, c.clientHost);
        ASSERT_GE(pair.accepted.fd, 0) << std::strerror(errno);
        const wk::detail::PeerOwner owner = wk::detail::peerOwner(pair.accepted.fd);
        EXPECT_EQ(owner.uid, ::getuid()) << owner.unknownWhy;
        EXPECT_EQ(owner.unknownWhy, "");
        EXPECT_TRUE(wk::detail::peerIsThisUsers(pair.accepted.fd));
    }
}

TEST(PeerOwner, IsNoneForASocketNotConnected) {
    Fd lone{::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)};
    const wk::detail::PeerOwner owner = wk::detail::peerOwner(lone.fd);
    EXPECT_FALSE(owner.uid);
    EXPECT_EQ(owner.unknownWhy, "");
}

// From now on, every thread of this process is refused netlink sockets, as in a sandbox.
bool refuseNetlink() {
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_socket, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[0])),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AF_NETLINK, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EACCES),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, SECCOMP_FILTER_FLAG_TSYNC, &program) == 0;
}

TEST(PeerOwner, WhereTheKernelWillNotSayTheForwarderServesNoneAndSaysWhyOnce) {
    KX_TEST_IN_OWN_PROCESS();  // the refusal lasts for the rest of the process
    ASSERT_TRUE(refuseNetlink()) << std::strerror(errno);
    testkit::ByteServer server(
        [](const testkit::ReceivedRequest&) { return testkit::ByteReply::page("served"); });
    ns::LogCapture log(true);
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    for (int i = 0; i < 3; ++i) {
        forwardertest::ForwarderClient client(forwarder);
        ASSERT_TRUE(client.connected());
        client.send("GET " + server.url("/") + " HTTP/1.1\r\nHost: x\r\n\r\n");
        EXPECT_EQ(client.readUntilClosed(), "");
    }
    EXPECT_EQ(server.connectionCount(), 0u);
    EXPECT_EQ(forwarder.openConnections(), 0);
    int named = 0;
    for (const std::string& line : log.lines())
        if (line.find("cannot learn who made its connections") != std::string::npos) {
            ++named;
            EXPECT_NE(line.find(std::strerror(EACCES)), std::string::npos) << line;
        }
    EXPECT_EQ(named, 1);
}

}  // namespace peerowner
