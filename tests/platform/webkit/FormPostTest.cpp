// POST page loads send the body exactly as given, whatever it holds, and show the answer as the page;
// a load whose answer stalls, before or after its first bytes, ends with a time-out naming its address.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/network/URLError.h"
#include "platform/runloop/RunLoop.h"
#include "platform/webkit/UIWebView.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"

namespace pagepost {

class Recorder : public ui::WebViewDelegate {
public:
    int asked = 0;
    int started = 0;
    int finished = 0;
    std::optional<ns::Error> failure;
    bool webView_shouldStartLoadWithRequest_navigationType(ui::WebView&, const ns::URLRequest&,
                                                           ui::WebViewNavigationType) override {
        ++asked;
        return true;
    }
    void webViewDidStartLoad(ui::WebView&) override { ++started; }
    void webViewDidFinishLoad(ui::WebView&) override { ++finished; }
    void webView_didFailLoadWithError(ui::WebView&, const ns::Error& error) override { failure = error; }
};

ns::URLRequest post(const std::string& url, const std::string& body, const std::string& type = {}) {
    ns::URLRequest request(ns::URL::URLWithString(url));
    request.setHTTPMethod("POST");
    if (!body.empty()) request.setHTTPBody(ns::Data(body.begin(), body.end()));
    if (!type.empty()) request.setValue(type, "Content-Type");
    return request;
}

std::string everyByte(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256) & 0xff);
    return bytes;
}

TEST(PagePost, TheServerGetsExactlyTheBodyGivenAndItsAnswerIsThePage) {
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        return testkit::ByteReply::page("<title>got " + std::to_string(r.body.size()) + "</title>");
    });
    const struct {
        const char* name;
        std::string body;
        std::string type;
    } cases[] = {
        {"reserved names", "submit=1&action=a&method=get&target=_blank&elements=e", ""},
        {"escaped NUL", "a=%00&b=1", ""},
        {"NUL", std::string("a=\0b", 4), "application/octet-stream"},
        {"escaped line ends", "lf=%0A&cr=%0D&crlf=%0D%0A", "application/x-www-form-urlencoded"},
        {"line ends", "lf=\n&cr=\r&crlf=\r\n", "text/plain"},
        {"plus signs", "p=a+b&q=%2B&r=+", ""},
        {"not ASCII", "t=付款&u=%E4%BB%98", "application/x-www-form-urlencoded; charset=utf-8"},
        {"not UTF-8", "v=\xff\xfe%FF", ""},
        {"not a form", "=nameless&%zz", ""},
        {"JSON", R"({"a":[1,2]})", "application/json"},
        {"empty", "", ""},
        {"1 MB", everyByte(1 << 20), "application/octet-stream"},
    };
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    std::size_t served = 0;
    for (const auto& c : cases) {
        auto recorder = std::make_shared<Recorder>();
        web->delegate = recorder;
        web->loadRequest(post(server.url("/pay?n=1"), c.body, c.type));
        ASSERT_TRUE(testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; },
                                       testkit::kSlowWait))
            << c.name;
        ASSERT_FALSE(recorder->failure) << c.name << ": " << recorder->failure->localizedDescription();
        EXPECT_EQ(recorder->asked, 1) << c.name;
        EXPECT_EQ(recorder->started, 1) << c.name;
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), ++served) << c.name;
        const testkit::ReceivedRequest& sent = requests.back();
        EXPECT_FALSE(sent.malformed) << c.name;
        EXPECT_EQ(sent.method, "POST") << c.name;
        EXPECT_EQ(sent.target, "/pay?n=1") << c.name;
        EXPECT_TRUE(sent.body == c.body) << c.name << ": " << sent.body.size() << " bytes arrived";
        EXPECT_EQ(sent.headers.value("Content-Type"),
                  c.type.empty() ? "application/x-www-form-urlencoded" : c.type)
            << c.name;
        EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"),
                  "got " + std::to_string(c.body.size()))
            << c.name;
        EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/pay?n=1")) << c.name;
    }
    EXPECT_FALSE(web->canGoBack()) << "each answer is one page, with no document before it";
}

TEST(PagePost, ARedirectedPostIsDecidedAndLeadsToAGet) {
    testkit::ByteServer server([](const testkit::ReceivedRequest& r) {
        if (r.target == "/pay")
            return testkit::ByteReply{
                "HTTP/1.1 303 See Other\r\nLocation: /done?x=1\r\nContent-Length: 0\r\n"
                "Set-Cookie: order=42; Path=/\r\nConnection: close\r\n\r\n",
                std::nullopt};
        return testkit::ByteReply::page("<title>" + r.headers.value("Cookie").value_or("no cookie") +
                                        "</title>");
    });
    auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
    auto recorder = std::make_shared<Recorder>();
    web->delegate = recorder;
    web->loadRequest(post(server.url("/pay"), "a=1"));
    ASSERT_TRUE(
        testkit::spinUntil([&] { return recorder->finished == 1 || recorder->failure; }, testkit::kSlowWait));
    ASSERT_FALSE(recorder->failure) << recorder->failure->localizedDescription();
    EXPECT_EQ(recorder->asked, 2) << "the POST and its redirect";
    EXPECT_EQ(recorder->started, 1);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].target, "/done?x=1");
    EXPECT_EQ(requests[1].body, "");
    EXPECT_EQ(web->stringByEvaluatingJavaScriptFromString("document.title"), "order=42")
        << "the POST's cookie is the engine's";
    EXPECT_EQ(web->request()->URL()->absoluteString(), server.url("/done?x=1"));
}

TEST(PagePost, ALoadThatStallsEndsWithATimeOutNamingItsAddress) {
    testkit::ByteServer server([](const testkit::ReceivedRequest&) {
        return testkit::ByteReply::stalling(4096, 64);  // the head and a first piece, then nothing
    });
    ns::URLRequest get(ns::URL::URLWithString(server.url("/page")));
    ns::URLRequest posted = post(server.url("/posted"), "a=1");
    const struct {
        const char* name;
        ns::URLRequest request;
    } cases[] = {{"GET", get}, {"POST", posted}};
    for (auto c : cases) {
        c.request.setTimeoutInterval(1);
        auto web = std::make_shared<ui::WebView>(ui::Rect{0, 0, 375, 600});
        auto recorder = std::make_shared<Recorder>();
        web->delegate = recorder;
        web->loadRequest(c.request);
        ASSERT_TRUE(testkit::spinUntil([&] { return recorder->failure.has_value(); }, testkit::kSlowWait))
            << c.name;
        EXPECT_EQ(recorder->failure->domain, ns::URLErrorDomain) << c.name;
        EXPECT_EQ(recorder->failure->code, ns::URLErrorTimedOut) << c.name;
        EXPECT_EQ(recorder->failure->userInfo[ns::URLErrorFailingURLStringErrorKey],
                  ns::Value(c.request.URL()->absoluteString()))
            << c.name;
        EXPECT_EQ(recorder->finished, 0) << c.name;
        ns::RunLoop::runUntilIdle();
        EXPECT_FALSE(web->isLoading()) << c.name;
    }
    server.stop();
}

}  // namespace pagepost
