// The security SDK's facade: serial token tasks against the gateway stand-in, the outcome and cache
// rules, the date skip and the rolling 24-hour rule under the manual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSLogger.h"
#include "paysupport/security/ASSSecureSdk.h"
#include "paysupport/security/ASSSecurityManager.h"
#include "paysupport/security/ASSSettingModel.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/RazUzoRKeychain.h"
#include "platform/device/DeviceProfile.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runtime/Registration.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Format.h"
#include "testkit/MainLoop.h"
#include "testkit/OwnProcess.h"
#include "testkit/TestDevice.h"
#include "tests/paysupport/security/SecurityGatewayFixture.h"

namespace {

constexpr double kHour = 3600;
// 2026-11-11 lies in the report-skipping window tested below.
constexpr double kMarch3 = 1772539200;      // 2026-03-03 12:00 UTC
constexpr double kNovember11 = 1794398400;  // 2026-11-11 12:00 UTC
// {"apdid":{"value":"prev-apdid-1"}} sealed as other builds left it in the shared item (see
// RecordStoreTest for how it was made).
constexpr const char* kLegacySharedItem = "ohoXrzwXWMM-Xd4KvV801UVtlvdiUmXiKRrl0m0-_1UmmvutMMOZQREYDZr6N8Z4";

// The host application's shared information object, where a blank tid is looked up; its tid is nil
// unless a test sets one.
ns::Value sharedUtilTid;

struct MQPUtilInfo {
    ns::Value tid;
    // Builds a fresh instance carrying the current value of sharedUtilTid each time it is asked.
    // The registration at the end of the file exposes tid and share through the runtime.
    static ns::Value share() {
        MQPUtilInfo info;
        info.tid = sharedUtilTid;
        return ns::Value(std::shared_ptr<ns::Object>(rt::Instance::make(std::move(info))));
    }
};

// The facade starts the SDK's manager, its settings and its tasks once per process, as in the app.
class Facade : public SecurityGatewayTest {
protected:
    void SetUp() override {
        // The manager, its settings and its tasks start once per process, so each test runs in a
        // process of its own.
        KX_TEST_IN_OWN_PROCESS();
        ns::Clock::useManualClock(kMarch3);
        sc::FakeNetwork::upOverMobile();  // no error-log upload unless a test asks for one
    }
    void TearDown() override {
        sc::FakeNetwork::reset();
        ns::Clock::useRealClock();
    }

    // Runs one token task to its end and answers what its callback got.
    ASSTokenResult runTask(const ns::Value& parameters = ns::Value::dictionary({{"tid", "TID"},
                                                                                {"userid", ""}})) {
        // The callback runs on another thread, so the mutex guards what it writes.
        std::optional<ASSTokenResult> got;
        std::thread::id thread;
        std::mutex mutex;
        ASSSecureSdk::initToken(0, parameters, [&](const ASSTokenResult& result) {
            std::lock_guard lock(mutex);
            got = result;
            thread = std::this_thread::get_id();
        });
        // Once the queue drains the task has finished, and its callback is expected to have run.
        ASSSecurityManager::sharedInstance().asyncTaskQueue()->waitUntilAllOperationsAreFinished();
        std::lock_guard lock(mutex);
        EXPECT_TRUE(got);
        EXPECT_NE(thread, std::this_thread::get_id()) << "the callback runs on the task queue";
        // A default result stands in only when the callback never ran, which the check above
        // already reports.
        return got.value_or(ASSTokenResult{});
    }

