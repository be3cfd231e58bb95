// The aid client against the aid server's stand-in: a day's cache under the manual clock, the
// synchronous (5 s) and asynchronous (30 s) requests with their events, and the reply parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "paysupport/deviceid/AidManager.h"
#include "paysupport/deviceid/AidRequester.h"
#include "paysupport/deviceid/AidStorage.h"
#include "paysupport/deviceid/RAVarida.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/Restore.h"
#include "testkit/aid/AidServer.h"

namespace {

constexpr const char* kApp = "kxgame";
// Characters that must travel escaped.
constexpr const char* kToken = "tk+/=&?#[] 令牌";
constexpr double kStart = 1700000000;
constexpr double kHour = 3600;

struct EventLog : AidProtocolDelegate {
    std::vector<std::pair<long, std::string>> events;
    void onAidEventChanged(long eventCode, const std::string& aid) override {
        events.emplace_back(eventCode, aid);
    }
};
using Events = std::vector<std::pair<long, std::string>>;

class AidTest : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock(kStart);
        server.publish();
        server.addToken(kApp, kToken);
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    // The synchronous request may not run on the main thread: it runs on another while the main
    // loop turns.
    static std::string aid(const std::string& app = kApp, const std::string& token = kToken) {
        auto result = std::async(std::launch::async, [&] { return RAVarida::aid(app, token); });
        EXPECT_TRUE(ns::RunLoop::runUntil(
            [&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30));
        return result.get();
    }

    // Starts an asynchronous request and turns the main loop until it has ended.
    Events aidAsync(const std::string& token = kToken) {
        auto log = std::make_shared<EventLog>();
        RAVarida::aidAsync(kApp, token, log);
        ns::RunLoop::runUntil(
            [&] {
                return !log->events.empty() &&
                       log->events.back().first != AidProtocolDelegate::kRequestStarted;
            },
            30);
        return log->events;
    }

    std::size_t requestCount() const { return server.requests().size(); }

    testkit::AidServer server;
};

TEST_F(AidTest, TheSynchronousAidIsKeptForADay) {
    const std::string first = aid();
    const std::string vozur = RAVarida::vozur();
    EXPECT_EQ(server.aidFor(kApp, vozur), first);
    ASSERT_EQ(requestCount(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.path, std::string("/") + kApp + "/get_aid/");
    EXPECT_EQ(request.body, "type=focus-c");
    EXPECT_EQ(AidStorage::aidValue(kApp), first);
    EXPECT_EQ(AidStorage::aidGenTime(kApp), kStart);

    ns::Clock::advance(23 * kHour);
    EXPECT_EQ(aid(), first);
    EXPECT_EQ(requestCount(), 1u);

    ns::Clock::advance(1 * kHour);  // a whole day: asked again, and the server keeps it
    EXPECT_EQ(aid(), first);
    EXPECT_EQ(requestCount(), 2u);
    EXPECT_EQ(AidStorage::aidGenTime(kApp), kStart + 24 * kHour);

    server.setAid(kApp, vozur, "aid-renewed");
    ns::Clock::advance(25 * kHour);
    EXPECT_EQ(aid(), "aid-renewed");
}

// A reply that is no text carries no aid, however well its fields are placed: the stored one stays.
TEST_F(AidTest, AReplyThatIsNoTextKeepsTheStoredAid) {
    const std::string first = aid();
    server.setAid(kApp, RAVarida::vozur(), "aid-\xFF\xFE");
    ns::Clock::advance(25 * kHour);
    EXPECT_EQ(aid(), first);
    EXPECT_EQ(AidStorage::aidValue(kApp), first);
    EXPECT_EQ(requestCount(), 2u);
}

TEST_F(AidTest, ARefusedTokenOrApplicationClearsTheAid) {
    AidStorage::setAid("aid-old", kApp);
    ns::Clock::advance(25 * kHour);
    EXPECT_EQ(aid(kApp, "wrong token"), "");
    EXPECT_EQ(AidStorage::aidValue(kApp), "");
    EXPECT_EQ(aid(kApp, "wrong token"), "");  // a cleared aid counts as none: asked again
    EXPECT_EQ(requestCount(), 2u);
    EXPECT_EQ(aid("unknown-app", kToken), "");
    EXPECT_EQ(requestCount(), 3u);
    EXPECT_FALSE(aid().empty());
}

TEST_F(AidTest, EmptyArgumentsAskNothing) {
    EXPECT_EQ(aid(kApp, ""), "");
    EXPECT_EQ(aid("", kToken), "");
    EXPECT_EQ(AidManager::instance().value(kApp, kToken, ""), "");
    auto log = std::make_shared<EventLog>();
    RAVarida::aidAsync(kApp, "", log);
    RAVarida::aidAsync(kApp, kToken, nullptr);
    ns::RunLoop::runUntilIdle();
    EXPECT_TRUE(log->events.empty());
    EXPECT_EQ(requestCount(), 0u);
}

// Without a device identifier, or without a listener for the answer, the server is not asked; the
// synchronous call runs off the main thread, where it would otherwise be sent.
TEST_F(AidTest, NoIdentifierOrNoListenerAsksNothing) {
    auto none = std::async(std::launch::async, [] { return AidManager::instance().value(kApp, kToken, ""); });
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return none.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30));
    EXPECT_EQ(none.get(), "");
    EXPECT_EQ(requestCount(), 0u);

