// Transaction tracking: the record's text, its file in the caches, and its upload to the gateway's
// log endpoint, with the cap on pending uploads.
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "paysdk/track/MQPTrackManager.h"
#include "paysdk/track/MQPTrackModel.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "testkit/SavedDeviceProfile.h"
#include "tests/paysdk/PayFacadeFixture.h"

namespace {

using namespace paytest;

std::vector<std::string> trackFiles() {
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(*MQPTrackUtil::trackCachePath());
    std::vector<std::string> sorted = names.value_or(std::vector<std::string>{});
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// A record that met one error, opened at second `second`.
std::string writeRecord(int second) {
    MQPTrackModel track;
    track.logTime =
        "2026-01-31 08:05:" + std::string(second < 10 ? "0" : "") + std::to_string(second) + ":042";
    track.addErrorTrack(MQPErrorTrack::initWithError(2, "net(http err(-1001))", ""));
    return *MQPTrackUtil::writeTrackIntoFile(track);
}

TEST(PayTrackText, SafeStringsAndErrorTexts) {
    const std::pair<std::string, std::string> safe[] = {
        {"", "-"},
        {"^#", "-"},
        {"a,b", "a，b"},
        {"[x](y)", "【x】（y）"},
        {"net(http err(-1001))", "net（http err（-1001））"},
    };
    for (const auto& [in, out] : safe) EXPECT_EQ(MQPTrackUtil::safeString(in), out) << in;

    MQPTrackModel track;
    EXPECT_FALSE(track.shouldUpload());
    track.addErrorTrack(MQPErrorTrack::initWithError(2, "net(http err(-1001))", ""));
    track.addErrorTrack(MQPErrorTrack::initWithError(4, "calledH5pay", ""));
    EXPECT_EQ(track.errorTrack, "ne,net（http err（-1001））,-,-^wr,calledH5pay,-,-");
    EXPECT_TRUE(track.shouldUpload());
    EXPECT_EQ(MQPErrorTrack::initWithError(5, "c", "d").description(), "-,c,d,-");

    // An error track set to empty text holds no error: the line shows none, and the next error starts it.
    MQPTrackModel cleared;
    cleared.errorTrack = "";
    EXPECT_EQ(cleared.description().find("()"), std::string::npos) << cleared.description();
    cleared.addErrorTrack(MQPErrorTrack::initWithError(4, "calledH5pay", ""));
    EXPECT_EQ(cleared.errorTrack, "wr,calledH5pay,-,-");
}

TEST(PayTrackText, GroupsAndLine) {
    const std::pair<std::string, std::string> orders[] = {
        {"trade_no=\"2017\"&out_trade_no=\"A,1\"", "(2017,A，1,-,-,-,-,-)"},
        {"partner=1&partner=2&user_id=&biz_type=a=b&x", "(-,-,-,2,-,a,-)"},
        // An empty key or value is no pair: it neither shows nor replaces an earlier value.
        {"partner=\"7\"&partner=\"\"&user_id=u&user_id=&=x", "(-,-,u,7,-,-,-)"},
        {"", "(-,-,-,-,-,-,-)"},
    };
    for (const auto& [order, group] : orders) EXPECT_EQ(MQPTrackModel::fetchOrderInfo(order), group) << order;

    kxtest::SavedDeviceProfile saved;
    auto profile = dev::DeviceProfile::current();
    profile.idiom = dev::UserInterfaceIdiom::Pad;
    dev::DeviceProfile::setCurrent(profile);
    EXPECT_TRUE(MQPTrackModel::fetchSdkInfo().starts_with("(ipad,3,"));
    EXPECT_TRUE(MQPTrackModel::fetchSdkInfo().ends_with(",-,com.zorare.mcpay,5.0.0,-,-,-)"));
    EXPECT_NE(MQPTrackModel::fetchDevInfo().find(",ios," + profile.systemVersion + ","), std::string::npos);

    MQPTrackModel track;
    track.logTime = "2026-01-31 08:05:09:042";
    const std::string line = track.description();
    EXPECT_TRUE(line.starts_with("[(-,2026-01-31 08:05:09:042),(-),(-),(-),(-),(-),(-),(-),(-),(-),("))
        << line;
    EXPECT_TRUE(line.ends_with(")]")) << line;
    EXPECT_TRUE(MQPTrackModel().description().starts_with("[(-,-),(-),")) << "a record without a time";
}

class PayTrack : public PayFacadeTest {
protected:
    MQPTrackManager& manager() { return *MQPTrackManager::shared(); }
    std::vector<testkit::GatewayRequest> logRequests() const {
        std::vector<testkit::GatewayRequest> logs;
        for (auto& request : gateway_.decodedRequests())
            if (request.isLog()) logs.push_back(request);
        return logs;
    }
};

TEST_F(PayTrack, AStoredRecordReadsBackWithEveryField) {
    MQPTrackModel track;
    track.logTime = "2026-01-31 08:05:09:042";
    track.orderInfo = "(1,-,-,-,-,-,-)";
    track.appInfo = "(app)";
    track.sdkInfo = "(sdk)";
    track.tidInfo = "(tid)";
    track.devInfo = "(dev)";
    track.addErrorTrack(MQPErrorTrack::initWithError(4, "calledH5pay", ""));
    const auto name = MQPTrackUtil::writeTrackIntoFile(track);
    ASSERT_TRUE(name);
    const auto read = MQPTrackUtil::readTrackFromFile(*name);
    MQPTrackManager::removeLogFile(*name);
    ASSERT_TRUE(read);
    for (std::string MQPTrackModel::*field :
         {&MQPTrackModel::logTime, &MQPTrackModel::orderInfo, &MQPTrackModel::appInfo,
          &MQPTrackModel::sdkInfo, &MQPTrackModel::tidInfo, &MQPTrackModel::devInfo})
        EXPECT_EQ((*read).*field, track.*field);
    EXPECT_EQ(read->errorTrack, track.errorTrack);
}

// A record file may hold what the SDK never writes there: a member that is no text, or none at all,
// reads back as no value, not as that value's printed form.
TEST_F(PayTrack, MembersThatHoldNoTextReadBackEmpty) {
    struct OddRecord : MQPTrackModel {
        void encodeWithCoder(ns::Coder& coder) const override {
            coder.encodeObject(ns::Value("2026-01-31 08:05:09:042"), "logTime");
            coder.encodeObject(ns::Value(7), "orderInfo");
            coder.encodeObject(ns::Value(3), "errorTrack");
        }
    };
    const std::string name = "mqpsdklog_odd.log";
    const auto data =
        ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(std::make_shared<OddRecord>()), nullptr);
    ASSERT_TRUE(data);
    ASSERT_TRUE(ns::writeToFile(*data, *MQPTrackUtil::pathWithFileName(name), false));
    const auto read = MQPTrackUtil::readTrackFromFile(name);
    MQPTrackManager::removeLogFile(name);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->logTime, "2026-01-31 08:05:09:042");
    EXPECT_EQ(read->orderInfo, "");
    EXPECT_EQ(read->appInfo, "");
    EXPECT_FALSE(read->errorTrack);
}