    std::size_t reportCount() const { return security.reports().size(); }
};

TEST_F(Facade, BeforeAnyTaskTheResultIsTheRandomIdentifier) {
    const ASSTokenResult result = ASSSecureSdk::getTokenResult();
    ASSERT_TRUE(result.vkeyid);
    // 36 characters is the length of a UUID's text form.
    EXPECT_EQ(result.vkeyid->size(), 36u);
    EXPECT_EQ(result.vkeyidToken, "");
    // Before any success, the client key is the same random identifier.
    EXPECT_EQ(result.clientKey, result.vkeyid);
    EXPECT_EQ(result.umidToken, std::nullopt);
    EXPECT_EQ(*result.vkeyid, ASSStorageAccesser::getRandomizedID());
}

TEST_F(Facade, ASuccessfulReportIsStoredAndServesLaterQueries) {
    const ASSTokenResult result = runTask();
    EXPECT_EQ(result.vkeyid, "server-apdid");
    EXPECT_EQ(result.vkeyidToken, "server-token");
    // The client key stays the random identifier even after the server's apdid arrives.
    EXPECT_EQ(result.clientKey, ASSStorageAccesser::getRandomizedID());
    EXPECT_EQ(ASSSecureSdk::getTokenResult().vkeyid, "server-apdid");
    auto stored = ASSStorageAccesser::loadStorageModelFromKeychain();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->apdid, "server-apdid");
    EXPECT_EQ(stored->timeStamp, "1700000000");
    EXPECT_EQ(stored->staticInfoHash->size(), 40u);
    // The last login time is the manual clock's value printed with %f.
    EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), ns::format("%f", kMarch3));
    EXPECT_EQ(security.reports().at(0)["dataMap"]["IC1"], "TID");
}

TEST_F(Facade, InitTokenReturnsAtOnceAndTasksRunOneAfterAnother) {
    // Holding the report keeps the first task waiting at the gateway.
    security.hold(testkit::SecurityGateway::kReport);
    ASSSecureSdk::initToken(0, ns::Value::dictionary({{"tid", "TID"}}), nullptr);
    ASSSecureSdk::initToken(0, ns::Value::dictionary({{"tid", "TID"}}), nullptr);
    EXPECT_EQ(ASSSecureSdk::getTokenResult().vkeyidToken, "");  // answered while the first task waits
    security.release();
    ASSSecurityManager::sharedInstance().asyncTaskQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_EQ(reportCount(), 1u) << "the second task finds the hash unchanged and the success fresh";
}

// The base is the time of the last report. Exactly 24 h does not report, so more than 24 h must
// pass. After the 25 h report the base moves, and −1 h sets the clock an hour before that last
// success, which reports too.
TEST_F(Facade, TheRolling24HourRule) {
    runTask();
    const struct {
        double offset;
        bool reports;
    } cases[] = {
        {0, false}, {24 * kHour, false}, {23 * kHour, false}, {25 * kHour, true}, {-1 * kHour, true}};
    double base = kMarch3;
    for (const auto& c : cases) {
        const std::size_t before = reportCount();
        ns::Clock::useManualClock(base + c.offset);
        runTask();
        EXPECT_EQ(reportCount() - before, c.reports ? 1u : 0u) << c.offset / kHour << " h";
        if (c.reports) base += c.offset;
    }
}

TEST_F(Facade, AChangedFactReportsAgain) {
    runTask();
    // A different tid changes the static-info hash, so the task reports although the last success
    // is fresh.
    runTask(ns::Value::dictionary({{"tid", "OTHER"}}));
    EXPECT_EQ(reportCount(), 2u);
}

// On the skip days the stored outcome answers even with a changed fact.
TEST_F(Facade, OnTheShoppingDaysTheStoredOutcomeIsUsedWithoutARequest) {
    runTask();
    ns::Clock::useManualClock(kNovember11);
    const ASSTokenResult result = runTask(ns::Value::dictionary({{"tid", "OTHER"}}));
    EXPECT_EQ(reportCount(), 1u);
    EXPECT_EQ(result.vkeyid, "server-apdid");
    EXPECT_EQ(result.vkeyidToken, "server-token");
}

TEST_F(Facade, OnlyTheFourShoppingDaysSkipTheReport) {
    runTask();
    constexpr double kDay = 24 * kHour;
    // Thirty days after November 11 is December 11.
    constexpr double kDecember11 = kNovember11 + 30 * kDay;
    const struct {
        const char* day;
        double at;
        bool reports;
    } cases[] = {
        {"11-09", kNovember11 - 2 * kDay, true}, {"11-10", kNovember11 - kDay, false},
        {"11-11", kNovember11, false},           {"11-12", kNovember11 + kDay, true},
        {"12-10", kDecember11 - kDay, true},     {"12-11", kDecember11, false},
        {"12-12", kDecember11 + kDay, false},    {"12-13", kDecember11 + 2 * kDay, true},
    };
    for (const auto& c : cases) {
        ns::Clock::useManualClock(c.at);
        const std::size_t before = reportCount();
        // Each day uses a new tid, so every day outside the skip window must report.
        runTask(ns::Value::dictionary({{"tid", std::string("TID-") + c.day}}));  // a changed fact
        EXPECT_EQ(reportCount() - before, c.reports ? 1u : 0u) << c.day;
    }
}

