/*
 * Exercises the aggregator API server with real signed HTTPS requests and checks both the reply
 * and what the server recorded. Each test starts with a fresh server that knows one product and
 * one host. Payloads are built from publicParams, and makeSignedBody enciphers and signs them with
 * kCode and kKey, so every call goes through the server's sign check and deciphering. Tests then
 * compare the parsed envelope with the server's records in calls(), registrations(), logins() and
 * orders(). Some tests flip a server switch (login disabled, orders refused, error ids as text)
 * and then check that switching it back restores normal answers.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include "aggregator/core/NSString_Extend.h"
#include "testkit/aggregator/AggregatorApiServer.h"
#include "testkit/game/GameWebServer.h"
#include "tests/testkit_aggregator/Clients.h"

namespace {

using namespace testkit;
using AggregatorWire::makeSignedBody;

using kxtest::kCode;
using kxtest::kKey;

// The fixture builds one AggregatorApiServer per test. SetUp gives it the kxtest product and one
// host, so later addHost calls land at index 1 and above while the first host stays at index 0.
class KxAggregatorApiServer : public ::testing::Test {
protected:
    void SetUp() override {
        api.addProduct(kCode, kKey);
        base = api.addHost("api1.rarar.example");
    }

    // A signed POST to the first host, as the client sends it; answers the parsed envelope.
    nlohmann::json call(const std::string& path, const nlohmann::json& payload) {
        // The status check runs before parsing because refusals also arrive as HTTP 200, with
        // result false in the envelope. The tests rely on that, so a non-200 status is itself a
        // failure.
        kxtest::Answer answer = post(path, makeSignedBody(payload, kCode, kKey));
        EXPECT_EQ(answer.status, 200);
        return answer.json();
    }
    kxtest::Answer post(const std::string& path, const std::string& body,
                        const std::string& host = "api1.rarar.example") {
        // Always HTTPS on port 443. kxtest::send resolves the name through the host map, so a host
        // given here reaches the server only after addHost has published it.
        return kxtest::send("POST", true, host, 443, path, body);
    }

    // The eighteen public keys every signed call carries, as the client fills them.
    static nlohmann::json publicParams() {
        // Computed on every call: the server refuses a seconds-sized value such as 1700000000 as
        // "not the time in milliseconds", so a fixed number would go stale or be refused.
        const long long now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count();
        // Each value here is one the server accepts: platform 1, sdk_v "2.5.3", a 32-hex-digit
        // session_id, a boolean debug and an integer channel_code. The refusal test changes one of
        // these at a time.
        return {{"channel_code", 977},
                {"platform", 1},
                {"device_id", "dev-1"},
                {"idfa", "00000000-0000-0000-0000-000000000000"},
                {"session_id", "0123456789abcdef0123456789abcdef"},
                {"sdk_v", "2.5.3"},
                {"sdk_sub_v", "v1"},
                {"channel_sdk_v", "4"},
                {"product_v", ""},
                {"device_os", "iOS"},
                {"device_os_v", "17.0"},
                {"device_name", "iPhone10,3"},
                {"debug", true},
                {"screen_height", 2436},
                {"screen_width", 1125},
                {"dpi", 0.0},
                {"net_type", 1},
                {"time", now}};
    }
    // A device registration's sixteen device entries.
    static nlohmann::json registration(nlohmann::json overrides = nlohmann::json::object()) {
        // The device entries are merged over the public keys. The server checks their form too:
        // capacity texts need two decimal places ("64" is refused), and imei must be the empty
        // text ("35" is refused).
        nlohmann::json all = with({{"deviceCustomeName", "iPhone"},
                                   {"mobileProviderCode", "01"},
                                   {"wifiName", "home"},
                                   {"wifiIP", "192.168.1.2"},
                                   {"capacityAll", "64.00"},
                                   {"capacityLast", "12.50"},
                                   {"powerLast", "80"},
                                   {"os_language", "zh-Hans-CN"},
                                   {"country_code", "CN"},
                                   {"ismobiledevice", 1},
                                   {"imei", ""},
                                   {"imsi", ""},
                                   {"wifimac", ""},
                                   {"bluetooth_mac", ""},
                                   {"push_token", ""},
                                   {"is_jailbroken", 0}});
        // update overwrites keys that already exist, so an override such as {"wifiName", "a&b=c"}
        // replaces one entry. A key not listed above would be added instead, and the server
        // refuses unknown keys.
        all.update(overrides);
        return all;
    }
    static nlohmann::json with(nlohmann::json params) {
        nlohmann::json all = publicParams();
        // On a name clash the call's own value wins over the public one, because update
        // overwrites.
        all.update(params);
        return all;
    }
    nlohmann::json login(const std::string& uid, const std::string& token) {
        // The token is what the channel check compares against the token registered with
        // addChannelUser (or passes to a custom check set with setChannelLoginCheck).
        return call("/v2/users/checklogin",
                    with({{"uid", uid}, {"user_name", "玩家" + uid}, {"token", token}}));
    }
    static nlohmann::json orderParams(const std::string& uid) {
        // The role fields are dumped to JSON and then Base64-coded into game_role_info. The server
        // decodes the text and checks each field, so a numeric server_id such as 1 is refused as
        // "not a text".
        const nlohmann::json role = {{"server_name", "一区"},    {"server_id", "1"},
                                     {"game_role_name", "剑客"}, {"game_role_id", "r-9"},
                                     {"game_role_balance", "0"}, {"vip_level", "2"},
                                     {"game_role_level", "30"},  {"party_name", ""}};
        // token "sign-" + uid matches the channel users the tests register. amount equals price ×
        // count, 6.0 × 1, and the stored order is expected to carry these exact numbers.
        return with({{"uid", uid},
                     {"user_name", "玩家" + uid},
                     {"token", "sign-" + uid},
                     {"goods_id", "kx.gold.60"},
                     {"goods_name", "60元宝"},
                     {"goods_desc", "60元宝"},
                     {"cp_order_id", "cp-1"},
                     {"price", 6.0},
                     {"count", 1},
                     {"amount", 6.0},
                     {"callback_url", "https://h5.kxgame.example/notify"},
                     {"extras_params", "x=1"},
                     {"game_role_info", NSString_Extend::base64Stringg(role.dump())}});
    }

    // Owned by the fixture and rebuilt for each test, so records and switches never carry over
    // between tests.
    AggregatorApiServer api;
    std::string base;
};

TEST_F(KxAggregatorApiServer, DeciphersASignedRegistrationAndChecksItsSign) {
    EXPECT_EQ(base, "https://api1.rarar.example");
    // The '+', '&', '=' and non-ASCII characters must survive enciphering, Base64 and URL
    // escaping; the decoded payload is compared with the sent one below.
    const nlohmann::json payload =
        registration({{"deviceCustomeName", "小明的 iPhone+"}, {"wifiName", "a&b=c"}});
    nlohmann::json answer = call("/v1/api/init", payload);

    EXPECT_EQ(answer["result"], true);
    // calls() keeps one record per request, holding the decoded payload, the sign result and an
    // errorId that is 0 on success.
    const std::vector<AggregatorApiServer::SignedCall> calls = api.calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& seen = calls[0];
    EXPECT_EQ(seen.path, "/v1/api/init");
    EXPECT_EQ(seen.productCode, kCode);
    EXPECT_TRUE(seen.signValid);
    EXPECT_EQ(seen.payload, payload);
    EXPECT_EQ(seen.errorId, 0);
    EXPECT_EQ(api.registrations(), std::vector<nlohmann::json>{payload});
    // requestCount counts HTTP requests reaching host 0; this one call is expected to be its only
    // request.
    EXPECT_EQ(api.host(0).requestCount(), 1u);
}

TEST_F(KxAggregatorApiServer, KnowsTheShippedProduct) {
    std::optional<AggregatorApiServer::Product> shipped = AggregatorApiServer::shippedProduct();
    ASSERT_TRUE(shipped);
    // The test expects the product built into the server to come with an 8-character key, which it
    // then registers like any other product.
    EXPECT_EQ(shipped->key.size(), 8u);
    api.addProduct(shipped->code, shipped->key);
    kxtest::Answer answer = post("/v1/api/init", makeSignedBody(registration(), shipped->code, shipped->key));
    EXPECT_EQ(answer.json()["result"], true) << answer.body;
    EXPECT_EQ(api.calls().back().productCode, shipped->code);
}

TEST_F(KxAggregatorApiServer, RefusesBodiesItCannotTrust) {
    const nlohmann::json payload = publicParams();
    const std::string good = makeSignedBody(payload, kCode, kKey);
    // The value between "json_data=" (10 characters) and "&product_code=" is the URL-escaped
    // Base64 ciphertext. Later cases reuse it with a different sign.
    const std::string jsonData = good.substr(10, good.find("&product_code=") - 10);
    // This signs the unescaped Base64 rather than the escaped text sent in the body, so the server
    // must refuse it with kBadSign.
    const std::string signedRaw = NSString_Extend::md5Stringg(
        "json_data=" + NSString_Extend::base64FromDES128Encrypt(payload.dump(), kKey).value() +
        "&product_code=" + kCode + "&" + kKey);
    // Ciphertext of a JSON array: it deciphers and parses, but fails the "object" rule and yields
    // kUndecipherable.
    const std::string notJson =
        NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt("[1,2]", kKey).value();
    // Builds a well-formed body whose sign is valid for the given key, so each case below fails on
    // exactly one point.
    auto signedBody = [](const std::string& j, const std::string& code, const std::string& key) {
        return "json_data=" + j + "&product_code=" + code +
               "&sign=" + NSString_Extend::md5Stringg("json_data=" + j + "&product_code=" + code + "&" + key);
    };
    const struct {
        const char* what;
        std::string body;
        int errorId;
    } cases[] = {
        {"sign altered", good.substr(0, good.size() - 32) + std::string(32, '0'), AggregatorErrors::kBadSign},
        {"sign over the unescaped Base64",
         "json_data=" + jsonData + "&product_code=" + kCode + "&sign=" + signedRaw,
         AggregatorErrors::kBadSign},
        {"sign made with another key", signedBody(jsonData, kCode, "87654321"), AggregatorErrors::kBadSign},
        {"unknown product", makeSignedBody(payload, "NOPRODUCT", kKey), AggregatorErrors::kUnknownProduct},
        {"no sign", "json_data=" + jsonData + "&product_code=" + kCode, AggregatorErrors::kBadRequest},
        {"broken escape", "json_data=%G1&product_code=" + std::string(kCode) + "&sign=x",
         AggregatorErrors::kBadRequest},
        {"enciphered with another key",
         signedBody(
             NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(payload.dump(), "87654321").value(),
             kCode, kKey),
         AggregatorErrors::kUndecipherable},
        {"not Base64", signedBody("!!!!", kCode, kKey), AggregatorErrors::kUndecipherable},
        {"not a JSON object", signedBody(notJson, kCode, kKey), AggregatorErrors::kUndecipherable},
    };
    // Every refusal is expected as HTTP 200 with result false, the case's error id and a text
    // message. The same id must also appear in the last call record.
    for (const auto& c : cases) {
        kxtest::Answer answer = post("/v1/api/init", c.body);
        nlohmann::json reply = answer.json();
        EXPECT_EQ(answer.status, 200) << c.what;
        EXPECT_EQ(reply["result"], false) << c.what;
        EXPECT_EQ(reply["error"]["id"], c.errorId) << c.what;
        EXPECT_TRUE(reply["error"]["message"].is_string()) << c.what;
        EXPECT_EQ(api.calls().back().errorId, c.errorId) << c.what;
    }
    // No refused body, even one that deciphered, may leave a device registration behind.
    EXPECT_TRUE(api.registrations().empty());
}

TEST_F(KxAggregatorApiServer, VerifiesLoginsWithTheChannelAndIssuesTokens) {
    // Registers "sign-u1" as the only token the channel accepts for u1.
    api.addChannelUser("u1", "sign-u1");
    std::vector<AggregatorApiServer::IssuedLogin> observed;
    api.setLoginObserver([&](const AggregatorApiServer::IssuedLogin& l) { observed.push_back(l); });

    nlohmann::json first = login("u1", "sign-u1");
    ASSERT_EQ(first["result"], true) << first;
    const nlohmann::json& data = first["data"];
    EXPECT_EQ(data["uid"], "u1");
    EXPECT_EQ(data["user_name"], "玩家u1");
    // The user_token is expected to be 32 lowercase hex digits and is issued by this server, not
    // by the channel.
    EXPECT_TRUE(std::regex_match(data["user_token"].get<std::string>(), std::regex("[0-9a-f]{32}")));
    EXPECT_EQ(data["stopCreateRole"], false);
    EXPECT_EQ(data["stopCreateTime"], "0");
    EXPECT_TRUE(api.isIssued("u1", data["user_token"]));
    EXPECT_FALSE(api.isIssued("u2", data["user_token"]));
    // The shared IssuedLogins registry also knows the token, so other code in the process can
    // check it without this server object.
    EXPECT_TRUE(IssuedLogins::shared().isIssued("u1", data["user_token"]));
    ASSERT_EQ(observed.size(), 1u);
    EXPECT_EQ(observed[0].userToken, data["user_token"].get<std::string>());
    EXPECT_EQ(observed[0].channelToken, "sign-u1");
    EXPECT_EQ(observed[0].deviceId, "dev-1");

    // Each login issues a new token, even for the same uid and channel token.
    EXPECT_NE(login("u1", "sign-u1")["data"]["user_token"], data["user_token"]);
    EXPECT_EQ(login("u1", "stolen")["error"]["id"], AggregatorErrors::kLoginRejected);
    EXPECT_EQ(login("u9", "sign-u9")["error"]["id"], AggregatorErrors::kLoginRejected);
    // An empty uid and token are refused as a bad request, before any channel check, unlike the
    // wrong token or unknown user just above.
    EXPECT_EQ(login("", "")["error"]["id"], AggregatorErrors::kBadRequest);
    // Only the two accepted logins (the first and the repeat) are recorded; the three refused ones
    // are not.
    EXPECT_EQ(api.logins().size(), 2u);
}

TEST_F(KxAggregatorApiServer, ItsTokensOpenTheGameServer) {
    api.addChannelUser("u1", "sign-u1");
    GameWebServer game;
    game.publish();
    const std::string token = login("u1", "sign-u1")["data"]["user_token"];
    auto fulllogin = [](const std::string& uid, const std::string& token) {
        return kxtest::send(
                   "GET", true, GameWebServer::kHost, 443,
                   "/fulllogin/?gid=184&uid=" + uid + "&token=" + token + "&channelid=977&v=1700000000")
            .json();
    };
    // The game server accepts a token issued here and refuses a well-formed token that was never
    // issued.
    EXPECT_EQ(fulllogin("u1", token)["result"], true);
    EXPECT_EQ(fulllogin("u1", "0123456789abcdef0123456789abcdef")["result"], false);
}

TEST_F(KxAggregatorApiServer, AsksTheChannelCheckAndMergesLoginData) {
    std::vector<std::pair<std::string, std::string>> asked;
    // Replaces the lookup of users registered with addChannelUser. The check is called with uid
    // and token on every login, including rejected ones, as asked shows.
    api.setChannelLoginCheck([&](const std::string& uid, const std::string& token) {
        asked.emplace_back(uid, token);
        return token == "good";
    });
    // Merged into each accepted login's data: it overrides the defaults stopCreateRole false and
    // stopCreateTime "0", and adds extra keys unchanged.
    api.setLoginData({{"stopCreateRole", true}, {"stopCreateTime", "1700000000"}, {"rararonly", true}});

    nlohmann::json answer = login("42", "good");
    EXPECT_EQ(answer["data"]["stopCreateRole"], true);
    EXPECT_EQ(answer["data"]["stopCreateTime"], "1700000000");
    EXPECT_EQ(answer["data"]["rararonly"], true);
    EXPECT_EQ(login("42", "bad")["result"], false);
    EXPECT_EQ(asked, (std::vector<std::pair<std::string, std::string>>{{"42", "good"}, {"42", "bad"}}));
}

TEST_F(KxAggregatorApiServer, DisabledLoginAnswers30001UntilSwitchedBack) {
    api.addChannelUser("u1", "sign-u1");
    api.setLoginDisabled(true, "服务器维护中");

    // Both init and login are expected to answer error 30001 with the configured message while the
    // switch is on.
    for (const nlohmann::json& answer : {call("/v1/api/init", registration()), login("u1", "sign-u1")}) {
        EXPECT_EQ(answer["result"], false);
        EXPECT_EQ(answer["error"]["id"], 30001);
        EXPECT_EQ(answer["error"]["message"], "服务器维护中");
    }
    // The refused init still stored its registration, though no login was recorded.
    EXPECT_EQ(api.registrations().size(), 1u);  // the device is still known
    EXPECT_TRUE(api.logins().empty());

    api.setLoginDisabled(false);
    EXPECT_EQ(login("u1", "sign-u1")["result"], true);
}

TEST_F(KxAggregatorApiServer, CreatesOrdersWithAnOrderId) {
    api.addChannelUser("u1", "sign-u1");
    ASSERT_EQ(login("u1", "sign-u1")["result"], true);

    nlohmann::json first = call("/v1/order/orderpay", orderParams("u1"));
    nlohmann::json second = call("/v1/order/orderpay", orderParams("u1"));
    ASSERT_EQ(first["result"], true) << first;
    const std::string orderId = first["data"]["order_id"];
    // Order ids are expected to be 19 decimal digits and to differ between calls.
    EXPECT_TRUE(std::regex_match(orderId, std::regex("[0-9]{19}"))) << orderId;
    EXPECT_NE(second["data"]["order_id"], orderId);
    EXPECT_EQ(first["data"]["cp_order_id"], "cp-1");

    std::optional<AggregatorApiServer::Order> order = api.order(orderId);
    ASSERT_TRUE(order);
    EXPECT_EQ(order->uid, "u1");
    EXPECT_EQ(order->goodsId, "kx.gold.60");
    EXPECT_EQ(order->amount, 6.0);
    EXPECT_EQ(order->count, 1);
    EXPECT_EQ(order->channelCode, 977);
    EXPECT_EQ(order->roleInfo["game_role_name"], "剑客");
    // A freshly created order carries no pay parameters.
    EXPECT_FALSE(order->payParams);
    EXPECT_EQ(api.orders().size(), 2u);
}

TEST_F(KxAggregatorApiServer, RefusesOrdersItShouldNotTake) {
    api.addChannelUser("u1", "sign-u1");
    // Without a prior login for the uid, the order is refused with kNotLoggedIn.
    EXPECT_EQ(call("/v1/order/orderpay", orderParams("u1"))["error"]["id"], AggregatorErrors::kNotLoggedIn);
    ASSERT_EQ(login("u1", "sign-u1")["result"], true);

    nlohmann::json noAmount = orderParams("u1");
    noAmount.erase("amount");
    nlohmann::json badRole = orderParams("u1");
    badRole["game_role_info"] = "not base64";
    for (const nlohmann::json& params : {noAmount, badRole})
        EXPECT_EQ(call("/v1/order/orderpay", params)["error"]["id"], AggregatorErrors::kBadRequest) << params;

    // While the switch is on, orders are expected to fail with id 1000 and the given message, and
    // none are stored.
    api.setOrdersRefused(true, "充值通道维护");
    nlohmann::json refused = call("/v1/order/orderpay", orderParams("u1"));
    EXPECT_EQ(refused["error"]["id"], 1000);
    EXPECT_EQ(refused["error"]["message"], "充值通道维护");
    EXPECT_TRUE(api.orders().empty());

    api.setOrdersRefused(false);
    // With the login requirement off, u7 can order even though it never logged in.
    api.setOrdersNeedLogin(false);
    EXPECT_EQ(call("/v1/order/orderpay", orderParams("u7"))["result"], true);
}

// Every public key with its type, and each call's own keys: anything else is refused, with why.
TEST_F(KxAggregatorApiServer, RefusesAMissingUnknownOrMistypedKey) {
    // Both helpers take params by value, so each case changes one key of a fresh copy.
    auto without = [](nlohmann::json params, const char* key) {
        params.erase(key);
        return params;
    };
    auto replaced = [](nlohmann::json params, const char* key, nlohmann::json value) {
        params[key] = std::move(value);
        return params;
    };
    const struct {
        const char* path;
        nlohmann::json payload;
        std::string refusal;
    } cases[] = {
        {"/v2/users/checkversion", without(publicParams(), "session_id"), "missing key \"session_id\""},
        {"/v2/users/checkversion", replaced(publicParams(), "channel_code", "977"),
         "\"channel_code\" is \"977\", not an integer"},
        {"/v2/users/checkversion", replaced(publicParams(), "platform", 2), "\"platform\" is 2, not 1"},
        {"/v2/users/checkversion", replaced(publicParams(), "sdk_v", "2.5.4"),
         "\"sdk_v\" is \"2.5.4\", not \"2.5.3\""},
        {"/v2/users/checkversion", replaced(publicParams(), "debug", 1), "\"debug\" is 1, not a boolean"},
        {"/v2/users/checkversion", replaced(publicParams(), "time", 1700000000),
         "\"time\" is 1700000000, not the time in milliseconds"},
        {"/v2/users/checkversion", replaced(publicParams(), "session_id", "ABC"),
         "\"session_id\" is \"ABC\", not 32 hexadecimal digits"},
        {"/v2/users/checkversion", replaced(publicParams(), "channelcode", 977),
         "unknown key \"channelcode\""},
        {"/v1/api/init", registration({{"capacityAll", "64"}}),
         "\"capacityAll\" is \"64\", not a decimal text with two places"},
        {"/v1/api/init", without(registration(), "is_jailbroken"), "missing key \"is_jailbroken\""},
        {"/v1/api/init", registration({{"imei", "35"}}), "\"imei\" is \"35\", not \"\""},
        {"/v2/users/checklogin", with({{"uid", "u1"}, {"token", "t"}}), "missing key \"user_name\""},
        {"/v2/users/checklogin", with({{"uid", 1001}, {"user_name", ""}, {"token", "t"}}),
         "\"uid\" is 1001, not a text"},
        {"/v1/order/orderpay", replaced(orderParams("u1"), "count", 1.5), "\"count\" is 1.5, not an integer"},
        {"/v1/order/orderpay", replaced(orderParams("u1"), "price", "6.00"),
         "\"price\" is \"6.00\", not a number"},
        {"/v1/order/orderpay", replaced(orderParams("u1"), "game_role_info", "not base64"),
         "\"game_role_info\" is not Base64 of JSON"},
        {"/v1/order/orderpay",
         replaced(orderParams("u1"), "game_role_info", NSString_Extend::base64Stringg(R"({"server_id":1})")),
         "game_role_info: \"server_id\" is 1, not a text"},
    };
    // Each case must be refused as a bad request, and the recorded refusal text must match the
    // listed one exactly.
    for (const auto& c : cases) {
        nlohmann::json reply = call(c.path, c.payload);
        EXPECT_EQ(reply["error"]["id"], AggregatorErrors::kBadRequest) << c.refusal;
        EXPECT_EQ(api.calls().back().refusal, c.refusal);
    }
    EXPECT_TRUE(api.registrations().empty());
    EXPECT_TRUE(api.orders().empty());
}

TEST_F(KxAggregatorApiServer, CanSendErrorIdsAsTexts) {
    // The id goes out as decimal text, while the call record still keeps the integer.
    api.setErrorIdsAsText(true);
    EXPECT_EQ(login("u404", "forged")["error"]["id"], std::to_string(AggregatorErrors::kLoginRejected));
    EXPECT_EQ(api.calls().back().errorId, AggregatorErrors::kLoginRejected);
    api.setErrorIdsAsText(false);
    EXPECT_EQ(login("u404", "forged")["error"]["id"], AggregatorErrors::kLoginRejected);
}

TEST_F(KxAggregatorApiServer, AnswersTheVersionCheck) {
    // The version check is expected to answer exactly the bare success envelope.
    EXPECT_EQ(call("/v2/users/checkversion", publicParams()), AggregatorWire::success());
}

TEST_F(KxAggregatorApiServer, ServesOneServiceOnSeveralHostsWithTheFirstDown) {
    api.addChannelUser("u1", "sign-u1");
    EXPECT_EQ(api.addHost("api2.rarar.example"), "https://api2.rarar.example");
    api.takeDown(0);

    const std::string body =
        makeSignedBody(with({{"uid", "u1"}, {"user_name", "玩家u1"}, {"token", "sign-u1"}}), kCode, kKey);
    // The taken-down host's name still resolves, but the connection fails.
    EXPECT_FALSE(post("/v2/users/checklogin", body).connected);
    kxtest::Answer second = post("/v2/users/checklogin", body, "api2.rarar.example");
    nlohmann::json reply = second.json();
    ASSERT_EQ(reply["result"], true);
    // Host index 1 is the second host, api2, and it served this call.
    EXPECT_EQ(api.calls().back().host, 1u);
    EXPECT_EQ(api.host(1).requestCount(), 1u);
    EXPECT_TRUE(api.isIssued("u1", reply["data"]["user_token"]));
    // One service: a login taken by one host holds on every host.
    EXPECT_EQ(api.addHost("api3.rarar.example"), "https://api3.rarar.example");
    // api3 was added after the login, yet it accepts the order because login state belongs to the
    // service, not to a single host.
    kxtest::Answer third =
        post("/v1/order/orderpay", makeSignedBody(orderParams("u1"), kCode, kKey), "api3.rarar.example");
    EXPECT_EQ(third.json()["result"], true) << third.body;
}

}  // namespace
