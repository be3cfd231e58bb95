// The channel's two transports and the connection client, on the wire: what a request looks like,
// the form transport's methods, verified TLS, and a gzipped reply read whole however it is chunked.
#include "channel/net/CXRNetTool.h"
#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVNetLog.h"
#include "channel/net/QVRequestDeadline.h"
#include "platform/network/URLError.h"
#include "testkit/MainLoop.h"
#include "testkit/Restore.h"
#include "testkit/TestCA.h"
#include "tests/channel/ChannelServerFixture.h"

class ChannelTransport : public ChannelServerFixture {};

TEST_F(ChannelTransport, EncodedRequestsArePostedAsTextHtmlEvenWhenEmpty) {
    ns::Value reply;
    call([&](Outcome&) {
        // The path is relative: the server sees it under the coupon base path, with no query
        // string.
        NetWorkManager::sharedInstance()->PostCouponURL(
            "Service/getkefu", ns::Value(ns::Dictionary{}), [&](const ns::Value& r) { reply = r; }, nullptr);
    });
    auto raw = server.http().lastRequest();
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->method, "POST");
    EXPECT_EQ(raw->path, "/sdkapicoupon2/Service/getkefu");
    EXPECT_EQ(raw->target, "/sdkapicoupon2/Service/getkefu") << "no query string";
    EXPECT_EQ(raw->header("Content-Type"), "text/html");
    EXPECT_TRUE(raw->header("User-Agent"));
    EXPECT_TRUE(raw->header("Accept-Language"));
    // An empty dictionary still produces a non-empty body, yet the server decodes it back to no
    // parameters.
    EXPECT_FALSE(raw->body.empty());
    auto seen = server.lastRequest("Service/getkefu");
    EXPECT_TRUE(seen->decoded);
    EXPECT_TRUE(seen->params.empty()) << "the encoded form of {}";
    // The server reads the empty body, and refuses it for the keys it lacks.
    EXPECT_NE(seen->refusal.find("missing key \"z\""), std::string::npos) << seen->refusal;
    // The server's refusal still arrives as a reply with code "0". That reply goes to the success
    // closure, not the failure closure.
    EXPECT_EQ(reply["code"], ns::Value("0"));
}

TEST_F(ChannelTransport, FormRequestsPostFieldsGetQueriesAndOtherMethodsDoNothing) {
    auto& tool = *CXRSdpNetTool::sharedTool();
    std::string url = std::string(QVApi(QVApiBaseURL)) + "Sdkhome/yzm";
    // The username holds a space and an ampersand, so reading it back whole proves the form body
    // escapes both.
    ns::Dictionary fields{{"sj", "13800000001"}, {"type", "8"}, {"username", "u 1&x"}};

    ns::Value posted;
    call([&](Outcome&) {
        // Method 0 sends the fields as a url-encoded POST body.
        tool.requestWithURLString(
            url, ns::Value(fields), 0, [&](const ns::Value& r) { posted = r; }, nullptr);
    });
    auto raw = server.http().lastRequest();
    EXPECT_EQ(raw->method, "POST");
    EXPECT_NE(raw->header("Content-Type")->find("application/x-www-form-urlencoded"), std::string::npos);
    EXPECT_EQ(server.lastRequest("Sdkhome/yzm")->param("username"), "u 1&x");
    EXPECT_EQ(posted["a"].intValue(), 1);

    ns::Value got;
    call([&](Outcome&) {
        // Method 1 moves the same fields into the query string of a GET, and the server records
        // transport 'B' for it.
        tool.requestWithURLString(
            url, ns::Value(fields), 1, [&](const ns::Value& r) { got = r; }, nullptr);
    });
    raw = server.http().lastRequest();
    EXPECT_EQ(raw->method, "GET");
    EXPECT_NE(raw->query.find("sj=13800000001"), std::string::npos);
    EXPECT_EQ(server.lastRequest("Sdkhome/yzm")->transport, 'B');
    EXPECT_EQ(got["a"].intValue(), 1);

    // Any other method value, here 2, makes the tool do nothing: no request goes out and no
    // closure runs. This call is not wrapped in call(), so runUntilIdle drains the loop to catch a
    // closure that fires late.
    std::size_t before = server.requests().size();
    bool called = false;
    tool.requestWithURLString(
        url, ns::Value(fields), 2, [&](const ns::Value&) { called = true; },
        [&](const ns::Error&) { called = true; });
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(called);
    EXPECT_EQ(server.requests().size(), before);
}

