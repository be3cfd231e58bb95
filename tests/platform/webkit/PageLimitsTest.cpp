// The limits of a page load: the page forwarder's bound on what a server sends for one request, the
// whole load's deadline beside its idle limit, and a stop with its reason; each failure names the
// load's address and what ended it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "platform/network/URLError.h"
#include "platform/webkit/PageForwarder.h"
#include "platform/webkit/PageLimits.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

namespace pagelimits {

using wk::detail::kMaxForwardedAnswerBytes;
using wk::detail::PageForwarder;

// A raw connection to the forwarder, which reads until the forwarder closes or time runs out.
class Client {
public:
    Client() {
        const std::string& proxy = PageForwarder::shared().proxyURI();
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(proxy.substr(proxy.rfind(':') + 1))));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        connected_ = fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool connected() const { return connected_; }
    bool send(const std::string& bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads until `count` bytes arrived or the forwarder closed; the bytes read, none at the deadline.
    std::optional<std::size_t> read(std::size_t count) {
        std::size_t got = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        static char buffer[1 << 16];
        while (got < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        return got;
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

std::string answerOf(std::size_t length) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: ";
    // The head's own length depends on the digits of the body's.
    for (std::size_t body = length - head.size() - 4;; --body) {
        std::string answer = head + std::to_string(body) + "\r\n\r\n";
        if (answer.size() + body == length) return answer + std::string(body, 'x');
    }
}

TEST(PageForwarder, AnAnswerPastItsBoundIsCutAndTheCutKeptForItsServer) {
    constexpr std::size_t bound = static_cast<std::size_t>(kMaxForwardedAnswerBytes);
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        testkit::ByteReply reply;
        reply.bytes = answerOf(bound + (r.target == "/over" ? 1 : 0));
        return reply;
    });
    const std::string authority = server.url("").substr(std::string("http://").size());
    const int port = std::stoi(authority.substr(authority.rfind(':') + 1));
    for (const char* path : {"/at", "/over"}) {
        const bool over = std::string(path) == "/over";
        const std::uint64_t mark = PageForwarder::shared().cutMark();
        Client client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("GET " + server.url(path) + " HTTP/1.1\r\nHost: " + authority + "\r\n\r\n"));
        const std::optional<std::size_t> got = client.read(bound + 1);
        ASSERT_TRUE(got) << path;
        // Cut before the byte past the bound.
        EXPECT_EQ(over ? *got <= bound : *got == bound, true) << path << ": " << *got;
        EXPECT_EQ(PageForwarder::shared().answerCutSince(mark, "127.0.0.1", port), over) << path;
        EXPECT_FALSE(PageForwarder::shared().answerCutSince(mark, "127.0.0.1", port + 1)) << path;
    }
    server.stop();
}

TEST(PageForwarder, TheBoundCountsEachAnswerOnAConnectionAfresh) {
    // A server that answers each thing the client says with most of the bound: two answers on one
    // tunnel pass the bound together, each within it.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    constexpr std::size_t answer = static_cast<std::size_t>(kMaxForwardedAnswerBytes) * 3 / 4;
    std::thread serving([listener] {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd < 0) return;
        const std::string bytes(answer, 'y');
        char asked[16];
        for (int i = 0; i < 2 && ::recv(fd, asked, sizeof asked, 0) > 0; ++i)
            if (::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
                break;
        ::shutdown(fd, SHUT_WR);
        while (::recv(fd, asked, sizeof asked, 0) > 0) {
        }
        ::close(fd);
    });
    const int port = ntohs(address.sin_port);
    const std::uint64_t mark = PageForwarder::shared().cutMark();
    {
        Client client;
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send("CONNECT 127.0.0.1:" + std::to_string(port) + " HTTP/1.1\r\n\r\n"));
        const std::string established = "HTTP/1.1 200 Connection Established\r\n\r\n";
        ASSERT_EQ(client.read(established.size()), established.size());
        for (const char* ask : {"a", "b"}) {
            ASSERT_TRUE(client.send(ask));
            EXPECT_EQ(client.read(answer), answer) << ask;
        }
    }
    serving.join();
    ::close(listener);
    EXPECT_FALSE(PageForwarder::shared().answerCutSince(mark, "127.0.0.1", port));
}

// What a web view's delegate heard at the end of its load.
struct Ends : wk::NavigationDelegate, ui::WebViewDelegate {
    std::optional<ns::Error> failure;
    bool finished = false;
    void webView_didFailProvisionalNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                                        const ns::Error& error) override {
        failure = error;
    }
    void webView_didFailNavigation_withError(wk::WebView&, const std::shared_ptr<wk::Navigation>&,
                                             const ns::Error& error) override {
        failure = error;
    }
    void webView_didFinishNavigation(wk::WebView&, const std::shared_ptr<wk::Navigation>&) override {
        finished = true;
    }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) override { failure = error; }
    void webViewDidFinishLoad(ui::WebView&) override { finished = true; }
    bool ended() const { return failure || finished; }
};