TEST_F(PayTrack, RecordWithoutErrorsLeavesNoFile) {
    manager().transactionWillStart("trade_no=\"1\"");
    manager().transactionWillStart("trade_no=\"2\"");
    ASSERT_TRUE(manager().currentLog());
    EXPECT_EQ(manager().currentLog()->orderInfo, "(1,-,-,-,-,-,-)");
    manager().transactionDidFinish();
    EXPECT_FALSE(manager().currentLog());
    manager().onTrackWarn("calledH5pay", "");  // no record open: dropped
    EXPECT_TRUE(trackFiles().empty());
}

TEST_F(PayTrack, OnlyARecordThatMetAnErrorGoesUp) {
    // The first record met no error; the second one's upload, queued after it, shows the queue has
    // moved past the first.
    manager().transactionWillStart("trade_no=\"1\"");
    manager().transactionDidFinish();
    manager().transactionWillStart("trade_no=\"2\"");
    manager().onTrackWarn("calledH5pay", "");
    manager().transactionDidFinish();
    constexpr double kUploadDeadline = 30;
    ASSERT_TRUE(ns::RunLoop::runUntil(
        [&] { return !logRequests().empty() && manager().uploadTasks().empty() && trackFiles().empty(); },
        kUploadDeadline));
    const auto logs = logRequests();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_NE(logs[0].paramText.find(",(2,-,-,-,-,-,-),"), std::string::npos) << logs[0].paramText;
}

