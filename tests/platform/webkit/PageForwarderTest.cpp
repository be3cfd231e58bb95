// How the page forwarder reads the engine's proxy requests: where each goes, and the plain request
// it sends on.
#include "platform/webkit/PageForwarder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(PageForwarder, ReadsTunnelsAndTheirAuthorities) {
    struct Case {
        const char* line;
        bool accepted;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"CONNECT h5.kxgame.example:443 HTTP/1.1", true, "h5.kxgame.example", 443},
        {"CONNECT h5.kxgame.example HTTP/1.1", true, "h5.kxgame.example", 443},
        {"CONNECT [::1]:8443 HTTP/1.1", true, "::1", 8443},
        {"CONNECT a.example:1 HTTP/1.1", true, "a.example", 1},
        {"CONNECT a.example:65535 HTTP/1.1", true, "a.example", 65535},
        {"CONNECT a.example:0 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:65536 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:44x HTTP/1.1", false, "", 0},
        {"CONNECT :443 HTTP/1.1", false, "", 0},
        {"CONNECT [::1 HTTP/1.1", false, "", 0},
        {"CONNECT a.example:443", false, "", 0},
        {"CONNECT a.example:443 HTTP/1.1 extra", false, "", 0},
        {"GET /relative HTTP/1.1", false, "", 0},
        {"GET ftp://a.example/ HTTP/1.1", false, "", 0},
    };
    for (const Case& c : cases) {
        auto request = wk::detail::readForwardedRequest(std::string(c.line) + "\r\n\r\n");
        ASSERT_EQ(request.has_value(), c.accepted) << c.line;
        if (!request) continue;
        EXPECT_TRUE(request->tunnel) << c.line;
        EXPECT_EQ(request->host, c.host) << c.line;
        EXPECT_EQ(request->port, c.port) << c.line;
        EXPECT_EQ(request->head, "") << c.line;
    }
}

TEST(PageForwarder, SendsPlainRequestsInOriginFormOnePerConnection) {
    auto request = wk::detail::readForwardedRequest(
        "POST http://rules.rarar.example:8080/api/v1?x=1 HTTP/1.1\r\n"
        "Host: rules.rarar.example:8080\r\n"
        "Proxy-Connection: keep-alive\r\n"
        "Connection: keep-alive\r\n"
        "Proxy-Authorization: Basic eDp5\r\n"
        "Content-Length: 2\r\n"
        "\r\n");
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->tunnel);
    EXPECT_EQ(request->host, "rules.rarar.example");
    EXPECT_EQ(request->port, 8080);
    EXPECT_EQ(request->head,
              "POST /api/v1?x=1 HTTP/1.1\r\nHost: rules.rarar.example:8080\r\nContent-Length: 2\r\n"
              "Connection: close\r\n\r\n");

    auto bare = wk::detail::readForwardedRequest("GET http://list.rarar.example HTTP/1.0\r\n\r\n");
    ASSERT_TRUE(bare);
    EXPECT_EQ(bare->port, 80);
    EXPECT_EQ(bare->head, "GET / HTTP/1.0\r\nConnection: close\r\n\r\n");
}

}  // namespace
