// The channel stand-in is as strict as the real server: each rule refuses a bad request (and says
// why in its log), its replies vary as the server's do, and its faults act per path. The codec both
// sides share is pinned by a vector made outside this code base.
#include <httplib.h>

#include <cstdlib>

#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/cxrLFCGzipUtillity.h"
#include "platform/foundation/Json.h"
#include "testkit/channel/ChannelPathTable.h"
#include "tests/channel/ChannelServerFixture.h"

namespace {

// {"z":"tolvek001"} in the wire text, made with the bundle's key table:
//   python3 -c 'import plistlib,base64,json
//   t=plistlib.load(open("resources/KXSettings.plist","rb"))["QVCodecKeyTable"]
//   b=base64.b64encode(json.dumps({"z":"tolvek001"},separators=(",",":")).encode()).decode()
//   print("x"+"_".join(str(ord(c)+ord(t[i%64][0])) for i,c in enumerate(b))+"y")'
constexpr const char* kGoldenShort =
    "x182_176_181_89_193_20119_177_155_209_135_171_186_157_221_22911_190_174_101_155_172_192_152_149_22330y";
// {"z":"tolvek001","pad":"q"*40}: 72 Base64 characters, so CR LF after the 64th; the same command
// with b="\r\n".join(b[i:i+64] for i in range(0,len(b),64)) before the last line.
constexpr const char* kGoldenLong =
    "x182_176_181_89_193_20119_177_155_209_135_171_186_157_221_22911_190_174_101_155_172_192_147_220_22374_"
    "171_119_186_144_147_160_210_141_185_137_191_158_177_144_172_20233_182_139_187_163_167_141_168_181_174_"
    "191_28093_202_210_151_143_225_186_214_180_190_23764_194_154_214_94_65_206_123_190_20133_165_138_179_"
    "184_213_159_127_232_22924_164_167_153_189_140_189_162_200_22352_146_105y";

std::string inflated(const ns::Data& body) {
    auto text = cxrLFCGzipUtillity::uncompressZippedData(body, 1024 * 1024);
    return text ? ns::stringFromData(*text) : std::string("<not gzip>");
}

}  // namespace

TEST(ChannelWireGolden, BothSidesWriteAndReadTheVectorMadeElsewhere) {
    const nlohmann::json shortJson = {{"z", "tolvek001"}};
    const nlohmann::json longJson = {{"z", "tolvek001"}, {"pad", std::string(40, 'q')}};
    // The stand-in reads the client's request text, line breaks included.
    EXPECT_EQ(testkit::decodeChannelBody(testkit::gzipCompress(kGoldenShort)), shortJson);
    EXPECT_EQ(testkit::decodeChannelBody(testkit::gzipCompress(kGoldenLong)), longJson);
    // The client writes exactly that text.
    auto body = DecodeGzipBase64::codingJSON(ns::JSONSerialization::JSONObjectWithString(shortJson.dump()));
    ASSERT_TRUE(body);
    EXPECT_EQ(inflated(*body), kGoldenShort);
    // The stand-in's reply to it is the same numbers, which the client decodes.
    std::string reply = testkit::encodeChannelBody(shortJson);
    EXPECT_EQ(inflated(ns::Data(reply.begin(), reply.end())), kGoldenShort);
    std::string golden = testkit::gzipCompress(kGoldenShort);
    EXPECT_EQ(DecodeGzipBase64::decodingJSON(ns::Data(golden.begin(), golden.end()))["z"],
              ns::Value("tolvek001"));
}

class ChannelStrictness : public ChannelServerFixture {
protected:
    // A request as any HTTP client could send it, to the stand-in's loopback port.
    httplib::Result raw(const std::string& method, const std::string& path, const std::string& body,
                        const std::string& contentType) {
        httplib::SSLClient client("127.0.0.1", server.http().port());
        client.set_ca_cert_path(std::getenv("KX_CA_FILE"));
        client.enable_server_certificate_verification(false);
        httplib::Headers headers{{"Host", testkit::ChannelServer::kHost}};
        const std::string target = "/sdkapicoupon2/" + path;
        if (method == "GET") return client.Get(target, headers);
        if (method == "PUT") return client.Put(target, headers, body, contentType);
        return client.Post(target, headers, body, contentType);
    }
    // Posts form fields: the reply, or the error's code.
    ns::Value postB(const std::string& path, ns::Dictionary params,
                    std::optional<ns::Error>* error = nullptr) {
        ns::Value reply;
        call([&](Outcome&) {
            CXRSdpNetTool::sharedTool()->PostWithURLString(
                path, ns::Value(std::move(params)), [&](const ns::Value& r) { reply = r; },
                [&](const ns::Error& e) {
                    if (error) *error = e;
                });
        });
        return reply;
    }
    std::string lastRefusal(const std::string& path) {
        auto last = server.lastRequest(path);
        return last ? last->refusal : "<no request>";
    }
};