// The skip needs a stored outcome: with nothing stored, the report runs on a skip day too.
TEST_F(Facade, OnTheShoppingDaysWithNothingStoredTheReportRuns) {
    ns::Clock::useManualClock(kNovember11);
    EXPECT_EQ(runTask().vkeyid, "server-apdid");
    EXPECT_EQ(reportCount(), 1u);
}

TEST_F(Facade, RejectedAnswersStoreNothing) {
    // A false success, an empty token and a blank apdid: each is sent but rejected.
    const nlohmann::json answers[] = {
        {{"success", false}, {"apdid", "A"}, {"token", "T"}},
        {{"success", true}, {"apdid", "A"}, {"token", ""}},
        {{"success", true}, {"apdid", "  "}, {"token", "T"}},
    };
    const std::string random = ASSStorageAccesser::getRandomizedID();
    for (const auto& answer : answers) {
        security.setReportResult(answer);
        const ASSTokenResult result = runTask();
        // A rejected answer leaves the result on the random identifier.
        EXPECT_EQ(result.vkeyid, random) << answer.dump();
        EXPECT_EQ(result.vkeyidToken, "") << answer.dump();
    }
    EXPECT_EQ(reportCount(), 3u);
    EXPECT_EQ(ASSStorageAccesser::loadStorageModelFromKeychain(), std::nullopt);
    EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), std::nullopt);
}

TEST_F(Facade, AFailedReportKeepsTheEarlierOutcome) {
    runTask();
    ns::Clock::useManualClock(kMarch3 + 25 * kHour);
    // After 25 h a report is due, but the gateway answers with failure 3000.
    security.setReportFailure(3000);
    const ASSTokenResult result = runTask();
    EXPECT_EQ(result.vkeyid, "server-apdid");
    // The failed report leaves the login time at the first success.
    EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), ns::format("%f", kMarch3));
}

TEST_F(Facade, ThePreviousApdidIsCarriedAndServesAsTheFallback) {
    // The shared keychain item left by other builds supplies the previous apdid.
    ASSERT_TRUE(RazUzoRKeychain::setPassword(kLegacySharedItem, "sec_sdk_shared", "password"));
    EXPECT_EQ(ASSSecureSdk::getTokenResult().vkeyid, "prev-apdid-1");
    security.setReportFailure(3000);
    EXPECT_EQ(runTask().vkeyid, "prev-apdid-1");
    // The previous apdid is also sent in the report request.
    EXPECT_EQ(security.reports().at(0)["apdid"], "prev-apdid-1");
}

TEST_F(Facade, ABlankLastLoginTimeReportsAgain) {
    ASSStorageModel stored;
    stored.apdid = "stored-apdid";
    stored.localToken = "stored-token";
    ASSStorageAccesser::saveStorageModel(stored);
    // A blank login time counts as no success, although a stored model is present.
    ASSStorageAccesser::saveCurrentLoginTime(std::string("   "));
    runTask();
    EXPECT_EQ(reportCount(), 1u);
    // The stored model's apdid goes out in the request.
    EXPECT_EQ(security.reports().at(0)["apdid"], "stored-apdid");
}

TEST_F(Facade, BlankTidAndNonTextUserId) {
    // A blank tid and a numeric userid both go out as empty text.
    runTask(ns::Value::dictionary({{"tid", "   "}, {"userid", 42}}));
    const auto request = security.reports().at(0);
    EXPECT_EQ(request["dataMap"]["IC1"], "");
    EXPECT_EQ(request["dataMap"]["IC5"], "");
}

TEST_F(Facade, ABlankTidIsTakenFromTheHostsSharedInformation) {
    // A blank tid is taken from the host's shared object; a given tid wins; a non-text shared
    // value leaves it empty.
    const struct {
        const char* tid;
        ns::Value shared;
        const char* sent;
    } cases[] = {
        {"  ", ns::Value("SHARED-TID"), "SHARED-TID"},
        {"OWN-TID", ns::Value("SHARED-TID"), "OWN-TID"},
        {"", ns::Value(42), ""},
    };
    for (const auto& c : cases) {
        sharedUtilTid = c.shared;
        const std::size_t before = reportCount();
        runTask(ns::Value::dictionary({{"tid", c.tid}}));
        ASSERT_EQ(reportCount(), before + 1) << c.sent;
        EXPECT_EQ(security.reports().back()["dataMap"]["IC1"], c.sent);
    }
    sharedUtilTid = ns::Value();
}

