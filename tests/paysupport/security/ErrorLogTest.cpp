// The error log: daily files with the 51200-byte cap, and the upload of the newest finished day,
// gated by reachability and accepted only for the exact reply text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paysupport/security/ASSCommon.h"
#include "paysupport/security/ASSLogger.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"
#include "testkit/OwnProcess.h"
#include "tests/paysupport/security/SecurityGatewayFixture.h"

namespace {

constexpr double kDay = 86400;
// Noon UTC keeps the local calendar day on March 3 whatever the zone, so file names do not depend
// on where the test runs.
constexpr double kToday = 1772539200;  // 2026-03-03 12:00 UTC; every zone is then on March 3

std::string folder() {
    return ns::SearchPathForDirectoriesInDomains(ns::LibraryDirectory, ns::UserDomainMask, true).front() +
           "/errorlog";
}

// The file of the day `daysAgo` before today.
std::string nameFor(int daysAgo) {
    // The date comes from kToday rather than the clock, so it matches the manual clock set in
    // SetUp.
    return ASSLogger::getCurrentFileName(ns::Date{kToday - daysAgo * kDay});
}

void writeDay(int daysAgo, const std::string& text) {
    std::filesystem::create_directories(folder());
    // Written in binary so the byte counts in the cap test stay exact.
    std::ofstream(folder() + "/" + nameFor(daysAgo), std::ios::binary) << text;
}

bool exists(int daysAgo) {
    return std::filesystem::exists(folder() + "/" + nameFor(daysAgo));
}

// A missing file reads as an empty string.
std::string read(int daysAgo) {
    std::ifstream in(folder() + "/" + nameFor(daysAgo), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void drain() {
    ASSLogger::sharedInstance().queue()->waitUntilAllOperationsAreFinished();
}

// The logger is made once per process and keeps what it was initialised with, as in the app.
class ErrorLog : public SecurityGatewayTest {
protected:
    void SetUp() override {
        // The logger keeps its first initialisation for the life of the process, hence one process
        // per test.
        KX_TEST_IN_OWN_PROCESS();
        ns::Clock::useManualClock(kToday);
        // Uploads happen only without a cellular link, so Wi-Fi is the default here.
        sc::FakeNetwork::upOverWiFi();
        ASSCommon::setupEnvironmentMode(0);
    }
    void TearDown() override {
        sc::FakeNetwork::reset();
        ns::Clock::useRealClock();
    }
};

TEST_F(ErrorLog, EntriesCarryTimeMessageIdentityAndBundle) {
    ASSLogger& logger = ASSLogger::sharedInstance();
    const std::string before = ns::stringFromData(logger.generateMessage("m"));
    // Before initialisation the identity field is written as "(null)".
    EXPECT_NE(before.find(",m,(null),"), std::string::npos) << before;
    // The 25-character tid is cut to 20. The numeric vozur is not text and adds nothing to
    // loggerInfo.
    logger.initializeWithArgs(ns::Value::dictionary({{"tid", std::string(25, 't')}, {"vozur", 7}}));
    EXPECT_EQ(logger.loggerInfo(), std::string(20, 't') + ",");
    logger.addLogWithMessage("first");
    logger.addLogWithMessage("second");
    drain();
    const std::string text = read(0);
    // Each entry ends with ';'.
    EXPECT_EQ(text.back(), ';');
    // The identity is followed by an empty field, where vozur would go.
    EXPECT_NE(text.find(",first," + std::string(20, 't') + ",,"), std::string::npos) << text;
    EXPECT_LT(text.find("first"), text.find("second"));
    EXPECT_EQ(ASSLogger::limitedLengthString(std::string(20, 'x')), std::string(20, 'x'));
}

TEST_F(ErrorLog, TheDailyFileIsCappedAt51200Bytes) {
    ASSLogger& logger = ASSLogger::sharedInstance();
    // The manual clock keeps generateMessage's output identical between calls, so this size
    // matches what gets appended.
    const std::size_t entry = logger.generateMessage("cap").size();
    // Reaching exactly the cap appends; one byte more starts the file again with the entry alone.
    writeDay(0, std::string(ASSLogger::kMaxFileSize - entry, 'a'));
    logger.addLogWithMessage("cap", nameFor(0));
    EXPECT_EQ(read(0).size(), ASSLogger::kMaxFileSize);
    // One byte more would make the file 51201 bytes, so the file is rewritten holding only the new
    // entry.
    writeDay(0, std::string(ASSLogger::kMaxFileSize - entry + 1, 'a'));
    logger.addLogWithMessage("cap", nameFor(0));
    EXPECT_EQ(read(0), ns::stringFromData(logger.generateMessage("cap")));
}

// Day 1 is the newest finished day. It is sent, day 2 is dropped unsent, and today's file is left
// alone.
TEST_F(ErrorLog, TheNewestFinishedDayIsSentAndOlderOnesDropped) {
    writeDay(2, "day one");
    writeDay(1, "day two");
    writeDay(0, "day three");
    ASSLogger::sharedInstance().uploadLog();
    drain();
    ASSERT_EQ(security.logs().size(), 1u);
    EXPECT_EQ(security.logs()[0], (nlohmann::json{{"type", ""}, {"error", "day two"}}));
    EXPECT_FALSE(exists(2));
    EXPECT_FALSE(exists(1));
    EXPECT_TRUE(exists(0));
    EXPECT_EQ(security.malformedCount(), 0u);
    EXPECT_FALSE(rpc.lastCall()->gzipped) << "the body is compressed already";
}

// With no file for today, the newest file (day 2) is sent and both older files go.
TEST_F(ErrorLog, WithoutTodaysFileTheLastDayIsTheCandidate) {
    writeDay(3, "day one");
    writeDay(2, "day two");
    ASSLogger::sharedInstance().uploadLog();
    drain();
    ASSERT_EQ(security.logs().size(), 1u);
    EXPECT_EQ(security.logs()[0]["error"], "day two");
    EXPECT_FALSE(exists(3));
    EXPECT_FALSE(exists(2));
}

TEST_F(ErrorLog, TodaysFileAloneIsNeitherSentNorDeleted) {
    writeDay(0, "today");
    ASSLogger::sharedInstance().uploadLog();
    drain();
    EXPECT_TRUE(rpc.calls().empty());
    EXPECT_TRUE(exists(0));
}

// The reply must equal {"success":true} byte for byte: one space or a false value keeps the file.
// Each round rewrites day 1 so there is always a candidate, giving three uploads in all.
TEST_F(ErrorLog, OnlyTheExactSuccessTextDeletesTheFile) {
    const std::pair<const char*, bool> cases[] = {
        {"{\"success\": true}", false}, {"{\"success\":false}", false}, {"{\"success\":true}", true}};
    for (const auto& [reply, deleted] : cases) {
        security.setLogReply(reply);
        writeDay(1, "yesterday");
        ASSLogger::sharedInstance().uploadLog();
        drain();
        EXPECT_EQ(exists(1), !deleted) << reply;
    }
    EXPECT_EQ(security.logs().size(), 3u);
}

TEST_F(ErrorLog, UploadsOnlyWithoutACellularLink) {
    writeDay(1, "yesterday");
    // A cellular link and then no network at all: neither makes a call, and the file stays.
    sc::FakeNetwork::upOverMobile();
    ASSLogger::sharedInstance().uploadLog();
    drain();
    EXPECT_TRUE(rpc.calls().empty()) << "nothing over a cellular link";
    sc::FakeNetwork::down();
    ASSLogger::sharedInstance().uploadLog();
    drain();
    EXPECT_TRUE(rpc.calls().empty());
    EXPECT_TRUE(exists(1));
}

TEST_F(ErrorLog, AFailedCallKeepsTheFile) {
    writeDay(1, "yesterday");
    // With the server stopped the call fails, and the candidate file must survive for a later try.
    rpc.server().stop();
    ASSLogger::sharedInstance().uploadLog();
    drain();
    EXPECT_TRUE(exists(1));
}

TEST_F(ErrorLog, ACandidateThatIsNotUtf8SendsOnlyTheType) {
    // Bytes 0xFF 0xFE cannot start valid UTF-8, so the error field is left out.
    writeDay(1, std::string("\xff\xfe bad", 6));
    ASSLogger::sharedInstance().uploadLog();
    drain();
    ASSERT_EQ(security.logs().size(), 1u);
    EXPECT_EQ(security.logs()[0], (nlohmann::json{{"type", ""}}));
}

// Identifiers are cut to 20 characters counted as the platform counts them, not as bytes.
TEST_F(ErrorLog, IdentifiersAreCutAtTwentyCharacters) {
    // One character that takes three bytes in UTF-8: 21 of them (63 bytes) become 20 (60 bytes),
    // and 10 stay whole.
    const std::string han = "令";
    auto repeat = [](const std::string& unit, int times) {
        std::string out;
        for (int i = 0; i < times; ++i) out += unit;
        return out;
    };
    const std::pair<std::string, std::string> cases[] = {
        {std::string(20, 'x'), std::string(20, 'x')},
        {std::string(21, 'x'), std::string(20, 'x')},
        {repeat(han, 10), repeat(han, 10)},
        {repeat(han, 21), repeat(han, 20)},
        {"", ""},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ASSLogger::limitedLengthString(text), expected) << text;
}

// Other files in the log folder are neither sent nor deleted, and do not hide today's file.
TEST_F(ErrorLog, OnlyTheLoggersOwnFilesAreSentOrDeleted) {
    writeDay(1, "yesterday");
    writeDay(0, "today");
    // A file whose name is not one of the logger's day names.
    std::ofstream(folder() + "/notes.txt", std::ios::binary) << "not a log";
    ASSLogger::sharedInstance().uploadLog();
    drain();
    ASSERT_EQ(security.logs().size(), 1u);
    EXPECT_EQ(security.logs()[0]["error"], "yesterday");
    EXPECT_TRUE(std::filesystem::exists(folder() + "/notes.txt"));
    EXPECT_TRUE(exists(0));
    EXPECT_FALSE(exists(1));
}

}  // namespace
