// The game web server's stand-in: its start page and redirect chain, the configuration text,
// logins accepted only for issued pairs, orders from its catalogue, and its request log.
#include <gtest/gtest.h>

#include <memory>

#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/game/GameWebServer.h"

namespace {

// Holds the result of one GET. `status` stays 0 and `finalURL` stays empty when the response is
// not an HTTP one, and `body` stays empty when no data arrived.
struct Got {
    long status = 0;
    std::string body;
    std::string finalURL;
};

// Starts one data task on the shared session, then runs the run loop until the handler sets
// `done`. If `kSlowWait` passes first, the failed EXPECT is recorded and whatever `got` holds so
// far is returned. `finalURL` comes from the response's own URL, so after redirects it is the last
// address in the chain.
Got get(const std::string& address) {
    // `got` and `done` live behind shared pointers captured by value, so the handler still writes
    // into live objects even if it runs after `get` has returned on a timeout.
    auto got = std::make_shared<Got>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    ns::URLSession::sharedSession()
        ->dataTaskWithURL(
            *ns::URL::URLWithString(address),
            [=](std::optional<ns::Data> d, std::shared_ptr<ns::URLResponse> r, std::optional<ns::Error>) {
                // The cast yields null for a null or non-HTTP response, which leaves `status` at 0
                // and `finalURL` empty.
                if (auto http = std::dynamic_pointer_cast<ns::HTTPURLResponse>(r)) {
                    got->status = http->statusCode();
                    got->finalURL = http->URL()->absoluteString();
                }
                if (d) got->body.assign(d->begin(), d->end());
                *done = true;
            })
        ->resume();
    // `done` is atomic, so the wait reads it through `load` while the handler may set it.
    EXPECT_TRUE(ns::RunLoop::runUntil([&] { return done->load(); }, testkit::kSlowWait));
    return *got;
}

// Every test gets a fresh server published on its own base address. No `IssuedLogins` pair is left
// over from an earlier test, so a login passes only if this test issued it.
class GameWebServerStandIn : public ::testing::Test {
protected:
    void SetUp() override {
        testkit::IssuedLogins::shared().clear();
        // `publish` returns the base address that every request in these tests is built on.
        base_ = game_.publish();
    }
    testkit::GameWebServer game_;
    std::string base_;
};

TEST_F(GameWebServerStandIn, StartPathFollowsTheRedirectChainToThePage) {
    // The start path answers with a redirect to the first entry, which redirects to the second, so
    // `/game/184/` ends at `/game/184/index.html`.
    game_.setStartRedirects({"/game/184/entry", "/game/184/index.html"});
    Got page = get(base_ + "/game/184/");
    EXPECT_EQ(page.status, 200);
    EXPECT_EQ(page.finalURL, base_ + "/game/184/index.html");
    EXPECT_NE(page.body.find("onLoginSuccess"), std::string::npos);
    // Three requests are logged: the start path and one for each redirect hop.
    EXPECT_EQ(game_.requests().size(), 3u);
    // Only game 184's start path is served; another game id gets 404.
    EXPECT_EQ(get(base_ + "/game/185/").status, 404);
}

// A login succeeds only for a uid and token pair that was issued, and the same uid with another
// token is refused.
TEST_F(GameWebServerStandIn, AcceptsOnlyIssuedLogins) {
    const std::string login = base_ + "/fulllogin/?gid=184&uid=u7&token=tok&channelid=2&v=1";
    EXPECT_EQ(nlohmann::json::parse(get(login).body)["result"], false);
    testkit::IssuedLogins::shared().issue("u7", "tok");
    nlohmann::json accepted = nlohmann::json::parse(get(login).body);
    EXPECT_EQ(accepted["result"], true);
    // `data` echoes the uid and channelid of the request, with plat `kx`.
    EXPECT_EQ(accepted["data"], nlohmann::json({{"channelid", "2"}, {"plat", "kx"}, {"uid", "u7"}}));
    EXPECT_EQ(nlohmann::json::parse(get(base_ + "/fulllogin/?gid=184&uid=u7&token=other").body)["result"],
              false);
    // Once switched on, the answer's `data` also carries `platform`, here `kx`.
    game_.setLoginAnswerWithPlatform(true);
    EXPECT_EQ(nlohmann::json::parse(get(login).body)["data"]["platform"], "kx");
    // Four logins were sent and all four are logged, refused ones included.
    EXPECT_EQ(game_.requestsTo("/fulllogin/").size(), 4u);
}

// Recharge id 4 in the catalogue gives goods `kx.gift.pack` at 2.00 for a count of 3. The server
// keeps each order it creates under the same `order_id` it answered with, along with the role name
// from the query.
TEST_F(GameWebServerStandIn, CreatesOrdersFromItsCatalogue) {
    nlohmann::json order = nlohmann::json::parse(
        get(base_ + "/fullpay/?gid=184&uid=u7&roleid=r1&roleName=hero&serverid=1&serverName=S1&platform=kx"
                    "&rechargeid=4&args=x&v=1")
            .body);
    EXPECT_EQ(order["result"], true);
    EXPECT_EQ(order["data"]["goods_id"], "kx.gift.pack");
    EXPECT_EQ(order["data"]["amount"], "2.00");
    EXPECT_EQ(order["data"]["count"], 3);
    EXPECT_EQ(order["data"]["roleid"], "r1");
    ASSERT_EQ(game_.orders().size(), 1u);
    // Comparing ids ties the recorded order to the answer the client got, not merely to some
    // order.
    EXPECT_EQ(game_.orders()[0].orderId, order["data"]["order_id"].get<std::string>());
    EXPECT_EQ(game_.orders()[0].roleName, "hero");

    nlohmann::json refused =
        nlohmann::json::parse(get(base_ + "/fullpay/?gid=184&uid=u7&roleid=r1&roleName=hero&serverid=1"
                                          "&serverName=S1&platform=kx&rechargeid=99&args=&v=1")
                                  .body);
    // Id 99 is not in the catalogue, so the request is refused with a message.
    EXPECT_EQ(refused["result"], false);
    EXPECT_EQ(refused["msg"], "unknown rechargeid");
}

TEST_F(GameWebServerStandIn, ConfigurationTextAnswersOnlyTheNoticeFunction) {
    // The configuration text is returned only for `module=Notice&func=minigameparameter`; any
    // other module gets some other body.
    game_.setConfigText("cfg");
    EXPECT_EQ(get(base_ + "/login/?module=Notice&func=minigameparameter&gid=184&v=1").body, "cfg");
    EXPECT_NE(get(base_ + "/login/?module=Other&gid=184").body, "cfg");
}

// Each call's query must be its fields in the client's order, escaped as the client escapes them.
TEST_F(GameWebServerStandIn, RefusesQueriesTheClientWouldNeverSend) {
    // The issued uid holds a space, so the escaped `u%207` at the end is accepted, while `u+7`
    // below is refused as unescaped rather than read as a space.
    testkit::IssuedLogins::shared().issue("u 7", "tok");
    // Each case pairs a target with the exact reason the server records when it refuses it.
    const std::pair<std::string, std::string> cases[] = {
        {"/fulllogin/?gid=184&token=tok&uid=u7&channelid=2&v=1",
         "fields gid,token,uid,channelid,v instead of gid,uid,token,channelid,v"},
        {"/fulllogin/?gid=184&uid=u7&token=tok&v=1",
         "fields gid,uid,token,v instead of gid,uid,token,channelid,v"},
        {"/fulllogin/?gid=185&uid=u7&token=tok&channelid=2&v=1", "unknown game"},
        {"/fulllogin/?gid=184&uid=u7&token=tok&channelid=2&v=now", "\"v\" is not a timestamp"},
        {"/fulllogin/?gid=184&uid=u+7&token=tok&channelid=2&v=1", "an unescaped character in \"uid=u+7\""},
        {"/fullpay/?gid=184&uid=u7&roleid=r1&roleName=a:b&serverid=1&serverName=S1&platform=kx&rechargeid=1"
         "&args=&v=1",
         "an unescaped character in \"roleName=a:b\""},
        {"/login/?func=minigameparameter&module=Notice&gid=184&v=1",
         "fields func,module,gid,v instead of module,func,gid,v"},
    };
    for (const auto& [target, why] : cases) {
        // Parsing with exceptions off means a body that is not JSON does not throw from the parse
        // itself.
        nlohmann::json answer = nlohmann::json::parse(get(base_ + target).body, nullptr, false);
        EXPECT_EQ(answer["result"], false) << target;
        // This assert guards `back()` against an empty refusal list.
        ASSERT_FALSE(game_.refusals().empty());
        EXPECT_EQ(game_.refusals().back().second, why) << target;
    }
    // Exactly one refusal per case proves each bad query was refused once and that no other
    // request was refused.
    EXPECT_EQ(game_.refusals().size(), std::size(cases));
    // Escaped, the same name is taken.
    EXPECT_EQ(nlohmann::json::parse(
                  get(base_ + "/fulllogin/?gid=184&uid=u%207&token=tok&channelid=2&v=1").body)["result"],
              true);
}

}  // namespace