    AidManager::instance().requestAid(kApp, kToken, RAVarida::vozur(), nullptr);
    // The next request, with a listener, is the first the server sees.
    const Events events = aidAsync();
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().first, AidProtocolDelegate::kAidAvailable);
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(AidTest, TheSynchronousRequestGivesUpAfterFiveSeconds) {
    AidStorage::setAid("aid-old", kApp);
    ns::Clock::advance(25 * kHour);
    server.server().setFaults(testkit::Faults::delayed(60));
    EXPECT_EQ(aid(), "aid-old");
    EXPECT_EQ(AidStorage::aidGenTime(kApp), kStart + 25 * kHour);  // stored again
}

TEST_F(AidTest, ASynchronousRequestRefusedOnTheMainThreadLeavesTheStoredTime) {
    AidStorage::setAid("aid-old", kApp);
    ns::Clock::advance(25 * kHour);
    EXPECT_EQ(RAVarida::aid(kApp, kToken), "aid-old");
    EXPECT_EQ(AidStorage::aidGenTime(kApp), kStart) << "nothing was asked: the aid is no fresher";
    EXPECT_EQ(requestCount(), 0u);
    // Off the main thread the server is asked.
    EXPECT_FALSE(aid().empty());
    EXPECT_EQ(requestCount(), 1u);
    EXPECT_EQ(AidStorage::aidGenTime(kApp), kStart + 25 * kHour);
}

TEST_F(AidTest, TheAsynchronousRequestReportsItsEvents) {
    const Events events = aidAsync();
    const std::string fresh = *server.aidFor(kApp, RAVarida::vozur());
    EXPECT_EQ(events, (Events{{1000, ""}, {1001, fresh}}));
    EXPECT_EQ(AidStorage::aidValue(kApp), fresh);

    ns::Clock::advance(12 * kHour);  // fresh: answered at once, without a request
    EXPECT_EQ(aidAsync(), (Events{{1001, fresh}}));
    EXPECT_EQ(requestCount(), 1u);
}

TEST_F(AidTest, AFailedAsynchronousRequestKeepsTheAidAndLogsNoAddress) {
    AidStorage::setAid("aid-old", kApp);
    ns::Clock::advance(25 * kHour);
    server.server().setFaults(testkit::Faults::dropped());
    ns::LogCapture log(true);
    EXPECT_EQ(aidAsync(), (Events{{1000, "aid-old"}, {1002, "aid-old"}}));
    EXPECT_EQ(AidStorage::aidValue(kApp), "aid-old");
    EXPECT_EQ(AidStorage::aidGenTime(kApp), kStart);
    EXPECT_TRUE(log.contains("didFailWithError: "));
    for (const std::string& line : log.lines()) {
        EXPECT_EQ(line.find("tk"), std::string::npos) << line;
        EXPECT_EQ(line.find("get_aid"), std::string::npos) << line;
        EXPECT_EQ(line.find(testkit::AidServer::kHost), std::string::npos) << line;
    }
}