TEST_F(PayTrack, PaymentThroughTheCashierUploadsItsWarning) {
    MQPTrackManager::install();
    gateway_.setCommand("loc:openweb('https://mclient.zorare.example/cashier')");
    pay(order("77"));
    ASSERT_TRUE(awaitResults(paid_));
    ASSERT_TRUE(ns::RunLoop::runUntil([&] { return !logRequests().empty() && trackFiles().empty(); }, 30));
    const std::string text = logRequests()[0].paramText;
    EXPECT_TRUE(text.starts_with("[(-,")) << text;
    EXPECT_NE(text.find(",(-,77,-,2088101568358171,-,"), std::string::npos) << text;  // the order group
    EXPECT_NE(text.find(",(wr,calledH5pay,-,-),(-),("), std::string::npos) << text;
    EXPECT_TRUE(manager().uploadTasks().empty());
}

TEST_F(PayTrack, UploadAnswerDecidesTheFile) {
    const struct {
        nlohmann::json reply;
        bool kept;
    } cases[] = {{{{"result", true}}, false}, {{{"error", ""}}, true}, {{{"result", false}}, true}};
    for (const auto& c : cases) {
        gateway_.setResponder([&](const testkit::GatewayRequest&) { return c.reply; });
        const std::string name = writeRecord(1);
        const std::size_t before = logRequests().size();
        manager().uploadLogFile(name);
        EXPECT_EQ(manager().uploadTasks(), std::vector<std::string>{name});
        ASSERT_TRUE(ns::RunLoop::runUntil([&] { return manager().uploadTasks().empty(); }, 30)) << c.reply;
        EXPECT_EQ(logRequests().size(), before + 1);
        EXPECT_EQ(trackFiles(), c.kept ? std::vector<std::string>{name} : std::vector<std::string>{})
            << c.reply;
        manager().removeLogFile(name);
    }
}

TEST_F(PayTrack, UploadAllSendsNewestFirstUpToTheCapAndDropsStrayFiles) {
    for (std::size_t files : {MQPTrackManager::kMaxPendingUploads, MQPTrackManager::kMaxPendingUploads + 1}) {
        gateway_.server().setFaults(testkit::Faults::delayed(600, "/sdklog"));
        for (int second = 0; second < static_cast<int>(files); ++second) writeRecord(second);
        ns::writeToFile(ns::Data{'x'}, *MQPTrackUtil::pathWithFileName("notes.txt"), false);
        std::vector<std::string> written = trackFiles();
        std::erase(written, "notes.txt");

        manager().uploadLogAll();
        const auto pending = manager().uploadTasks();
        EXPECT_EQ(pending.size(), MQPTrackManager::kMaxPendingUploads) << files;
        EXPECT_EQ(pending.front(), written.back()) << files;  // newest first
        std::vector<std::string> expected(written.end() - MQPTrackManager::kMaxPendingUploads, written.end());
        EXPECT_EQ(trackFiles(), expected) << files;  // the oldest beyond the cap is gone unsent

        gateway_.server().clearFaults();
        for (const auto& name : trackFiles()) manager().removeUploadedFiles(name, true);
    }
}

