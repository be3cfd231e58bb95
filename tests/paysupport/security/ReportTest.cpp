// The device-data report against the gateway stand-in: the request it sends, the result dictionary
// for every answer shape, the 30 s bound, and the gateway chosen by mode.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "paysupport/security/ASSApplistModel.h"
#include "paysupport/security/ASSBoundedCall.h"
#include "paysupport/security/ASSCommon.h"
#include "paysupport/security/ASSNetworkCoordinator.h"
#include "paysupport/security/ASSRPCConfig.h"
#include "paysupport/security/ASSRPCUpdater.h"
#include "paysupport/security/TSCENTERServices.h"
#include "platform/device/DeviceProfile.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/paysupport/security/SecurityGatewayFixture.h"

namespace {

// The arguments behind every report in this file; the "vozur" value is what the first test expects
// back as the request's dataMap IC2.
const ns::Value kReportArguments =
    ns::Value::dictionary({{"vozur", "VOZUR-1"}, {"tid", "TID-1"}, {"umidtoken", ""}, {"userid", ""}});

// Fills a collector as a report does (static info from the arguments, IC4 set, dynamic info
// refreshed), then returns updateStaticInfo's result dictionary. Each call sends one request
// through the fixture's gateway, which the tests read back from security.reports() and
// rpc.lastCall().
ns::Dictionary reportWith(const ASSStorageModel& model) {
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(kReportArguments);
    collector.updateIC4("RANDOM");
    collector.updateDynamicInfo();
    return ASSNetworkCoordinator::updateStaticInfo(collector, kReportArguments, model);
}

// Two tests change the report's wait bound and switch to the manual clock through static setters.
// TearDown puts both back, so a later test never inherits a shortened bound or a frozen clock.
class Report : public SecurityGatewayTest {
protected:
    void TearDown() override {
        ASSNetworkCoordinator::setReportWaitSeconds(ASSBoundedCall::kRpcWaitSeconds);
        ns::Clock::useRealClock();
    }
};

TEST_F(Report, AFirstReportSendsEmptyIdsAndEveryFact) {
    const ns::Dictionary result = reportWith(ASSStorageModel{});
    // The server's currentTime comes back under the key "time", as the answer-shape cases below
    // show for the other members.
    const ns::Dictionary expected{
        {"success", 1}, {"apdid", "server-apdid"}, {"token", "server-token"}, {"time", "1700000000"}};
    EXPECT_EQ(result, expected);
    ASSERT_EQ(security.reports().size(), 1u);
    const auto request = security.reports().front();
    EXPECT_EQ(request["apdid"], "");
    EXPECT_EQ(request["token"], "");
    EXPECT_EQ(request["lastTime"], "");
    EXPECT_EQ(request["umidToken"], "");
    // Only the presence of these dataMap keys is checked; IC2 is the one value compared.
    for (const char* key : {"IE1", "IE2", "IE13", "ID4", "ID19", "IA1", "IA4", "IC1", "IC4", "IL3"})
        EXPECT_TRUE(request["dataMap"].contains(key)) << key;
    EXPECT_EQ(request["dataMap"]["IC2"], "VOZUR-1");
    EXPECT_EQ(security.malformedCount(), 0u);
    // lastCall is the gateway's record of the report call itself, including whether its body was
    // to be compressed.
    EXPECT_TRUE(rpc.lastCall()->gzipped) << "the report asks for a compressed body";
}

// The stored model's apdid, localToken and timeStamp go out as the request's apdid, token and
// lastTime, in place of the empty values a fresh model sends.
TEST_F(Report, TheCarriedModelGoesBack) {
    ASSStorageModel model;
    model.apdid = "old-apdid";
    model.localToken = "old-token";
    model.timeStamp = "1600000000";
    reportWith(model);
    const auto request = security.reports().at(0);
    EXPECT_EQ(request["apdid"], "old-apdid");
    EXPECT_EQ(request["token"], "old-token");
    EXPECT_EQ(request["lastTime"], "1600000000");
}

// Four answers and the dictionary each gives. Only some members are carried over, under new keys:
// currentTime→time, vkeySwitch→vkeyon, bugTrackSwitch→logon, appListVer→appver; version and
// resultCode are dropped. A false or missing success yields only success 0, even when apdid and
// token came with it.
TEST_F(Report, ResultDictionaryForEachAnswerShape) {
    const struct {
        const char* name;
        nlohmann::json result;
        ns::Dictionary expected;
    } cases[] = {
        {"apdid and token only",
         {{"success", true}, {"apdid", "A"}, {"token", "T"}},
         {{"success", 1}, {"apdid", "A"}, {"token", "T"}}},
        {"every member",
         {{"success", true},
          {"apdid", "A"},
          {"token", "T"},
          {"currentTime", "9"},
          {"vkeySwitch", "101"},
          {"bugTrackSwitch", "0"},
          {"appListVer", "v"},
          {"version", "3"},
          {"resultCode", "0"}},
         {{"success", 1},
          {"apdid", "A"},
          {"token", "T"},
          {"time", "9"},
          {"vkeyon", "101"},
          {"logon", "0"},
          {"appver", "v"}}},
        {"refused", {{"success", false}, {"apdid", "A"}, {"token", "T"}}, {{"success", 0}}},
        {"no success member", {{"apdid", "A"}, {"token", "T"}}, {{"success", 0}}},
    };
    for (const auto& c : cases) {
        security.setReportResult(c.result);
        EXPECT_EQ(reportWith(ASSStorageModel{}), c.expected) << c.name;
    }
}

TEST(ASSNetworkCoordinator, NoResultIsNoSuccess) {
    // A null result gives success 0. So does a result that has an apdid but whose success was
    // never set.
    EXPECT_EQ(ASSNetworkCoordinator::parseRPCResult(nullptr), (ns::Dictionary{{"success", 0}}));
    auto refused = std::make_shared<TSCENTERDeviceDataReportResult>();
    refused->apdid = "A";
    EXPECT_EQ(ASSNetworkCoordinator::parseRPCResult(refused), (ns::Dictionary{{"success", 0}}));
}

// An app-list answer that is no object leaves neither a list nor a version, and ends the request.
TEST(ASSNetworkCoordinator, AnAnswerThatIsNoObjectClearsTheAppList) {
    // The model is the process's: the next test finds it as it was.
    struct Kept {
        ns::Value version = ASSApplistModel::getAppSchemeVersion();
        ns::Value list = ASSApplistModel::getAppSchemeList();
        bool inRequest = ASSApplistModel::isInRequest();
        ~Kept() {
            ASSApplistModel::setAppSchemeVersion(version);
            ASSApplistModel::setAppSchemeList(list);
            ASSApplistModel::setInRequest(inRequest);
        }
    } kept;
    // Each answer starts from a filled model: version v1, a one-item list and a request in flight.
    // All three answers clear the version and the list and turn the flag off. That includes the
    // dictionary, which carries appListVer, so a version alone is not kept.
    for (const ns::Value& answer :
         {ns::Value(), ns::Value("text"), ns::Value::dictionary({{"appListVer", "v"}})}) {
        ASSApplistModel::setAppSchemeVersion("v1");
        ASSApplistModel::setAppSchemeList(ns::Value::array({"a"}));
        ASSApplistModel::setInRequest(true);
        ASSNetworkCoordinator::saveApplistCmd(answer);
        EXPECT_TRUE(ASSApplistModel::getAppSchemeVersion().isNil()) << answer.description();
        EXPECT_TRUE(ASSApplistModel::getAppSchemeList().isNil()) << answer.description();
        EXPECT_FALSE(ASSApplistModel::isInRequest());
    }
}

// A log message that is not there is sent as null, never as empty text.
TEST_F(Report, AMissingLogMessageIsSentAsNull) {
    // Each message paired with the JSON it must become inside requestData: no message becomes JSON
    // null, and the empty and non-empty texts go out unchanged.
    const std::pair<std::optional<std::string>, nlohmann::json> cases[] = {
        {std::nullopt, nullptr}, {std::string(""), ""}, {std::string("text"), "text"}};
    ASSRPCConfig::registerForOperation(TSCENTERErrorLogOperationType, false, false);  // as the log's sender
    for (const auto& [message, sent] : cases) {
        // None of them is a framed log, so the gateway refuses each after reading it.
        EXPECT_THROW(TSCENTERBugTrackMessageService().logCollect(message), ns::Exception);
        ASSERT_TRUE(rpc.lastCall());
        EXPECT_EQ(rpc.lastCall()->operationType, TSCENTERErrorLogOperationType);
        // The message is sent as the single element of the request array.
        EXPECT_EQ(rpc.lastCall()->requestData, nlohmann::json::array({sent}));
    }
}

// The first and the second app-list command requests go to operations of their own.
TEST_F(Report, TheAppListCommandsGoToTheirOwnOperations) {
    ASSRPCUpdater updater;
    updater.sendFirstApplistCmdRequest(TSCENTERAppListCmdRequest{});
    ASSERT_EQ(rpc.calls().size(), 1u);
    EXPECT_EQ(rpc.lastCall()->operationType, TSCENTERAppListCmdOperationType);
    updater.sendSecondApplistCmdRequest(TSCENTERAppListCmdRequest{});
    ASSERT_EQ(rpc.calls().size(), 2u);
    EXPECT_EQ(rpc.lastCall()->operationType, TSCENTERAppListCmdReGetOperationType);
}

// A reply without a result is no answer: the updater hands back nothing rather than an empty result.
TEST_F(Report, AReplyWithoutAResultIsNoAnswer) {
    // A success reply whose body holds a resultStatus but no result member; sendStaticRequest
    // answers it with nullptr, not with a default result object.
    testkit::Reply reply = testkit::RpcGateway::success(nullptr);
    reply.body = R"({"resultStatus":1000})";
    rpc.answer(TSCENTERReportOperationType, reply);
    EXPECT_EQ(ASSRPCUpdater().sendStaticRequest(TSCENTERDeviceDataReportRequest{}), nullptr);
}

// Two ways the call can fail: the gateway answering with failure status 3000, then no server at
// all. The failure setting is cleared between them, so the second report depends only on the
// stopped server. Both give success 0.
TEST_F(Report, AGatewayFailureIsNoSuccess) {
    security.setReportFailure(3000);
    EXPECT_EQ(reportWith(ASSStorageModel{}), (ns::Dictionary{{"success", 0}}));
    security.setReportFailure(std::nullopt);
    rpc.server().stop();
    EXPECT_EQ(reportWith(ASSStorageModel{}), (ns::Dictionary{{"success", 0}}));
}

// The constant is checked at 30 s, then the bound is cut to 0.5 s. The held report gets no answer
// within that time, so the result is success 0. After release the request still shows up in the
// gateway's reports, so the request was sent and only its late answer was dropped.
TEST_F(Report, AnAnswerLaterThanTheBoundIsDropped) {
    EXPECT_EQ(ASSBoundedCall::kRpcWaitSeconds, 30.0);
    ASSNetworkCoordinator::setReportWaitSeconds(0.5);  // the bound itself, shortened for the test
    security.hold(testkit::SecurityGateway::kReport);
    EXPECT_EQ(reportWith(ASSStorageModel{}), (ns::Dictionary{{"success", 0}}));
    security.release();
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return security.reports().size() == 1; }, testkit::kLongWait));
}

