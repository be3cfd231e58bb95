// Crash capture: a payment process that crashes on one of the five signals or an uncaught platform
// exception dies of that signal, and its record (with the crash error) is found on the next start.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <thread>

#include "paysdk/track/MQPCrashHandler.h"
#include "paysdk/track/MQPTrackManager.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/foundation/UncaughtException.h"
#include "platform/storage/FileManager.h"

namespace {

constexpr int kCaptured[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};

// The track records now on the device.
std::vector<std::shared_ptr<MQPTrackModel>> trackRecords() {
    std::vector<std::shared_ptr<MQPTrackModel>> records;
    const auto names =
        ns::FileManager::defaultManager().contentsOfDirectoryAtPath(*MQPTrackUtil::trackCachePath());
    for (const auto& name : names.value_or(std::vector<std::string>{}))
        if (auto record = MQPTrackUtil::readTrackFromFile(name)) records.push_back(record);
    return records;
}

// The child's start: the host application's actions are the default ones, no core file is written,
// and a payment with one warning is under way.
void startPayment() {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int signal : kCaptured) ::signal(signal, SIG_DFL);
    MQPTrackManager::shared()->transactionWillStart("trade_no=\"9\"&partner=\"p\"");
    MQPTrackManager::shared()->onTrackWarn("calledH5pay", "");
}

void crashWith(int signal) {
    startPayment();
    if (signal == SIGSEGV) {
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile char*>(page) = 1;
    } else if (signal == SIGILL) {
        __builtin_trap();
    }
    ::raise(signal);
}

TEST(PayCrashCapture, EachSignalIsRecordedAndEndsTheProcess) {
    for (int signal : kCaptured) {
        EXPECT_EXIT(crashWith(signal), ::testing::KilledBySignal(signal), "") << signal;

        MQPCrashHandler::collectCrashRecords();
        const auto records = trackRecords();
        // Not fatal: a death test's process runs the earlier rounds again (their statements skipped)
        // on its way to its own statement, and must get there.
        EXPECT_EQ(records.size(), 1u) << signal;
        if (records.size() != 1) continue;
        const std::string errors = records[0]->errorTrack.value_or("");
        const std::string expected = "wr,calledH5pay,-,-^cs,Signal Lost " + std::to_string(signal) + ",";
        EXPECT_TRUE(errors.starts_with(expected)) << errors;
        EXPECT_TRUE(errors.ends_with(",-")) << errors;
        EXPECT_GT(errors.size(), expected.size() + 2) << "the backtrace is kept";
        EXPECT_EQ(records[0]->orderInfo, "(9,-,-,p,-,-,-)");
        for (const auto& record : records)
            MQPTrackManager::removeLogFile("mqpsdklog_" + record->logTime + ".log");
    }
}

TEST(PayCrashCapture, UncaughtExceptionIsRecordedAndEndsWithAbort) {
    const auto throwing = [] {
        startPayment();
        std::thread([] { throw ns::Exception(ns::InvalidArgumentException, "bad order"); }).join();
    };
    EXPECT_EXIT(throwing(), ::testing::KilledBySignal(SIGABRT), "");
    const auto records = trackRecords();
    ASSERT_EQ(records.size(), 1u);
    const std::string errors = records[0]->errorTrack.value_or("");
    EXPECT_TRUE(
        errors.starts_with("wr,calledH5pay,-,-^cs,NSInvalidArgumentException,NSInvalidArgumentException: "
                           "bad order （"))
        << errors;
}

TEST(PayCrashCapture, NothingIsRecordedBeyondTheLimitOrWithoutATransaction) {
    const auto capturesThenCrash = [] {
        for (int i = 0; i < MQPCrashHandler::kCaptureLimit; ++i) {
            startPayment();
            ns::GetUncaughtExceptionHandler()(ns::Exception("Capture", std::to_string(i)));
        }
        startPayment();
        ::raise(SIGSEGV);
    };
    EXPECT_EXIT(capturesThenCrash(), ::testing::KilledBySignal(SIGSEGV), "");
    MQPCrashHandler::collectCrashRecords();
    const auto records = trackRecords();
    EXPECT_FALSE(records.empty());
    for (const auto& record : records) EXPECT_EQ(record->errorTrack->find("Signal Lost"), std::string::npos);

    for (auto& record : trackRecords())
        MQPTrackManager::removeLogFile("mqpsdklog_" + record->logTime + ".log");
    const auto untracked = [] {
        for (int signal : kCaptured) ::signal(signal, SIG_DFL);
        ::raise(SIGFPE);
    };
    EXPECT_EXIT(untracked(), ::testing::KilledBySignal(SIGFPE), "");
    MQPCrashHandler::collectCrashRecords();
    EXPECT_TRUE(trackRecords().empty());
}

void hostHandler(int) {}
void hostExceptionHandler(const ns::Exception&) {}

TEST(PayCrashCapture, StopTrackPutsTheHostsHandlersBack) {
    struct sigaction host {};
    host.sa_handler = hostHandler;
    sigemptyset(&host.sa_mask);
    for (int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE, SIGTRAP})
        ::sigaction(signal, &host, nullptr);
    ns::SetUncaughtExceptionHandler(hostExceptionHandler);
    const auto handlerOf = [](int signal) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };

    MQPCrashHandler::beginTrack();
    for (int signal : kCaptured) EXPECT_NE(handlerOf(signal), hostHandler) << signal;
    for (int signal : {SIGPIPE, SIGTRAP}) EXPECT_EQ(handlerOf(signal), hostHandler) << signal;
    EXPECT_NE(ns::GetUncaughtExceptionHandler(), hostExceptionHandler);

    MQPCrashHandler::stopTrack();
    for (int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE, SIGTRAP})
        EXPECT_EQ(handlerOf(signal), hostHandler) << signal;
    EXPECT_EQ(ns::GetUncaughtExceptionHandler(), hostExceptionHandler);
    ns::SetUncaughtExceptionHandler(nullptr);
    for (int signal : {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS, SIGPIPE, SIGTRAP}) ::signal(signal, SIG_DFL);
}

TEST(PayCrashCapture, CrashFilesReadBackStrictly) {
    MQPTrackModel record;
    record.logTime = "2026-01-31 08:05:09:042";
    record.orderInfo = "(9,-,-,-,-,-,-)";
    const std::string head = MQPCrashHandler::encodeCrashRecord(record);
    const struct {
        std::string bytes;
        bool decodes;
    } cases[] = {
        {head + "Signal Lost 11\nframe 0\nframe 1\n", true},
        {head + "Signal Lost 11\n", true},
        {head, false},
        {head + "Other 11\n", false},
        {head.substr(0, head.size() - 3) + "Signal Lost 11\n", false},
        {"MQPCRASH1\n999999999\nx\n", false},
        {"MQPCRASH1\n1x\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        const auto decoded = MQPCrashHandler::decodeCrashRecord(c.bytes);
        EXPECT_EQ(decoded != nullptr, c.decodes) << c.bytes;
        if (decoded) {
            EXPECT_EQ(decoded->orderInfo, record.orderInfo);
            EXPECT_TRUE(decoded->errorTrack->starts_with("cs,Signal Lost 11,")) << *decoded->errorTrack;
        }
    }
}

}  // namespace