// A password login's keys, as the client sends them.
ns::Dictionary loginKeys() {
    return {{"z", "tolvek001"},
            {"b", "abc123"},
            {"c", "3"},
            {"d", "265"},
            {"e", "00000000-0000-0000-0000-000000000000"},
            {"f", "tolvek_ios_1052"},
            {"x", "1052"}};
}

TEST_F(ChannelStrictness, EveryPathTakesOnlyItsOwnTransport) {
    // Form fields on an encoded path, an encoded body on a form path: no such route (404).
    std::optional<ns::Error> error;
    ns::LogCapture quiet(true);
    postB("login/dologin", loginKeys(), &error);
    ASSERT_TRUE(error);
    EXPECT_EQ(lastRefusal("login/dologin"), "form fields on a path that takes an encoded body");
    EXPECT_TRUE(postA("Sdkhome/yzm", {{"sj", "13800000001"}, {"username", ""}, {"type", "8"}}).isNil());
    EXPECT_EQ(lastRefusal("Sdkhome/yzm"), "an encoded body on a path that takes form fields");
    EXPECT_TRUE(postA("login/nowhere", loginKeys()).isNil());
    EXPECT_EQ(lastRefusal("login/nowhere"), "the server has no path \"login/nowhere\"");
    // The same requests on their own transports are taken.
    EXPECT_EQ(postA("login/dologin", loginKeys())["z"].intValue(), 1);
    EXPECT_EQ(lastRefusal("login/dologin"), "");
    EXPECT_EQ(postB("Sdkhome/yzm", {{"sj", "13800000001"}, {"username", ""}, {"type", "8"}})["a"].intValue(),
              1);
}