// The bound is read on the platform clock: at 29.9 s the report still takes a late answer, at 30 s it
// gives up at once, well before the RPC's own 10 s real-time limit could end the wait.
TEST_F(Report, TheThirtySecondBoundIsMeasuredOnTheClock) {
    // advance is how far the manual clock moves while the report is held; answered is whether the
    // answer should still be taken.
    struct Case {
        double advance;
        bool answered;
    };
    // At 29.9 s the gateway is released before the wait ends, so the report ends with success 1.
    // At exactly 30.0 s nothing is released, yet the report must end within kShortWait with
    // success 0. A wait of exactly 30 s therefore already counts as past the bound.
    for (const Case c : {Case{29.9, true}, Case{30.0, false}}) {
        SCOPED_TRACE(c.advance);
        ns::Clock::useManualClock();
        security.hold(testkit::SecurityGateway::kReport);
        std::atomic<bool> ended = false;
        ns::Dictionary result;
        // The report blocks until answered or given up, so it runs on its own thread while this
        // thread moves the clock.
        std::thread reporter([&] {
            result = reportWith(ASSStorageModel{});
            ended = true;
        });
        const bool reached = testkit::spinUntil(
            [&] { return security.waiting(testkit::SecurityGateway::kReport) == 1; }, testkit::kWait);
        // The clock moves only once the gateway holds exactly one waiting report. Before that the
        // bound could not have started.
        if (reached) ns::Clock::advance(c.advance);
        if (c.answered) security.release();
        const bool endedInTime = testkit::spinUntil([&] { return ended.load(); }, testkit::kShortWait);
        // Frees the held request in the case that gave up, so the gateway no longer holds it when
        // the thread is joined.
        security.release();
        reporter.join();
        ns::Clock::useRealClock();
        // Assertions come only after join: a fatal one returns from the test, and destroying a
        // still-joinable std::thread calls std::terminate.
        ASSERT_TRUE(reached);
        EXPECT_TRUE(endedInTime);
        EXPECT_EQ(result["success"], ns::Value(c.answered ? 1 : 0));
    }
}

