// The gateway client's requests: the header fields it carries, and answers nobody asked to hear.
#include <gtest/gtest.h>

#include "paysdk/gateway/ZorPayNetwork.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

namespace {

// Only header fields with a name and a text value go out, beside the fixed content type.
TEST(GatewayNetwork, RequestsCarryOnlyNamedTextHeaderFields) {
    ns::Dictionary headers;
    headers.set("", "no name");
    headers.set("number", 5);
    headers.set("flag", true);
    headers.set("tid", "T1");
    const ns::URLRequest request =
        ZorPayNetwork::requestWithUrl("https://gateway.example/mgw.htm", headers, ns::Data{'x'});
    EXPECT_EQ(request.HTTPMethod(), "POST");
    ns::HTTPHeaderFields expected;
    expected.set("Content-Type", "application/octet-stream");
    expected.set("tid", "T1");
    EXPECT_EQ(request.allHTTPHeaderFields(), expected);
}

// A request posted without closures is answered and dropped quietly, whether it succeeds or fails; a
// few posted after it, with closures, are waited for one by one and give that one time to come back.
TEST(GatewayNetwork, AnAnswerWithoutItsClosureIsDroppedQuietly) {
    testkit::StandInServer server;
    server.post("/ok", [](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "application/octet-stream";
        reply.body = "answer";
        return reply;
    });
    server.post("/broken", [](const testkit::RecordedRequest&) { return testkit::Reply::withStatus(500); });
    for (const char* path : {"/ok", "/broken"}) {
        SCOPED_TRACE(path);
        ZorPayNetwork& client = ZorPayNetwork::defaultClient();
        client.postWithUrl(server.url(path), {}, ns::Data{'x'}, nullptr, nullptr);
        for (int i = 0; i < 2; ++i) {
            bool answered = false;
            client.postWithUrl(
                server.url(path), {}, ns::Data{'x'},
                [&](const ns::Value&, const ns::HTTPHeaderFields&, const std::optional<ns::URL>&) {
                    answered = true;
                },
                [&](const ns::Error&) { answered = true; });
            ASSERT_TRUE(ns::RunLoop::runUntil([&] { return answered; }, testkit::kWait));
        }
        ns::RunLoop::runUntilIdle();
    }
    EXPECT_EQ(server.requestCount(), 6u);
}

}  // namespace