// A caller may leave out either closure: the request still goes out and its end is heard by nobody.
TEST_F(ChannelTransport, FormRequestsWithoutClosuresEndQuietly) {
    ns::LogCapture quiet(true);
    auto& tool = *CXRSdpNetTool::sharedTool();
    const std::string url = std::string(QVApi(QVApiBaseURL)) + "Sdkhome/yzm";
    const ns::Value fields(ns::Dictionary{{"sj", "13800000001"}, {"type", "8"}, {"username", ""}});
    const struct {
        const char* name;
        int method;
        bool fails;
    } cases[] = {
        {"POST answered", CXRSdpNetTool::MethodPOST, false},
        {"GET answered", CXRSdpNetTool::MethodGET, false},
        {"POST failed", CXRSdpNetTool::MethodPOST, true},
        {"GET failed", CXRSdpNetTool::MethodGET, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Overrides from the previous case would leak into this one, so they are cleared before
        // the fault is set.
        server.clearOverrides();
        if (c.fails) server.setFault("Sdkhome/yzm", testkit::ChannelFault::ServerError);
        const std::size_t before = server.requests().size();
        // Both closures are null. The case passes if the request reaches the server and its end,
        // answered or failed, needs no listener.
        call([&](Outcome&) { tool.requestWithURLString(url, fields, c.method, nullptr, nullptr); });
        EXPECT_EQ(server.requests().size(), before + 1);
    }
}

// The encoded-body client without closures: an answer and a failed load end quietly; a malformed
// address fails the call without reaching a server.
TEST_F(ChannelTransport, EncodedRequestsWithoutClosuresEndQuietly) {
    ns::LogCapture quiet(true);
    auto manager = NetWorkManager::sharedInstance();
    const std::string url = std::string(QVApi(QVApiBaseURL)) + "PayBillion/getPayWayios";
    const ns::Value fields(
        ns::Dictionary{{"z", "1052"}, {"b", "265"}, {"zz", "nobody"}, {"bb", "tolvek_ios_1052"}});
    // The same posted fields go out once answered and once under a server error.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failed" : "answered");
        server.clearOverrides();
        if (fails) server.setFault("PayBillion/getPayWayios", testkit::ChannelFault::ServerError);
        const std::size_t before = server.requests().size();
        call([&](Outcome&) { manager->POST(url, fields, nullptr, nullptr); });
        EXPECT_EQ(server.requests().size(), before + 1);
    }
    server.clearOverrides();
    const std::size_t before = server.requests().size();
    // The outer optional records that the closure ran; the inner one is the error it received,
    // which may be empty.
    std::optional<std::optional<ns::Error>> heard;
    // A malformed address fails before any request is built, and that failure still reaches the
    // failure closure.
    manager->POST("http://[unclosed", fields, nullptr,
                  [&](const std::optional<ns::Error>& error) { heard = error; });
    // The same bad address with no closures must fail without anyone to tell.
    manager->POST("http://[unclosed", fields, nullptr, nullptr);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return heard.has_value(); }, testkit::kLongWait));
    // Lets the closure-less call finish its failure path before the request count is compared.
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(heard->has_value()) << "the caller hears why";
    EXPECT_EQ(server.requests().size(), before);
}

