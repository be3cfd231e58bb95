// The channel SDK's start with the bundle's settings: missing, unreadable or incomplete settings stop
// it with the reason in the log, before any request would go out as an empty body.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "channel/core/NSString_URLEncode_WebArgument.h"
#include "channel/core/QVmsSDK.h"
#include "channel/net/CXRNetTool.h"
#include "channel/net/DecodeGzipBase64.h"
#include "channel/util/QVSettings.h"
#include "platform/foundation/PropertyList.h"
#include "platform/network/URLError.h"
#include "platform/storage/Sandbox.h"
#include "testkit/Bytes.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"
#include "tests/channel/ChannelServerFixture.h"

namespace {

using testkit::bytes;

class ChannelSettings : public ChannelServerFixture {
protected:
    void SetUp() override {
        ChannelServerFixture::SetUp();
        shippedFolder_ = ns::Bundle::main()->bundlePath();
        shipped_ = ns::readPlistFile(shippedFolder_ + "/KXSettings.plist");
        ASSERT_TRUE(shipped_.isDictionary());
    }
    void TearDown() override {
        ns::Bundle::setMainBundlePath(std::nullopt);
        for (const auto& folder : folders_) std::filesystem::remove_all(folder);
        ChannelServerFixture::TearDown();
    }
    // A copy of the shipped bundle whose settings file is the one `write` makes, or none. The folder
    // is new each time (the settings are read once per folder, for the rest of the process), in the
    // test's own home, so no earlier test of this process has used its name.
    void useBundle(const std::function<void(const std::filesystem::path&)>& write) {
        auto folder = std::filesystem::path(ns::TemporaryDirectory()) /
                      ("kx-settings-" + std::to_string(folders_.size()));
        std::filesystem::remove_all(folder);
        std::filesystem::copy(shippedFolder_, folder, std::filesystem::copy_options::recursive);
        std::filesystem::remove(folder / "KXSettings.plist");
        folders_.push_back(folder);
        if (write) write(folder / "KXSettings.plist");
        ns::Bundle::setMainBundlePath(folder.string());
    }
    std::function<void(const std::filesystem::path&)> settingsWith(
        const std::function<void(ns::Dictionary&)>& change) {
        return [this, change](const std::filesystem::path& file) {
            ns::Dictionary entries = shipped_.dictionary();
            change(entries);
            ns::writePlistFile(ns::Value(entries), file.string(), ns::PropertyListXMLFormat_v1_0);
        };
    }

    std::string shippedFolder_;
    ns::Value shipped_;
    std::vector<std::filesystem::path> folders_;
};

}  // namespace

TEST_F(ChannelSettings, AStartWithoutUsableSettingsStopsWithTheReason) {
    const struct {
        const char* name;
        std::function<void(const std::filesystem::path&)> write;
        std::string reason;
    } cases[] = {
        {"no file", nullptr, "the bundle has no settings file KXSettings.plist"},
        {"not a property list", [](const std::filesystem::path& f) { std::ofstream(f) << "<plist><dict>"; },
         "the settings file KXSettings.plist cannot be read"},
        {"a short key table", settingsWith([](ns::Dictionary& d) {
             ns::Array table = d["QVCodecKeyTable"].array();
             table.pop_back();
             d.set("QVCodecKeyTable", ns::Value(table));
         }),
         "KXSettings.plist: \"QVCodecKeyTable\" must hold 64 texts of one character"},
        {"no key table", settingsWith([](ns::Dictionary& d) { d.remove("QVCodecKeyTable"); }),
         "KXSettings.plist: \"QVCodecKeyTable\" must hold 64 texts of one character"},
        {"an empty key-table entry", settingsWith([](ns::Dictionary& d) {
             ns::Array table = d["QVCodecKeyTable"].array();
             table[5] = ns::Value("");
             d.set("QVCodecKeyTable", ns::Value(table));
         }),
         "KXSettings.plist: \"QVCodecKeyTable\" must hold 64 texts of one character"},
        {"no web signing key", settingsWith([](ns::Dictionary& d) { d.remove("QVWebSignKey"); }),
         "KXSettings.plist lacks \"QVWebSignKey\""},
        {"an empty task signing key",
         settingsWith([](ns::Dictionary& d) { d.set("QVTaskSignKey", ns::Value("")); }),
         "KXSettings.plist lacks \"QVTaskSignKey\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useBundle(c.write);
        ns::LogCapture log(true);
        EXPECT_EQ(QVSettings::problem(), c.reason);
        EXPECT_FALSE(QVmsSDK::didFinishLaunching());
        EXPECT_TRUE(log.contains("QVmsSDK: the channel SDK cannot start: " + c.reason));
        ns::RunLoop::runUntilIdle();
    }
    EXPECT_TRUE(server.requests().empty()) << "nothing was sent";

    // The shipped settings start it.
    useBundle(settingsWith([](ns::Dictionary&) {}));
    EXPECT_FALSE(QVSettings::problem());
    int before = finished_;
    EXPECT_TRUE(QVmsSDK::didFinishLaunching());
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return finished_ > before; }, testkit::kLongWait));
    ASSERT_EQ(server.requestCount("Service/getkefu"), 1u);
    EXPECT_EQ(server.lastRequest("Service/getkefu")->refusal, "");
}

