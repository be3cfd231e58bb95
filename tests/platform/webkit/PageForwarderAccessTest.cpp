// Who the page forwarder serves: the processes of this process's user (its engine's), by its own
// address and by a page's route; another user's connection is closed unread and reaches no server.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "platform/webkit/PageForwarder.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/Process.h"

namespace {

// What a helper process (of another user when `asUser` is set) reads back after sending `request`
// to the proxy address; false in `ended` when it was still reading at the deadline.
std::string askAs(const std::string& asUser, const std::string& proxy, const std::string& request,
                  bool& ended) {
    const std::string port = proxy.substr(proxy.rfind(':') + 1);
    const std::string script =
        "exec 3<>/dev/tcp/127.0.0.1/" + port + " && printf '%s' \"$REQUEST\" >&3 && cat <&3";
    std::vector<std::string> argv = {"/bin/bash", "-c", script};
    if (!asUser.empty())
        argv.insert(argv.begin(),
                    {"/usr/bin/setpriv", "--reuid=" + asUser, "--regid=" + asUser, "--clear-groups", "--"});
    testkit::Child child = testkit::Child::spawn(argv, {"REQUEST=" + request}, STDOUT_FILENO);
    EXPECT_TRUE(child.started());
    const std::string answer = child.readAll(testkit::deadlineIn(std::chrono::seconds(30)), &ended);
    int status = 0;
    EXPECT_TRUE(child.wait(testkit::deadlineIn(std::chrono::seconds(5)), &status));
    return answer;
}

TEST(PageForwarderAccess, AnotherUsersConnectionIsClosedUnreadAndReachesNoServer) {
    if (::getuid() != 0) GTEST_SKIP() << "switching to another user needs root";
    const std::string nobody = "65534";
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    std::unique_ptr<wk::detail::PageRoute> route = forwarder.openRoute(1 << 20);
    ASSERT_TRUE(route);
    for (const std::string& proxy : {forwarder.proxyURI(), route->proxyURI()}) {
        for (const bool tunnel : {false, true}) {
            SCOPED_TRACE(std::string(tunnel ? "a tunnel" : "a plain request") +
                         (proxy == forwarder.proxyURI() ? "" : " by a route"));
            testkit::ByteServer server(
                [](const testkit::ReceivedRequest&) { return testkit::ByteReply::page("served"); });
            const std::string authority = server.url("").substr(std::string("http://").size());
            const std::string get = " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n";
            const std::string request = tunnel ? "CONNECT " + authority + " HTTP/1.1\r\n\r\nGET /" + get
                                               : "GET " + server.url("/") + get;
            bool ended = false;
            EXPECT_EQ(askAs(nobody, proxy, request, ended), "");
            EXPECT_TRUE(ended) << "the forwarder kept another user's connection";
            // Once the forwarder is idle, the server has seen nothing.
            EXPECT_TRUE(
                testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
            EXPECT_EQ(server.connectionCount(), 0u);
            // The same from a process of this user is served.
            const std::string answer = askAs("", proxy, request, ended);
            EXPECT_TRUE(ended);
            EXPECT_NE(answer.find("served"), std::string::npos) << answer;
            EXPECT_EQ(server.connectionCount(), 1u);
            EXPECT_TRUE(
                testkit::spinUntil([&] { return forwarder.openConnections() == 0; }, testkit::kShortWait));
            server.stop();
        }
    }
}

}  // namespace