TEST_F(ChannelTransport, FailuresAreLoggedWithoutBodiesOrAddresses) {
    ns::LogCapture log(true);
    // This fault fails the request while still returning a body, here holding a marker, so the
    // test can prove the body is not logged.
    server.setFault("Sdkhome/yzm", testkit::ChannelFault::ServerErrorWithReply);
    server.setReply("Sdkhome/yzm", {{"a", "0"}, {"b", "reply-secret"}});
    call([](Outcome&) {
        CXRSdpNetTool::sharedTool()->PostWithURLString(
            "Sdkhome/yzm", ns::Value(ns::Dictionary{{"sj", "13800000001"}}), nullptr, nullptr);
    });
    auto lines = log.lines();
    // The failure is logged in the platform's "Error Domain=" form exactly twice.
    EXPECT_EQ(std::count_if(
                  lines.begin(), lines.end(),
                  [](const std::string& l) { return l.find("error = Error Domain=") != std::string::npos; }),
              2)
        << "once by the request, once more by the path call";
    // No line may hold the reply body, the posted phone field or the base path, which would appear
    // in a logged URL.
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("reply-secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("13800000001"), std::string::npos) << line;
        EXPECT_EQ(line.find("sdkapicoupon2"), std::string::npos) << line;
    }
}

// The text a failure is logged with: its domain and code, never its user information; without an
// error, the platform's "(null)".
TEST(ChannelNetLog, AFailureReadsAsItsDomainAndCodeOnly) {
    const struct {
        std::optional<ns::Error> error;
        std::string text;
    } cases[] = {
        {std::nullopt, "(null)"},
        {ns::Error("NSURLErrorDomain", -1011,
                   {{ns::URLErrorFailingURLStringErrorKey, "https://sdk.example/pay?sj=13800000001"},
                    {ns::LocalizedDescriptionKey, "reply-secret"}}),
         "Error Domain=NSURLErrorDomain Code=-1011"},
        {ns::Error("", 0), "Error Domain= Code=0"},
    };
    // Only domain and code are printed, so the failing URL and the description in the second case
    // must not show. An empty domain and a zero code keep the same format: "Error Domain= Code=0".
    for (const auto& c : cases) EXPECT_EQ(QVNetLog::describe(c.error), c.text);
}

TEST(ChannelTls, AServerWithoutATrustedCertificateIsNeverTalkedTo) {
    testkit::StandInServer::Options options;
    options.scheme = testkit::StandInServer::Scheme::HTTPS;
    options.hostNames = {testkit::ChannelServer::kHost};
    // The impostor's certificate chains to a CA the client does not trust, while it claims the
    // channel's host name.
    options.ca = &testkit::TestCA::untrusted();
    testkit::StandInServer impostor(options);
    impostor.post(".*",
                  [](const testkit::RecordedRequest&) { return testkit::Reply::text("x182_106_155_96y"); });
    // Published under the channel host and port 443, so the coupon request is aimed at the
    // impostor.
    impostor.publish(testkit::ChannelServer::kHost, 443);
    std::optional<ns::Error> failure;
    bool failed = false;
    NetWorkManager::sharedInstance()->PostCouponURL("Service/getkefu", ns::Value(ns::Dictionary{}), nullptr,
                                                    [&](const std::optional<ns::Error>& e) {
                                                        failure = e;
                                                        failed = true;
                                                    });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return failed; }, testkit::kLongWait));
    ns::RunLoop::runUntilIdle();  // the task's completion notice, posted after its closure, goes out now
    ASSERT_TRUE(failure);
    // The failure comes from the URL loading domain, not from a reply the client refused.
    EXPECT_EQ(failure->domain, "NSURLErrorDomain");
    // Zero recorded requests shows the connection failed before any HTTP request was read.
    EXPECT_EQ(impostor.requestCount(), 0u);
}