TEST_F(PayTrack, UnreadableFilesAreDeleted) {
    ns::writeToFile(ns::Data{'b', 'a', 'd'}, *MQPTrackUtil::pathWithFileName("mqpsdklog_bad.log"), false);
    EXPECT_FALSE(MQPTrackUtil::readTrackFromFile("mqpsdklog_bad.log"));
    EXPECT_TRUE(trackFiles().empty());
    EXPECT_FALSE(MQPTrackUtil::readTrackFromFile("../Preferences"));
    // The folder's parent is no record either, and stays.
    const std::string folder = *MQPTrackUtil::trackCachePath();
    EXPECT_FALSE(MQPTrackUtil::readTrackFromFile(".."));
    EXPECT_TRUE(ns::FileManager::defaultManager().fileExistsAtPath(folder + "/.."));

    // A file that is no record is removed on its way up, not left waiting as an upload.
    ns::writeToFile(ns::Data{'b', 'a', 'd'}, *MQPTrackUtil::pathWithFileName("mqpsdklog_bad.log"), false);
    manager().uploadLogFile("mqpsdklog_bad.log");
    EXPECT_TRUE(manager().uploadTasks().empty());
    EXPECT_TRUE(trackFiles().empty());
}

TEST_F(PayTrack, TheFolderMustBeAFolderAndNamesStayInIt) {
    auto& files = ns::FileManager::defaultManager();
    const std::string folder = *MQPTrackUtil::trackCachePath();
    // A file beside the folder, under a record's name, is neither read nor removed through "..".
    const std::string outside = folder + "/../mqpsdklog_out.log";
    ASSERT_TRUE(ns::writeToFile(ns::Data{'b', 'a', 'd'}, outside, false));
    EXPECT_FALSE(MQPTrackUtil::readTrackFromFile("../mqpsdklog_out.log"));
    EXPECT_TRUE(files.fileExistsAtPath(outside));
    files.removeItemAtPath(outside);

    // A record whose file cannot be written is not reported as written, and leaves nothing behind.
    MQPTrackModel track;
    track.logTime = "2026-01-31 08:05:07:042";
    const std::string blocked = *MQPTrackUtil::pathWithFileName("mqpsdklog_" + track.logTime + ".log");
    ASSERT_TRUE(files.createDirectoryAtPath(blocked, true));
    const auto temporaryFiles = files.contentsOfDirectoryAtPath(ns::TemporaryDirectory());
    EXPECT_FALSE(MQPTrackUtil::writeTrackIntoFile(track));
    EXPECT_EQ(files.contentsOfDirectoryAtPath(ns::TemporaryDirectory()), temporaryFiles);
    files.removeItemAtPath(blocked);

    // A plain file where the folder belongs is no folder: nothing is written into it.
    ASSERT_TRUE(files.removeItemAtPath(folder));
    ASSERT_TRUE(ns::writeToFile(ns::Data{'x'}, folder, false));
    EXPECT_FALSE(MQPTrackUtil::trackCachePath());
    EXPECT_FALSE(MQPTrackUtil::writeTrackIntoFile(track));
    files.removeItemAtPath(folder);
}

// Only a record's name is uploaded, and removal never leaves the folder: not through "/", nor as the
// folder itself or its parent.
TEST_F(PayTrack, OnlyRecordNamesGoUpAndRemovalStaysInTheFolder) {
    auto& files = ns::FileManager::defaultManager();
    const std::string folder = *MQPTrackUtil::trackCachePath();
    const auto record = ns::dataWithContentsOfFile(*MQPTrackUtil::pathWithFileName(writeRecord(5)));
    ASSERT_TRUE(record);
    const std::string other = folder + "/other.log";
    ASSERT_TRUE(ns::writeToFile(*record, other, false));
    manager().uploadLogFile("other.log");
    EXPECT_TRUE(manager().uploadTasks().empty());
    EXPECT_TRUE(files.fileExistsAtPath(other));

    const std::string outside = folder + "/../mqpsdklog_out.log";
    ASSERT_TRUE(ns::writeToFile(ns::Data{'x'}, outside, false));
    for (const char* name : {"../mqpsdklog_out.log", ".", ".."}) MQPTrackManager::removeLogFile(name);
    EXPECT_TRUE(files.fileExistsAtPath(outside));
    EXPECT_TRUE(files.fileExistsAtPath(other));
    files.removeItemAtPath(outside);
}