TEST_F(ChannelStrictness, TheEncodedEnvelopeMustBeAPostOfTextHtmlFramedXY) {
    const std::string good = testkit::gzipCompress(kGoldenShort);
    const struct {
        const char* name;
        std::string method, contentType, body;
        int status;
        std::string refusal;  // a prefix
    } cases[] = {
        {"as sent by the client", "POST", "text/html", good, 200, "missing key"},
        {"another content type", "POST", "application/octet-stream", good, 200,
         "an encoded body sent as \"application/octet-stream\""},
        {"PUT", "PUT", "text/html", good, 200, "an encoded body sent with PUT"},
        {"GET", "GET", "", "", 404, "form fields on a path"},
        {"not gzip", "POST", "text/html", kGoldenShort, 200,
         "the encoded body cannot be read: the body is not gzip"},
        {"other framing", "POST", "text/html",
         testkit::gzipCompress("a" + std::string(kGoldenShort).substr(1)), 200,
         "the encoded body cannot be read: the numbers are not framed"},
        {"a part that is no number", "POST", "text/html", testkit::gzipCompress("x182_1a6y"), 200,
         "the encoded body cannot be read: a part"},
        {"an empty body", "POST", "text/html", "", 200, "the encoded body cannot be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        httplib::Result result = raw(c.method, "login/dologin", c.body, c.contentType);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, c.status);
        EXPECT_EQ(lastRefusal("login/dologin").rfind(c.refusal, 0), 0u) << lastRefusal("login/dologin");
        if (c.status != 200) continue;
        // Refused in the path's own family, never answered as if the body were empty and fine.
        auto reply = DecodeGzipBase64::decodingJSON(ns::Data(result->body.begin(), result->body.end()));
        EXPECT_EQ(reply["z"].intValue(), 0);
        EXPECT_EQ(reply["x"], ns::Value("参数错误"));
    }
}

TEST_F(ChannelStrictness, EachCallMustSendItsKeysWithTheirFixedValues) {
    auto without = [](ns::Dictionary keys, const std::string& key) {
        keys.remove(key);
        return keys;
    };
    auto with = [](ns::Dictionary keys, const std::string& key, ns::Value value) {
        keys.set(key, std::move(value));
        return keys;
    };
    const struct {
        const char* name;
        std::string path;
        ns::Dictionary keys;
        std::string refusal;
    } cases[] = {
        {"missing key", "login/dologin", without(loginKeys(), "x"), "missing key \"x\""},
        {"misnamed key", "login/dologin", with(without(loginKeys(), "z"), "u", ns::Value("tolvek001")),
         "unknown key \"u\"; missing key \"z\""},
        {"phone type", "login/dologin", with(loginKeys(), "c", ns::Value("2")),
         "key \"c\" is \"2\", not \"3\""},
        {"a number for a text", "login/dologin", with(loginKeys(), "d", ns::Value(265)),
         "key \"d\" is 265, not a text"},
        {"SDK version",
         "Service/getkefu",
         {{"z", "1052"}, {"x", "ios"}, {"v", "5"}, {"g", "265"}, {"f", "c"}},
         "key \"v\" is \"5\", not \"4\""},
        {"operating system",
         "Service/getkefu",
         {{"z", "1052"}, {"x", "android"}, {"v", "4"}, {"g", "265"}, {"f", "c"}},
         "key \"x\" is \"android\", not \"ios\""},
        {"logout's phone type",
         "login/logout",
         {{"z", "tolvek001"}, {"b", "4"}, {"c", "265"}, {"e", "c"}, {"f", "1052"}, {"h", "17.0"}, {"d", "a"}},
         "key \"b\" is \"4\", not \"3\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ns::Value reply = postA(c.path, c.keys);
        EXPECT_EQ(lastRefusal(c.path), c.refusal);
        EXPECT_FALSE(reply.isNil());
    }
    // The form transport's code purposes.
    ns::Value refused = postB("Sdkhome/yzm", {{"sj", "13800000001"}, {"username", ""}, {"type", "9"}});
    EXPECT_EQ(refused["a"].intValue(), 0);
    EXPECT_EQ(lastRefusal("Sdkhome/yzm"), "key \"type\" has the unknown value \"9\"");
    EXPECT_FALSE(server.smsCode("13800000001", "9"));
    EXPECT_EQ(server.refusals().size(), std::size(cases) + 1);
}

TEST_F(ChannelStrictness, RepliesVaryAsTheRealServersDo) {
    // Statuses the client reads by value go out as numbers, optional keys as null or not at all.
    ns::Value login = postA("login/dologin", loginKeys());
    EXPECT_TRUE(login["z"].isInteger());
    EXPECT_EQ(login["z"].intValue(), 1);
    EXPECT_TRUE(login["lmit"].isNull());
    EXPECT_TRUE(login["ic"].isNil());
    EXPECT_TRUE(login["tk"].isString());
    // A refusal keeps its message.
    ns::Dictionary wrong = loginKeys();
    wrong.set("b", ns::Value("wrong"));
    ns::Value refused = postA("login/dologin", wrong);
    EXPECT_EQ(refused["z"], ns::Value(0));
    EXPECT_EQ(refused["x"], ns::Value("账号或密码错误"));
    // A status the client compares with the text "1" stays a text.
    ns::Value balance = postA("Ttbpay/getTTB", {{"z", "1052"}, {"b", "tolvek001"}});
    EXPECT_EQ(balance["z"], ns::Value("1"));
    // Switched off: the server's plain texts.
    server.setReplyVariation(false);
    EXPECT_EQ(postA("login/dologin", loginKeys())["z"], ns::Value("1"));
}

TEST_F(ChannelStrictness, FaultsActOnSeveralPathsAtOnce) {
    ns::LogCapture quiet(true);
    NetWorkManager::sharedInstance()->setRequestTimeout(kClientTimeout);
    server.setFault("login/dologin", testkit::ChannelFault::Delay, 5);
    server.setFault("Ttbpay/getTTB", testkit::ChannelFault::Drop);
    server.setFault("Service/getkefu", testkit::ChannelFault::EmptyBody);
    for (const char* path : {"login/dologin", "Ttbpay/getTTB", "Service/getkefu"}) {
        bool failed = false;
        call([&](Outcome&) {
            NetWorkManager::sharedInstance()->PostCouponURL(
                path, ns::Value(loginKeys()), nullptr,
                [&](const std::optional<ns::Error>&) { failed = true; });
        });
        EXPECT_TRUE(failed) << path;
    }
    // A path without a fault still answers.
    NetWorkManager::sharedInstance()->setRequestTimeout(10);
    EXPECT_EQ(postA("Ttbpay/getDJQ", {{"z", "1052"}, {"b", "tolvek001"}, {"c", "265"}})["z"], ns::Value("1"));
}

TEST_F(ChannelStrictness, TheFormTransportFailsOnAStrangeContentType4xxAnd502WithJson) {
    ns::LogCapture quiet(true);
    const ns::Dictionary fields{{"sj", "13800000001"}, {"username", ""}, {"type", "8"}};
    for (auto fault :
         {testkit::ChannelFault::UnacceptableContentType, testkit::ChannelFault::NotFoundWithReply,
          testkit::ChannelFault::BadGatewayWithReply}) {
        server.setFault("Sdkhome/yzm", fault);
        std::optional<ns::Error> error;
        ns::Value reply = postB("Sdkhome/yzm", fields, &error);
        EXPECT_TRUE(error) << static_cast<int>(fault);
        EXPECT_TRUE(reply.isNil());
        auto raw = server.http().lastRequest();
        ASSERT_TRUE(raw);
    }
    server.clearOverrides();
    EXPECT_EQ(postB("Sdkhome/yzm", fields)["a"].intValue(), 1);
}

namespace {

// A request the path's rules take: every required key with a value it takes (the fixed one, the
// first allowed, the configured id, the seed account where the path reads one).
ns::Dictionary takenKeys(const testkit::ChannelPathEntry& entry, const testkit::ChannelIds& ids) {
    ns::Dictionary keys;
    for (const testkit::ChannelKeyRule& rule : *entry.keys) {
        if (!rule.required) continue;
        std::string value = "1";
        if (rule.value) value = *rule.value;
        if (!rule.oneOf.empty()) value = rule.oneOf.front();
        if (rule.id == testkit::ChannelId::Game) value = ids.game;
        if (rule.id == testkit::ChannelId::App) value = ids.app;
        if (rule.id == testkit::ChannelId::Channel) value = ids.channel;
        if (rule.key == entry.userKey) value = testkit::ChannelServer::kSeedUser;
        keys.set(rule.key, ns::Value(value));
    }
    return keys;
}

}  // namespace

// Every path the client calls has its key rules, and each required key, dropped, is refused: a call
// that loses a key fails against the stand-in as it would against the server.
TEST_F(ChannelStrictness, EveryPathRefusesEachOfItsRequiredKeysDropped) {
    ns::LogCapture quiet(true);
    const testkit::ChannelIds ids = server.ids();
    EXPECT_EQ(ids.game, "265");
    EXPECT_EQ(ids.app, "1052");
    EXPECT_EQ(ids.channel, "tolvek_ios_1052");
    auto send = [&](const std::string& path, char transport, ns::Dictionary keys) {
        if (transport == 'A')
            postA(path, std::move(keys));
        else
            postB(path, std::move(keys));
        return lastRefusal(path);
    };
    std::size_t dropped = 0;
    for (const std::string& path : testkit::channelPaths()) {
        SCOPED_TRACE(path);
        const testkit::ChannelPathEntry* entry = testkit::channelPath(path);
        ASSERT_TRUE(entry);
        ASSERT_TRUE(entry->keys) << "a path without key rules takes any keys";
        const ns::Dictionary keys = takenKeys(*entry, ids);
        EXPECT_EQ(send(path, entry->transport, keys), "");
        for (const testkit::ChannelKeyRule& rule : *entry->keys) {
            if (!rule.required) continue;
            ns::Dictionary without = keys;
            without.remove(rule.key);
            EXPECT_EQ(send(path, entry->transport, without), "missing key \"" + rule.key + "\"");
            ++dropped;
        }
    }
    EXPECT_GT(dropped, 0u);
}

// The ids a request names must be the configured ones, and the lists of one player's data answer
// only for an account the server has.
TEST_F(ChannelStrictness, IdsMustBeTheConfiguredOnesAndUserListsNeedAKnownAccount) {
    ns::LogCapture quiet(true);
    const struct {
        const char* key;
        const char* configured;
    } ids[] = {{"d", "265"}, {"x", "1052"}, {"f", "tolvek_ios_1052"}};
    for (const auto& id : ids) {
        SCOPED_TRACE(id.key);
        ns::Dictionary keys = loginKeys();
        keys.set(id.key, ns::Value("999"));
        EXPECT_EQ(postA("login/dologin", keys)["z"].intValue(), 0);
        EXPECT_EQ(
            lastRefusal("login/dologin"),
            std::string("key \"") + id.key + "\" is \"999\", not the configured \"" + id.configured + "\"");
    }
    const ns::Dictionary bookings{
        {"username", "tolvek001"}, {"type", "ios"}, {"cpsId", "tolvek_ios_1052"}, {"pagecode", "1"}};
    EXPECT_EQ(postB("Sdkhome/bookinglist", bookings)["now_page"], ns::Value("1"));
    for (const char* user : {"nobody", ""}) {
        SCOPED_TRACE(user);
        ns::Dictionary keys = bookings;
        keys.set("username", ns::Value(user));
        ns::Value reply = postB("Sdkhome/bookinglist", keys);
        EXPECT_EQ(reply["a"].intValue(), 0);
        EXPECT_EQ(reply["b"], ns::Value("用户不存在"));
        EXPECT_TRUE(reply["lists"].isNil());
    }
    // The cashier's pay ways name the player; the information request names none.
    const ns::Dictionary payWays{{"z", "1052"}, {"b", "265"}, {"zz", "nobody"}, {"bb", "tolvek_ios_1052"}};
    ns::Value refused = postA("PayBillion/getPayWayios", payWays);
    EXPECT_EQ(refused["code"].intValue(), 0);
    EXPECT_EQ(refused["msg"], ns::Value("用户不存在"));
    EXPECT_EQ(
        postA("PayBillion/getPayWayios", {{"z", "1052"}, {"b", "265"}, {"h", "ad"}, {"os", "ios"}})["code"],
        ns::Value("1"));
}