void expectFailure(const Ends& ends, long code, const std::string& url, const std::string& reason) {
    ASSERT_TRUE(ends.failure) << "the load " << (ends.finished ? "finished" : "never ended");
    EXPECT_EQ(ends.failure->domain, ns::URLErrorDomain);
    EXPECT_EQ(ends.failure->code, code);
    EXPECT_EQ(ends.failure->userInfo[ns::URLErrorFailingURLStringErrorKey], ns::Value(url));
    EXPECT_EQ(ends.failure->localizedFailureReason(), reason);
}

class PageLimits : public ::testing::Test {
protected:
    void SetUp() override {
        server_.get("/page", [](const testkit::RecordedRequest&) {
            return testkit::Reply::html("<title>page</title><p>the page</p>");
        });
    }
    void TearDown() override { server_.stop(); }
    testkit::StandInServer server_;
    std::shared_ptr<Ends> ends_ = std::make_shared<Ends>();
};

TEST_F(PageLimits, APageThatNeverEndsFailsAtTheForwardersBound) {
    const std::string reason =
        "the answer passed its bound of " + std::to_string(kMaxForwardedAnswerBytes) + " bytes";
    const struct {
        const char* name;
        testkit::Faults faults;
    } cases[] = {
        {"endless chunked", testkit::Faults::endlessBody("/page")},
        {"a 200 MB page", testkit::Faults::padded(200u << 20, "/page")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.setFaults(c.faults);
        auto ends = std::make_shared<Ends>();
        auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
        web->navigationDelegate = ends;
        ns::URLRequest request(ns::URL::URLWithString(server_.url("/page")));
        request.setResourceTimeoutInterval(testkit::kSlowWait);  // the bound comes first
        web->loadRequest(request);
        ASSERT_TRUE(testkit::spinUntil([&] { return ends->ended(); }, testkit::kSlowWait + testkit::kWait));
        expectFailure(*ends, ns::URLErrorDataLengthExceedsMaximum, server_.url("/page"), reason);
        EXPECT_FALSE(web->isLoading());
        // Asked as it is: compressed, an endless page of blanks would pass the bound only after GBs.
        EXPECT_EQ(server_.lastRequest()->header("Accept-Encoding"), "identity");
    }
}

TEST_F(PageLimits, APageThatKeepsSendingFailsAtItsDeadlineAndOneWithinItLoads) {
    // One byte every 50 ms: never idle for the idle limit, never done.
    server_.setFaults(testkit::Faults::dribbled(0.05, "/page"));
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 320, 480});
    web->delegate = ends_;
    ns::URLRequest request(ns::URL::URLWithString(server_.url("/page")));
    request.setTimeoutInterval(60);
    request.setResourceTimeoutInterval(2);
    web->loadRequest(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return ends_->ended(); }, testkit::kSlowWait));
    expectFailure(*ends_, ns::URLErrorTimedOut, server_.url("/page"),
                  "the page did not finish loading within its deadline of 2 s");
    EXPECT_FALSE(web->isLoading());

    server_.clearFaults();
    auto again = std::make_shared<Ends>();
    web->delegate = again;
    request.setResourceTimeoutInterval(testkit::kWait);
    web->loadRequest(request);
    ASSERT_TRUE(testkit::spinUntil([&] { return again->ended(); }, testkit::kSlowWait));
    EXPECT_TRUE(again->finished) << again->failure->localizedFailureReason();
}

TEST_F(PageLimits, AStoppedLoadFailsNamingItsAddressAndWhy) {
    server_.setFaults(testkit::Faults::holding("/page"));
    const std::string url = server_.url("/page");
    const std::string reason = "the load was stopped: its screen closed";
    {
        auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 320, 480});
        web->navigationDelegate = ends_;
        web->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
        web->stopLoading("its screen closed");
        expectFailure(*ends_, ns::URLErrorCancelled, url, reason);
    }
    {
        auto started = std::make_shared<bool>(false);
        struct Starts : Ends {
            std::shared_ptr<bool> started;
            void webViewDidStartLoad(ui::WebView&) override { *started = true; }
        };
        auto ends = std::make_shared<Starts>();
        ends->started = started;
        auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 320, 480});
        web->delegate = ends;
        web->stopLoading("its screen closed");
        EXPECT_FALSE(ends->failure) << "no load, nothing to fail";
        web->loadRequest(ns::URLRequest(ns::URL::URLWithString(url)));
        ASSERT_TRUE(testkit::spinUntil([&] { return *started; }, testkit::kSlowWait));
        web->stopLoading("its screen closed");
        expectFailure(*ends, ns::URLErrorCancelled, url, reason);
        EXPECT_FALSE(web->isLoading());
    }
    server_.releaseHeld();
}

}  // namespace pagelimits
