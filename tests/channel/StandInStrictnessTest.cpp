// The channel stand-in is as strict as the real server: each rule refuses a bad request (and says
// why in its log), its replies vary as the server's do, and its faults act per path. The codec both
// sides share is pinned by a vector made outside this code base.
#include <httplib.h>

#include <cstdlib>

#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/cxrLFCGzipUtillity.h"
#include "platform/foundation/Json.h"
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
            {"f", "c"},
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