// The host's tid is taken only when it is text.
TEST_F(Facade, TheSharedTidIsTakenOnlyAsText) {
    const std::pair<ns::Value, std::optional<std::string>> cases[] = {
        {ns::Value("SHARED-TID"), "SHARED-TID"}, {ns::Value(42), std::nullopt}, {ns::Value(), std::nullopt}};
    for (const auto& [shared, tid] : cases) {
        sharedUtilTid = shared;
        // Text comes back as the tid, while a number or nil gives nullopt.
        EXPECT_EQ(ASSSecurityManager::sharedInstance().getTid(), tid) << shared.description();
    }
    sharedUtilTid = ns::Value();
}

// The form that takes the tid alone keeps a given one, and looks a blank one up as the other does.
TEST_F(Facade, TheTidFormKeepsAGivenTid) {
    const struct {
        const char* tid;
        const char* sent;
    } cases[] = {
        {"OWN-TID", "OWN-TID"},
        {" ", "SHARED-TID"},
    };
    sharedUtilTid = ns::Value("SHARED-TID");
    for (const auto& c : cases) {
        const std::size_t before = reportCount();
        // Atomic because the callback runs on the task queue's thread.
        std::atomic<bool> answered{false};
        // The form taking vozur and tid as separate text arguments.
        ASSSecureSdk::initToken(0, std::string("vozur"), std::string(c.tid),
                                [&](const ASSTokenResult&) { answered = true; });
        ASSSecurityManager::sharedInstance().asyncTaskQueue()->waitUntilAllOperationsAreFinished();
        EXPECT_TRUE(answered);
        ASSERT_EQ(reportCount(), before + 1) << c.sent;
        EXPECT_EQ(security.reports().back()["dataMap"]["IC1"], c.sent);
    }
    sharedUtilTid = ns::Value();
}

// A launch that finds the kept outcome with a blank login time reports on its first task, though the
// device's facts are unchanged (with the time kept it does not: see the restart test below).
TEST_F(Facade, ALaunchWithABlankLastLoginTimeReportsAgain) {
    // The child process: the stored outcome is there, but its blank login time forces a report.
    if (kxtest::isChild("restarted")) {
        runTask();
        EXPECT_EQ(reportCount(), 1u);
        return;
    }
    runTask();
    ASSStorageAccesser::saveCurrentLoginTime(std::string("   "));
    // The parent makes the first success, blanks the login time, then runs this test again as the
    // child with the same home and expects exit status 0.
    EXPECT_EQ(kxtest::runCurrentTestAs("restarted", std::getenv("KX_HOME")), 0);
}

TEST_F(Facade, TheAnswersSwitchesAreApplied) {
    // From the four-character vkeySwitch, token mode comes out off while data mode and gid come
    // out on; bugTrackSwitch "0" turns log upload off.
    security.setReportResult(
        {{"success", true}, {"apdid", "A"}, {"token", "T"}, {"vkeySwitch", "0111"}, {"bugTrackSwitch", "0"}});
    runTask();
    EXPECT_FALSE(ASSSettingModel::getVkeySwitchInTokenMode());
    EXPECT_TRUE(ASSSettingModel::getVkeySwitchInDataMode());
    EXPECT_TRUE(ASSSettingModel::getGidSwitch());
    EXPECT_FALSE(ASSSettingModel::getLogUploadSwitch());
    // Clearing and re-reading the settings checks that the switches were persisted, not only held
    // in memory.
    ASSSettingModel::clearSetting();
    ASSSettingModel::initializeSettings();
    EXPECT_FALSE(ASSSettingModel::getLogUploadSwitch()) << "the switches were saved";
}

// Neither text is applied, so both switches stay on.
TEST_F(Facade, TooShortSwitchTextsAreIgnored) {
    security.setReportResult(
        {{"success", true}, {"apdid", "A"}, {"token", "T"}, {"vkeySwitch", "01"}, {"bugTrackSwitch", "00"}});
    runTask();
    EXPECT_TRUE(ASSSettingModel::getVkeySwitchInTokenMode());
    EXPECT_TRUE(ASSSettingModel::getLogUploadSwitch());
}