TEST(ChannelConnectionClient, ReadsAGzippedReplyWholeAndReportsFailures) {
    ns::LogCapture log(true);
    testkit::StandInServer server;
    // 200000 copies of one letter compress to little but expand large. The client therefore has to
    // gather the whole gzip stream before decoding.
    std::string big(200000, 'k');
    server.post("/plain", [&](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "text/html";
        reply.body = testkit::gzipCompress(R"({"code":"1","data":")" + big + R"("})");
        return reply;
    });
    auto tool = CXRNetTool::sharedInstance();
    ns::Value reply;
    int calls = 0;
    tool->POST(
        server.url("/plain"), ns::Value(ns::Dictionary{{"z", "1"}}),
        [&](const ns::Value& r) {
            reply = r;
            ++calls;
        },
        nullptr);
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return calls > 0; }, testkit::kLongWait));
    ns::RunLoop::runUntilIdle();
    EXPECT_EQ(calls, 1) << "one answer however many pieces the body came in";
    EXPECT_EQ(reply["data"].string().size(), big.size());
    auto sent = server.lastRequest();
    EXPECT_EQ(sent->header("Content-Type"), "text/html");
    // The request body uses the same codec: DecodeGzipBase64::decodingJSON turns it back into the
    // posted dictionary.
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(ns::Data(sent->body.begin(), sent->body.end())),
              ns::Value(ns::Dictionary{{"z", "1"}}));
    // A banner is logged at the start of each request.
    EXPECT_TRUE(log.contains("*********************请求开始*********************"));

    testkit::Faults drop;
    drop.dropConnection = true;
    // From here on the server drops connections, so the next POST must fail and log the failure
    // banner with the error text.
    server.setFaults(drop);
    bool failed = false;
    tool->POST(server.url("/plain"), ns::Value(ns::Dictionary{}), nullptr,
               [&](const ns::Error&) { failed = true; });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return failed; }, testkit::kLongWait));
    EXPECT_TRUE(log.contains("***********************请求失败**************"));
    EXPECT_TRUE(log.contains("失败信息: Error Domain="));
}

// A reply that comes a byte at a time, each within the idle time-out, ends at the request deadline
// with the URL loading system's time-out, on each of the three clients.
TEST(ChannelConnectionClient, DribbledRepliesEndAtTheDeadline) {
    // Lowers the request deadline to 2 s for this test; RestoreSetting puts the old value back at
    // the end of the scope.
    testkit::RestoreSetting lowered(QVRequestDeadline::seconds, 2.0);
    testkit::StandInServer server;
    server.post("/slow",
                [](const testkit::RecordedRequest&) { return testkit::Reply::text("{\"code\":\"1\"}"); });
    // Dribbles the reply one byte at a time, so no single wait reaches the idle time-out.
    server.setFaults(testkit::Faults::dribbled(1));
    // Session-based clients made now take the lowered deadline.
    auto manager = std::make_shared<NetWorkManager>();
    auto form = std::make_shared<CXRSdpNetTool>();
    using Post = std::function<void(std::function<void(long)> failed)>;
    const std::pair<const char*, Post> clients[] = {
        {"encoded body",
         [&](auto failed) {
             manager->POST(server.url("/slow"), ns::Value(ns::Dictionary{}), nullptr,
                           [failed](const std::optional<ns::Error>& e) { failed(e ? e->code : 0); });
         }},
        {"form",
         [&](auto failed) {
             form->requestWithURLString(server.url("/slow"), ns::Value(ns::Dictionary{}),
                                        CXRSdpNetTool::MethodPOST, nullptr,
                                        [failed](const ns::Error& e) { failed(e.code); });
         }},
        {"connection",
         [&](auto failed) {
             // The shared connection client is used here rather than a fresh one.
             CXRNetTool::sharedInstance()->POST(server.url("/slow"), ns::Value(ns::Dictionary{}), nullptr,
                                                [failed](const ns::Error& e) { failed(e.code); });
         }},
    };
    for (const auto& [name, post] : clients) {
        SCOPED_TRACE(name);
        std::optional<long> code;
        post([&](long c) { code = c; });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return code.has_value(); }, testkit::kLongWait));
        // All three clients must end with the URL loading system's time-out code, not some other
        // failure.
        EXPECT_EQ(*code, ns::URLErrorTimedOut);
    }
    // Cancels whatever the two clients made here still hold, so no task outlives the test.
    manager->invalidateSessionCancelingTasks(true);
    form->invalidateSessionCancelingTasks(true);
}