TEST(ASSCommon, TheModeChoosesAnHttpsGateway) {
    // The mode is the process's: the next test finds it as it was.
    struct ModeKept {
        int mode = ASSCommon::environmentMode();
        ~ModeKept() { ASSCommon::setupEnvironmentMode(mode); }
    } kept;
    // Mode 2 and mode 3 each pick a host of their own. Every other mode tried, 0, 1, 4 and -1,
    // gets the same default URL.
    const std::pair<int, const char*> cases[] = {
        {2, "https://rpc-test.zorare.example/mgw.htm"}, {3, "https://rpc-pre.zorare.example/mgw.htm"},
        {0, "https://rpc.zorare.example/mgw.htm"},      {1, "https://rpc.zorare.example/mgw.htm"},
        {4, "https://rpc.zorare.example/mgw.htm"},      {-1, "https://rpc.zorare.example/mgw.htm"},
    };
    for (const auto& [mode, url] : cases) {
        ASSCommon::setupEnvironmentMode(mode);
        EXPECT_EQ(ASSCommon::getRPCURL(), url) << mode;
    }
    ASSCommon::setupEnvironmentMode(3);
    // The server host is the host part of mode 3's URL.
    EXPECT_EQ(ASSCommon::getServerHost(), "rpc-pre.zorare.example");
}

TEST(ASSCommon, UrlWhitelistAfter841) {
    // Only versions above 8.4.1 use the whitelist. "10.0" being true shows the comparison is by
    // numeric component, not by text, where "10.0" would sort before "8.4.1".
    const std::pair<const char*, bool> cases[] = {
        {"8.4.1", false}, {"8.4.2", true}, {"10.0", true}, {"8.4", false}};
    const kxtest::SavedDeviceProfile saved;
    for (const auto& [version, expected] : cases) {
        auto profile = dev::DeviceProfile::current();
        profile.systemVersion = version;
        dev::DeviceProfile::setCurrent(profile);
        EXPECT_EQ(ASSCommon::useURLWhitelist(), expected) << version;
    }
}

}  // namespace