TEST_F(PayTrack, AFileOnItsWayUpIsNotSentTwice) {
    gateway_.server().setFaults(testkit::Faults::delayed(600, "/sdklog"));
    const std::string name = writeRecord(3);
    manager().uploadLogFile(name);
    manager().uploadLogFile(name);
    EXPECT_EQ(manager().uploadTasks(), std::vector<std::string>{name});
    gateway_.server().clearFaults();
    manager().removeUploadedFiles(name, true);
}

}  // namespace

// A record enters the track folder whole: renamed into it, never made there and then filled, so no
// reader of the folder meets it half-written.
TEST(PayTrackFiles, ARecordEntersTheFolderWhole) {
    const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(::inotify_add_watch(watch, MQPTrackUtil::trackCachePath()->c_str(),
                                  IN_CREATE | IN_MODIFY | IN_MOVED_TO),
              0);
    const std::string name = writeRecord(7);
    std::vector<std::pair<std::uint32_t, std::string>> events;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            events.emplace_back(event->mask, event->len ? event->name : "");
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    ::close(watch);
    EXPECT_EQ(events, (std::vector<std::pair<std::uint32_t, std::string>>{{IN_MOVED_TO, name}}));
    EXPECT_TRUE(MQPTrackUtil::readTrackFromFile(name));
}

// A record is never seen half-written: the next transaction's uploadLogAll reads the track folder on a
// worker, newest first, while a crash capture may be writing into it, and deletes a file that does not
// decode.
TEST(PayTrackFiles, ARecordBeingWrittenIsNeverTakenForADamagedOne) {
    constexpr int kRecords = 200;
    std::atomic<bool> written{false};
    std::thread reader([&] {
        while (!written.load()) {
            // The newest file is the one that may be on its way.
            const auto names = trackFiles();
            if (!names.empty()) MQPTrackUtil::readTrackFromFile(names.back());
        }
    });
    for (int i = 0; i < kRecords; ++i) {
        MQPTrackModel track;
        track.logTime =
            "2026-01-31 08:" + std::to_string(10 + i / 50) + ":" + std::to_string(10 + i % 50) + ":042";
        track.addErrorTrack(MQPErrorTrack::initWithError(3, "Capture", std::string(4096, 'x')));
        EXPECT_TRUE(MQPTrackUtil::writeTrackIntoFile(track)) << i;
    }
    written.store(true);
    reader.join();
    EXPECT_EQ(trackFiles().size(), std::size_t{kRecords});
}

TEST(ErrorTrack, KindsOneToFourNameTheirTypeAndOthersNone) {
    const std::pair<int, const char*> cases[] = {{-1, "-"}, {0, "-"},  {1, "ex"}, {2, "ne"},
                                                 {3, "cs"}, {4, "wr"}, {5, "-"}};
    for (const auto& [kind, type] : cases)
        EXPECT_EQ(MQPErrorTrack::initWithError(kind, "c", "d").description(), std::string(type) + ",c,d,-")
            << kind;
}

TEST(ErrorTrack, AnEmptyTrackIsNotUploaded) {
    MQPTrackModel track;
    track.errorTrack = "";
    EXPECT_FALSE(track.shouldUpload());
    track.errorTrack = "ne,c,d,-";
    EXPECT_TRUE(track.shouldUpload());
}