// A reply body that does not decode is a failure of the call, not a success without a reply; the
// connection client gives up a body beyond the reply cap instead of buffering it.
TEST(ChannelConnectionClient, UndecodableOrOversizedRepliesFail) {
    ns::LogCapture log(true);
    testkit::StandInServer server;
    server.post("/garbage", [&](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "text/html";
        // The gzip wrapper is sound, but the text inside is not something the codec decodes.
        reply.body = testkit::gzipCompress("not the codec's text");
        return reply;
    });
    // Made before the request: under a sanitizer on a loaded machine, making 9 MiB byte by byte in the
    // handler can outlast the tool's 10 s time-out before the first byte goes out.
    std::string noise(9 * 1024 * 1024, '\0');
    // Each byte is derived from its index, so the body is the same on every run.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 13);
    server.post("/huge", [&](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "text/html";
        reply.body = noise;
        return reply;
    });

    std::optional<ns::Error> managerError;
    bool managerFailed = false, managerSucceeded = false;
    // The encoded-body client must call its failure closure here. Reaching the success closure
    // with no reply would be the wrong outcome.
    NetWorkManager::sharedInstance()->POST(
        server.url("/garbage"), ns::Value(ns::Dictionary{}),
        [&](const ns::Value&) { managerSucceeded = true; },
        [&](const std::optional<ns::Error>& error) {
            managerError = error;
            managerFailed = true;
        });
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return managerFailed || managerSucceeded; }, testkit::kLongWait));
    ns::RunLoop::runUntilIdle();  // the task's completion notice, posted after its closure, goes out now
    EXPECT_TRUE(managerFailed);
    ASSERT_TRUE(managerError);
    // The error code says the content could not be decoded, not that the load failed.
    EXPECT_EQ(managerError->code, ns::URLErrorCannotDecodeContentData);

    auto tool = CXRNetTool::sharedInstance();
    // /garbage fails decoding. /huge, at 9 MiB, is over the reply cap and fails with the length
    // error instead of being buffered.
    for (const char* path : {"/garbage", "/huge"}) {
        std::optional<ns::Error> error;
        bool succeeded = false;
        tool->POST(
            server.url(path), ns::Value(ns::Dictionary{}), [&](const ns::Value&) { succeeded = true; },
            [&](const ns::Error& e) { error = e; });
        // The loop stops on either outcome, so a wrong success is caught rather than timing out.
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return error || succeeded; }, testkit::kLongWait)) << path;
        EXPECT_FALSE(succeeded) << path;
        ASSERT_TRUE(error) << path;
        EXPECT_EQ(error->code, std::string(path) == "/huge" ? ns::URLErrorDataLengthExceedsMaximum
                                                            : ns::URLErrorCannotDecodeContentData);
    }
}

// The connection client is one object for the whole process until it is destroyed: the closures a
// screen set on it are the ones its reply reaches.
TEST(ChannelConnectionClient, OneClientIsSharedUntilDestroyed) {
    auto first = CXRNetTool::sharedInstance();
    EXPECT_EQ(CXRNetTool::sharedInstance(), first);
    // distroyInstance drops the shared client, so the next sharedInstance makes a new one, which
    // is then kept.
    CXRNetTool::distroyInstance();
    auto second = CXRNetTool::sharedInstance();
    EXPECT_NE(second, first);
    EXPECT_EQ(CXRNetTool::sharedInstance(), second);
}