TEST_F(AidTest, ARequestThatCannotStartSaysSo) {
    // A bundle whose aid address is plain HTTP: nothing is sent.
    const auto folder =
        std::filesystem::temp_directory_path() / ("kx-aid-bundle-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    ns::Value settings = ns::readPlistFile(ns::Bundle::main()->bundlePath() + "/KXSettings.plist");
    settings.mutableDictionary().set("VOZURAidBaseURL", std::string("http://aid.kxpay.example/"));
    ns::writePlistFile(settings, (folder / "KXSettings.plist").string(), ns::PropertyListXMLFormat_v1_0);
    ns::Bundle::setMainBundlePath(folder.string());

    EXPECT_EQ(aidAsync(), (Events{{1003, ""}}));
    EXPECT_EQ(aid(), "");
    EXPECT_EQ(requestCount(), 0u);
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(folder);
}

TEST(AidRequest, EveryComponentIsEncodedAndTheTimeOutsAreSet) {
    EXPECT_EQ(AidRequester::postUrl("kx game/1", "t+/=&", "AB+/Cg==", "a&b"),
              "https://aid.kxpay.example/kx%20game%2F1/get_aid/?auth%5Btoken%5D=t%2B%2F%3D%26&type=vozur"
              "&id=AB%2B%2FCg%3D%3D&aid=a%26b");
    auto sync = AidRequester::request(kApp, "t", "v", "", AidRequester::kSyncTimeout);
    ASSERT_TRUE(sync);
    EXPECT_EQ(sync->HTTPMethod(), "POST");
    EXPECT_EQ(sync->HTTPBody(), ns::dataFromString("type=focus-c"));
    EXPECT_EQ(sync->timeoutInterval(), 5);
    EXPECT_EQ(AidRequester::request(kApp, "t", "v", "", AidRequester::kAsyncTimeout)->timeoutInterval(), 30);
}

TEST(AidRequest, ParsesTheReplyBySubstrings) {
    struct Case {
        std::optional<std::string> reply;
        std::string aid;
    };
    const Case cases[] = {
        {R"({"isError":false,"status":"200","data":{"aid":"A1","action":"new"}})", "A1"},
        {R"({"isError":false,"status":"200","data":{"aid":"A2","action":"changed"}})", "A2"},
        {R"({"isError":false,"status":"200","data":{"aid":"A3","action":"keep"}})", "old"},
        {R"({"isError":false,"status":"200","data":{"aid":"A4"}})", "old"},  // no action
        {R"({"isError":false,"status":"200","data":{"aid":"","action":"new"}})", "old"},
        {R"({"isError":false,"status":"200","data":{"id":"A5","action":"new"}})", "old"},
        {R"({"isError":false,"status":"200"})", "old"},
        {R"({"isError":true,"status":"401","message":"invalid token"})", ""},
        {R"({"isError":true,"status":"404","message":"unknown"})", ""},
        {R"({"isError":true,"status":"500","message":"busy"})", "old"},
        {R"({"isError":true,"status":"400","data":{"aid":"A6","action":"new"}})", "old"},
        {R"({"isError":"maybe","data":{"aid":"A7","action":"new"}})", "old"},
        {R"({"data":{"isError":false,"aid":"A8","action":"new"}})",
         "old"},  // the flag must come before the data
        // Flags inside the data are the data's: neither lets an aid through nor clears the kept one.
        {R"({"data":{"aid":"A9","isError":false,"action":"new"}})", "old"},
        {R"({"isError":true,"data":{"status":"401","reason":"x"}})", "old"},
        {"", "old"},
        {std::nullopt, "old"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AidRequester::aidFromJson(c.reply, "old"), c.aid) << c.reply.value_or("nil");
    EXPECT_TRUE(AidRequester::isContainStr("abc", "b"));
    EXPECT_FALSE(AidRequester::isContainStr("abc", "d"));
    EXPECT_TRUE(AidManager::isUpToDate(ns::Clock::now() - 23 * kHour, 1));
    EXPECT_FALSE(AidManager::isUpToDate(ns::Clock::now() - 25 * kHour, 1));
}

// Only an https address with a host is a base for the aid address.
TEST(AidRequest, OnlyAnHttpsBaseWithAHostMakesAnAddress) {
    const std::pair<const char*, bool> cases[] = {
        {"https://aid.kxpay.example/base", true},
        {"http://aid.kxpay.example/", false},
        {"https:///get/", false},
        {"https:/aid", false},
        {"file:///aid/", false},
    };
    const auto root = std::filesystem::temp_directory_path() / ("kx-aid-bases-" + std::to_string(getpid()));
    ns::Value settings = ns::readPlistFile(ns::Bundle::main()->bundlePath() + "/KXSettings.plist");
    int index = 0;
    for (const auto& [base, accepted] : cases) {
        // Settings are read once per bundle folder: each address gets its own.
        const auto folder = root / std::to_string(index++);
        std::filesystem::create_directories(folder);
        settings.mutableDictionary().set("VOZURAidBaseURL", std::string(base));
        ns::writePlistFile(settings, (folder / "KXSettings.plist").string(), ns::PropertyListXMLFormat_v1_0);
        ns::Bundle::setMainBundlePath(folder.string());
        const auto address = AidRequester::postUrl(kApp, "t", "v", "");
        EXPECT_EQ(address.has_value(), accepted) << base;
        if (accepted) {
            EXPECT_EQ(address->rfind(std::string(base) + "/" + kApp + "/get_aid/?", 0), 0u) << *address;
        }
    }
    ns::Bundle::setMainBundlePath(std::nullopt);
    std::filesystem::remove_all(root);
}

}  // namespace

// A reply that comes a byte at a time, each within the idle time-out, ends at the request's
// deadline as a failed request, and the stored aid stays.
TEST_F(AidTest, ADribbledReplyEndsAtTheDeadlineAndKeepsTheAid) {
    testkit::RestoreSetting lowered(AidRequester::requestDeadline, 2.0);
    AidStorage::setAid("aid-old", kApp);
    ns::Clock::advance(25 * kHour);
    server.server().setFaults(testkit::Faults::dribbled(1));
    ns::LogCapture log(true);
    EXPECT_EQ(aidAsync(), (Events{{1000, "aid-old"}, {1002, "aid-old"}}));
    EXPECT_TRUE(log.contains("didFailWithError: NSURLErrorDomain -1001"));
}

// Replies without bound are given up past the client's bound (counted after any gzip decoding),
// and the stored aid stays; a reply exactly at the bound is read.
TEST_F(AidTest, RepliesPastTheBoundFailAndKeepTheAid) {
    constexpr std::size_t kMax = AidRequester::kMaxReplyLength;
    for (const auto& c : testkit::boundCases(kMax)) {
        SCOPED_TRACE(c.name);
        AidStorage::setAid("aid-old", kApp);
        ns::Clock::advance(25 * kHour);
        server.server().setFaults(c.faults);
        ns::LogCapture log(true);
        const Events events = aidAsync();
        server.server().clearFaults();
        if (c.read) {
            const std::string fresh = *server.aidFor(kApp, RAVarida::vozur());
            EXPECT_EQ(events, (Events{{1000, "aid-old"}, {1001, fresh}}));
        } else {
            EXPECT_EQ(events, (Events{{1000, "aid-old"}, {1002, "aid-old"}}));
            EXPECT_TRUE(log.contains("didFailWithError: NSURLErrorDomain -1103"));
        }
    }
}