TEST_F(Facade, EveryReportingTaskAsksForTheLogUpload) {
    sc::FakeNetwork::upOverWiFi();
    // A history that is not this message's hash, so the simulator's jailbreak message gets logged.
    ASSStorageAccesser::saveJBErrorHistory(std::string("old"));
    auto profile = dev::DeviceProfile::current();
    profile.machine = "x86_64";  // a simulator: its jailbreak message goes to today's log
    dev::DeviceProfile::setCurrent(profile);
    runTask();
    ns::Clock::useManualClock(kMarch3 + 25 * kHour);  // tomorrow: yesterday's log is finished
    runTask();
    // The log upload runs after the task ends, so this waits on the run loop rather than on the
    // task queue.
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !security.logs().empty(); }, testkit::kLongWait));
    EXPECT_NE(security.logs()[0]["error"].get<std::string>().find(",JEr3,x86_64,"), std::string::npos);
}

// A report that switches the error log off sends no log, even with a finished day waiting on Wi-Fi.
TEST_F(Facade, WithTheLogSwitchOffNoLogIsSent) {
    sc::FakeNetwork::upOverWiFi();
    const std::string folder =
        ns::SearchPathForDirectoriesInDomains(ns::LibraryDirectory, ns::UserDomainMask, true).front() +
        "/errorlog";
    const std::string yesterday =
        folder + "/" + ASSLogger::getCurrentFileName(ns::Date{kMarch3 - 24 * kHour});
    std::filesystem::create_directories(folder);
    // A finished day waiting on Wi-Fi, which would be sent if the switch were on.
    std::ofstream(yesterday, std::ios::binary) << "yesterday";
    security.setReportResult({{"success", true}, {"apdid", "A"}, {"token", "T"}, {"bugTrackSwitch", "0"}});
    runTask();
    // The upload would run on the logger's queue, so it is drained before checking that nothing
    // was sent.
    ASSLogger::sharedInstance().queue()->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(ASSSettingModel::getLogUploadSwitch());
    EXPECT_TRUE(security.logs().empty());
    EXPECT_TRUE(std::filesystem::exists(yesterday));
}

TEST(ASSSecurityManagerRules, VerifyNetworkResult) {
    // A missing success key is accepted, while a zero success, a missing apdid or token, or a
    // blank apdid is rejected.
    const std::pair<ns::Value, bool> cases[] = {
        {ns::Value::dictionary({{"success", 1}, {"apdid", "A"}, {"token", "T"}}), true},
        {ns::Value::dictionary({{"apdid", "A"}, {"token", "T"}}), true},
        {ns::Value::dictionary({{"success", 0}, {"apdid", "A"}, {"token", "T"}}), false},
        {ns::Value::dictionary({{"success", 1}, {"apdid", "A"}}), false},
        {ns::Value::dictionary({{"success", 1}, {"token", "T"}}), false},
        {ns::Value::dictionary({{"success", 1}, {"apdid", " "}, {"token", "T"}}), false},
    };
    for (const auto& [response, accepted] : cases)
        EXPECT_EQ(ASSSecurityManager::verifyNetworkResult(response), accepted) << response.description();
}

// The second process is the app after a restart: the stored outcome answers at once.
TEST_F(Facade, TheStoredOutcomeAnswersAtOnceAfterARestart) {
    if (kxtest::isChild("restarted")) {
        // Answered from storage before any task runs in this process.
        EXPECT_EQ(ASSSecureSdk::getTokenResult().vkeyid, "server-apdid");
        EXPECT_EQ(ASSSecureSdk::getTokenResult().vkeyidToken, "server-token");
        runTask();
        EXPECT_EQ(reportCount(), 0u) << "facts unchanged and the last success fresh";
        return;
    }
    runTask();
    // The parent stores one success and runs this test again as a child with the same home,
    // expecting exit status 0.
    EXPECT_EQ(kxtest::runCurrentTestAs("restarted", std::getenv("KX_HOME")), 0);
}

}  // namespace

// Registers MQPUtilInfo's tid property and share operation with the runtime.
RT_PROPERTIES(MQPUtilInfo, tid)
RT_OPERATIONS(MQPUtilInfo, share)