// A caller may leave out the closure its outcome would call: the connection still ends (and lets
// go of its client) without anyone to tell.
TEST(ChannelConnectionClient, RequestsWithoutTheirClosureEndQuietly) {
    ns::LogCapture quiet(true);
    testkit::StandInServer server;
    server.post("/good", [](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "text/html";
        reply.body = testkit::gzipCompress(R"({"code":"1"})");
        return reply;
    });
    server.post("/garbage", [](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "text/html";
        reply.body = testkit::gzipCompress("not the codec's text");
        return reply;
    });
    server.post("/dropped", [](const testkit::RecordedRequest&) { return testkit::Reply::text("{}"); });
    // Only /dropped has its connection cut; /good and /garbage answer normally.
    server.setFaults(testkit::Faults::dropped("/dropped"));
    const struct {
        const char* path;
        bool withSuccess, withFailure;
    } cases[] = {
        {"/good", false, true},
        {"/garbage", true, false},
        {"/dropped", true, false},
    };
    // Each case leaves out the one closure its outcome would call. /good succeeds with only a
    // failure closure; /garbage and /dropped fail with only a success closure.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        bool called = false;
        // A fresh client per case lets its lifetime be watched through the weak pointer.
        auto tool = std::make_shared<CXRNetTool>();
        std::weak_ptr<CXRNetTool> loading = tool;
        const std::size_t before = server.requestCount();
        tool->POST(server.url(c.path), ns::Value(ns::Dictionary{}),
                   c.withSuccess ? [&](const ns::Value&) { called = true; }
                                 : std::function<void(const ns::Value&)>(),
                   c.withFailure ? [&](const ns::Error&) { called = true; }
                                 : std::function<void(const ns::Error&)>());
        // The test drops its own reference at once. The in-flight connection must keep the client
        // alive until it ends, then release it, which expires the weak pointer.
        tool.reset();
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return loading.expired(); }, testkit::kLongWait));
        EXPECT_FALSE(called);
        EXPECT_GT(server.requestCount(), before) << "the request went out";
    }
}

// The form transport reads a JSON reply whatever JSON label it carries, and the HTML label too, which
// the channel server puts on its replies; another label is refused.
TEST(ChannelFormClient, ReadsJsonLabelledAsJsonOrHtml) {
    ns::LogCapture quiet(true);
    testkit::StandInServer server;
    const std::pair<std::string, bool> cases[] = {
        {"application/json", true}, {"text/json", true},   {"text/javascript", true},
        {"text/html", true},        {"text/plain", false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Each content type gets its own path, so every request reads a fixed label.
        server.post("/reply" + std::to_string(i), [type = cases[i].first](const testkit::RecordedRequest&) {
            testkit::Reply reply;
            reply.contentType = type;
            reply.body = R"({"a":"1"})";
            return reply;
        });
    }
    auto tool = std::make_shared<CXRSdpNetTool>();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const auto& [type, read] = cases[i];
        SCOPED_TRACE(type);
        std::optional<ns::Value> reply;
        std::optional<ns::Error> error;
        tool->requestWithURLString(
            server.url("/reply" + std::to_string(i)), ns::Value(ns::Dictionary{}), CXRSdpNetTool::MethodPOST,
            [&](const ns::Value& r) { reply = r; }, [&](const ns::Error& e) { error = e; });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return reply || error; }, testkit::kLongWait));
        // Only text/plain is refused, so only that case ends without a reply.
        EXPECT_EQ(reply.has_value(), read);
        if (reply) EXPECT_EQ((*reply)["a"], ns::Value("1"));
        // A refused label fails with the decode error rather than succeeding with nothing.
        if (error) EXPECT_EQ(error->code, ns::URLErrorCannotDecodeContentData);
    }
    // Cancels the session's tasks so the client made here does not outlive the test.
    tool->invalidateSessionCancelingTasks(true);
}

// A client whose session was let go makes no task: a request on it goes nowhere instead of starting
// a task that does not exist.
TEST(ChannelEncodedClient, RequestsAfterTheSessionIsInvalidatedSendNothing) {
    ns::LogCapture quiet(true);
    testkit::StandInServer server;
    server.post("/any", [](const testkit::RecordedRequest&) { return testkit::Reply::text("x"); });
    auto manager = std::make_shared<NetWorkManager>();
    // false invalidates without cancelling tasks; none exist yet.
    manager->invalidateSessionCancelingTasks(false);
    ns::RunLoop::runUntilIdle();  // the invalidation is carried out on the main queue
    manager->POST(server.url("/any"), ns::Value(ns::Dictionary{}), nullptr, nullptr);
    ns::RunLoop::runUntilIdle();
    // The later POST found no session, so nothing reached the server.
    EXPECT_EQ(server.requestCount(), 0u);
}