// Without a key table the codec makes no body and reads none (its numbers are taken modulo the
// table's size).
TEST_F(ChannelSettings, WithoutAKeyTableTheCodecMakesAndReadsNothing) {
    useBundle(settingsWith([](ns::Dictionary& d) { d.remove("QVCodecKeyTable"); }));
    ns::LogCapture log(true);
    EXPECT_FALSE(DecodeGzipBase64::codingJSON(ns::Value::dictionary({{"a", ns::Value("1")}})));
    EXPECT_TRUE(DecodeGzipBase64::decodingJSON(bytes(testkit::gzipCompress("x182_176y"))).isNil());
    EXPECT_TRUE(log.contains("DecodeGzipBase64: the settings hold no codec key table"));
}

// A signing key that is missing or no text is no key: the web pages get no signed query rather than
// one signed with an empty key.
TEST_F(ChannelSettings, ASigningKeyThatIsMissingOrNoTextIsNoKey) {
    const struct {
        const char* name;
        std::function<void(ns::Dictionary&)> change;
    } cases[] = {
        {"missing", [](ns::Dictionary& d) { d.remove("QVWebSignKey"); }},
        {"a number", [](ns::Dictionary& d) { d.set("QVWebSignKey", ns::Value(12345)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        useBundle(settingsWith(c.change));
        ns::LogCapture log(true);
        EXPECT_FALSE(QVSettings::webSignKey());
        EXPECT_EQ(NSString_URLEncode::getWebViewURLArgument(), "");
        EXPECT_TRUE(log.contains("getWebViewURLArgument: the settings hold no web-page signing key"));
    }
    useBundle(settingsWith([](ns::Dictionary&) {}));
    EXPECT_EQ(QVSettings::webSignKey(), shipped_["QVWebSignKey"].string());
}

// The reply cap: a positive number in the settings, else 8 MiB.
TEST_F(ChannelSettings, TheReplyCapIsAPositiveNumberOrTheDefault) {
    const std::pair<ns::Value, std::size_t> cases[] = {{ns::Value(100), 100},
                                                       {ns::Value(1), 1},
                                                       {ns::Value(0), 8u * 1024 * 1024},
                                                       {ns::Value(-5), 8u * 1024 * 1024},
                                                       {ns::Value("100"), 8u * 1024 * 1024}};
    for (const auto& [setting, cap] : cases) {
        useBundle(settingsWith([&setting](ns::Dictionary& d) { d.set("QVReplyMaxBytes", setting); }));
        EXPECT_EQ(QVSettings::replyMaxBytes(), cap) << setting.description();
    }
}

// The connection client reads a reply of exactly the cap, and gives up one a byte longer.
TEST_F(ChannelSettings, TheConnectionClientReadsAReplyOfExactlyTheCap) {
    ns::LogCapture quiet(true);
    testkit::StandInServer server;
    const std::string body = testkit::gzipCompress(R"({"code":"1"})");  // longer than its text
    server.post("/reply", [&](const testkit::RecordedRequest&) {
        testkit::Reply reply;
        reply.contentType = "text/html";
        reply.body = body;
        return reply;
    });
    for (const std::size_t cap : {body.size(), body.size() - 1}) {
        SCOPED_TRACE(cap);
        useBundle(settingsWith(
            [cap](ns::Dictionary& d) { d.set("QVReplyMaxBytes", ns::Value(static_cast<long long>(cap))); }));
        ASSERT_EQ(QVSettings::replyMaxBytes(), cap);
        std::optional<ns::Value> reply;
        std::optional<ns::Error> error;
        CXRNetTool::sharedInstance()->POST(
            server.url("/reply"), ns::Value(ns::Dictionary{}), [&](const ns::Value& r) { reply = r; },
            [&](const ns::Error& e) { error = e; });
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return reply || error; }, testkit::kLongWait));
        if (cap == body.size()) {
            ASSERT_TRUE(reply);
            EXPECT_EQ((*reply)["code"].stringValue(), "1");
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, ns::URLErrorDataLengthExceedsMaximum);
        }
    }
}
