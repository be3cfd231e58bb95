// Crash capture: a payment process that crashes on one of the five signals or an uncaught platform
// exception dies of that signal, and its record (with the crash error) is found on the next start.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "paysdk/track/MQPCrashHandler.h"
#include "paysdk/track/MQPTrackManager.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/UncaughtException.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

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

// Each crash runs in a child that the "threadsafe" style starts afresh (never a fork of this
// multi-threaded process); it shares this test's home, where its record stays.
class PayCrashCapture : public ::testing::Test {
protected:
    void SetUp() override {
        style_ = GTEST_FLAG_GET(death_test_style);
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
    void TearDown() override {
        GTEST_FLAG_SET(death_test_style, style_);
        for (const auto& record : trackRecords())
            MQPTrackManager::removeLogFile("mqpsdklog_" + record->logTime + ".log");
    }

private:
    std::string style_;
};

// The longest a crashing child may take: past it, SIGALRM ends it and the test fails.
constexpr unsigned kChildDeadlineSeconds = 60;

// The child's start: the host application's actions are the default ones, no core file is written,
// and a payment with one warning is under way. `hostFpe` is the host's own SIGFPE action.
void startPayment(void (*hostFpe)(int) = SIG_DFL) {
    ::alarm(kChildDeadlineSeconds);
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (int signal : kCaptured) ::signal(signal, signal == SIGFPE ? hostFpe : SIG_DFL);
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

// The files left in the crash folder.
std::vector<std::string> crashFiles() {
    const std::string folder =
        ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true).front() +
        "/MQP_CRASH";
    return ns::FileManager::defaultManager().contentsOfDirectoryAtPath(folder).value_or(
        std::vector<std::string>{});
}

// The crash error of the one record the crashed child left, collected as the next start does (which
// takes the crash file away).
std::string crashError() {
    MQPCrashHandler::collectCrashRecords();
    EXPECT_TRUE(crashFiles().empty());
    const auto records = trackRecords();
    EXPECT_EQ(records.size(), 1u);
    if (records.size() != 1) return "";
    EXPECT_EQ(records[0]->orderInfo, "(9,-,-,p,-,-,-)");
    return records[0]->errorTrack.value_or("");
}

// The frame lines of a signal's crash error, which has the form "...^cs,Signal Lost N,<lines>,-".
std::vector<std::string> frameLines(const std::string& errors) {
    std::vector<std::string> lines;
    const std::size_t code = errors.find("Signal Lost ");
    const std::size_t start = errors.find(',', code);
    if (code == std::string::npos || start == std::string::npos || !errors.ends_with(",-")) return lines;
    std::stringstream text(errors.substr(start + 1, errors.size() - start - 3));
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

class PayCrashSignal : public PayCrashCapture, public ::testing::WithParamInterface<int> {};

TEST_P(PayCrashSignal, IsRecordedWithItsSymbolisedFramesAndEndsTheProcess) {
    const int signal = GetParam();
    EXPECT_EXIT(crashWith(signal), ::testing::KilledBySignal(signal), "");

    const std::string errors = crashError();
    const std::string expected = "wr,calledH5pay,-,-^cs,Signal Lost " + std::to_string(signal) + ",";
    EXPECT_TRUE(errors.starts_with(expected)) << errors;
    const auto lines = frameLines(errors);
    ASSERT_FALSE(lines.empty()) << errors;
    EXPECT_LE(lines.size(), 20u);
    // Written as addresses in their modules, read back as the platform's symbol lines (whose
    // brackets the record keeps in their full-width forms).
    const std::regex frame(R"(^(.+（([A-Za-z_][\w.@]*)?\+0x[0-9a-f]+） )?【0x[0-9a-f]+】$)");
    for (const auto& line : lines) EXPECT_TRUE(std::regex_match(line, frame)) << line;
    if (signal != SIGSEGV && signal != SIGILL) {
        // Raised through the C library, whose exported functions have names.
        const std::regex named(R"(libc\.so\.6（[A-Za-z_]\w*\+0x)");
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return std::regex_search(line, named);
        })) << errors;
    }
}

INSTANTIATE_TEST_SUITE_P(EachCapturedSignal, PayCrashSignal, ::testing::ValuesIn(kCaptured));

// Deep enough to use up any thread's stack.
[[gnu::noinline]] int recurse(int depth) {
    volatile char frame[1024];
    frame[0] = static_cast<char>(depth);
    return recurse(depth + 1) + frame[0];
}

TEST_F(PayCrashCapture, AStackOverflowIsRecorded) {
    const auto overflow = [] {
        startPayment();
        const rlimit stack{8u << 20, 8u << 20};
        setrlimit(RLIMIT_STACK, &stack);
        std::exit(recurse(0));
    };
    EXPECT_EXIT(overflow(), ::testing::KilledBySignal(SIGSEGV), "");
    const std::string errors = crashError();
    EXPECT_TRUE(errors.starts_with("wr,calledH5pay,-,-^cs,Signal Lost 11,")) << errors;
    EXPECT_FALSE(frameLines(errors).empty()) << errors;
}

// The sanitizer gives each thread an alternate stack of its own: the child goes without, as a
// process built without it does, so that only the platform's own stacks can catch the overflow.
class WithoutSanitizerStacks {
public:
    WithoutSanitizerStacks() {
        if (const char* options = std::getenv("ASAN_OPTIONS")) saved_ = options;
        ns::setEnvironmentValue("ASAN_OPTIONS",
                                (saved_ ? *saved_ + ":" : std::string()) + "use_sigaltstack=0:handle_segv=0");
    }
    ~WithoutSanitizerStacks() {
        if (saved_)
            ns::setEnvironmentValue("ASAN_OPTIONS", *saved_);
        else
            ns::unsetEnvironmentValue("ASAN_OPTIONS");
    }

private:
    std::optional<std::string> saved_;
};

TEST_F(PayCrashCapture, AStackOverflowOnAWorkerThreadIsRecorded) {
    const auto overflow = [] {
        startPayment();
        dispatch::Queue::global()->async([] { std::exit(recurse(0)); });
        for (;;) ::pause();  // until the worker's crash ends the process (or the deadline does)
    };
    {
        WithoutSanitizerStacks bare;
        EXPECT_EXIT(overflow(), ::testing::KilledBySignal(SIGSEGV), "");
    }
    const std::string errors = crashError();
    EXPECT_TRUE(errors.starts_with("wr,calledH5pay,-,-^cs,Signal Lost 11,")) << errors;
    EXPECT_FALSE(frameLines(errors).empty()) << errors;
}

TEST_F(PayCrashCapture, ThreadsCrashingAtOnceLeaveOneWholeRecord) {
    const auto crashTogether = [] {
        startPayment();
        constexpr int kThreads = 6;
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                ready.fetch_add(1);
                while (ready.load() < kThreads) {
                }
                ::raise(SIGFPE);
            });
        for (auto& thread : threads) thread.join();
    };
    EXPECT_EXIT(crashTogether(), ::testing::KilledBySignal(SIGFPE), "");
    const std::string errors = crashError();
    EXPECT_TRUE(errors.starts_with("wr,calledH5pay,-,-^cs,Signal Lost 8,")) << errors;
    EXPECT_EQ(errors.find("Signal Lost", errors.find("Signal Lost") + 1), std::string::npos) << errors;
    EXPECT_EQ(errors.find("MQPCRASH"), std::string::npos) << errors;
    const auto lines = frameLines(errors);
    EXPECT_FALSE(lines.empty());
    EXPECT_LE(lines.size(), 20u) << errors;
}

// A thread whose crash handler began before the first capture put the handlers back can claim the
// capture only after it ended, while the process is being ended. Here the host's own SIGFPE action
// (reached once the capture hands the signal on) runs the crash handler for such a thread.
void (*lateCrashHandler)(int) = nullptr;
void hostFpeAction(int) {
    if (auto late = std::exchange(lateCrashHandler, nullptr)) late(SIGILL);
}

TEST_F(PayCrashCapture, ACaptureClaimedAfterTheRecordAddsNothingToIt) {
    const auto crashLate = [] {
        startPayment(hostFpeAction);
        struct sigaction installed {};
        ::sigaction(SIGFPE, nullptr, &installed);
        lateCrashHandler = installed.sa_handler;
        ::raise(SIGFPE);
    };
    EXPECT_EXIT(crashLate(), ::testing::KilledBySignal(SIGILL), "");
    const std::string errors = crashError();
    EXPECT_TRUE(errors.starts_with("wr,calledH5pay,-,-^cs,Signal Lost 8,")) << errors;
    EXPECT_EQ(errors.find("Signal Lost 4"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("MQPCRASH"), std::string::npos) << errors;
}

TEST_F(PayCrashCapture, UncaughtExceptionIsRecordedAndEndsWithAbort) {
    const auto throwing = [] {
        startPayment();
        std::thread([] { throw ns::Exception(ns::InvalidArgumentException, "bad order"); }).join();
    };
    EXPECT_EXIT(throwing(), ::testing::KilledBySignal(SIGABRT), "");
    // The capture stopped tracking: the abort that followed it left no second record.
    MQPCrashHandler::collectCrashRecords();
    const auto records = trackRecords();
    ASSERT_EQ(records.size(), 1u);
    const std::string errors = records[0]->errorTrack.value_or("");
    EXPECT_TRUE(
        errors.starts_with("wr,calledH5pay,-,-^cs,NSInvalidArgumentException,NSInvalidArgumentException: "
                           "bad order （"))
        << errors;
    // The frames follow the bracket one to a line, separated by commas.
    EXPECT_NE(errors.find("bad order （\n    "), std::string::npos) << errors;
    EXPECT_NE(errors.find("，\n    "), std::string::npos) << errors;
}

TEST_F(PayCrashCapture, NothingIsRecordedBeyondTheLimit) {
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
}

// A crash while tracking but before any record was prepared writes nothing and ends the process with
// its own signal.
TEST_F(PayCrashCapture, ACrashBeforeARecordWasPreparedWritesNothing) {
    const auto unprepared = [] {
        ::alarm(kChildDeadlineSeconds);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        for (int signal : kCaptured) ::signal(signal, SIG_DFL);
        MQPCrashHandler::beginTrack();
        ::raise(SIGFPE);
    };
    EXPECT_EXIT(unprepared(), ::testing::KilledBySignal(SIGFPE), "");
    MQPCrashHandler::collectCrashRecords();
    EXPECT_TRUE(trackRecords().empty());
}

[[gnu::noinline]] void crashDeep(int depth) {
    volatile int keep = depth;
    if (depth > 0)
        crashDeep(depth - 1);
    else
        ::raise(SIGFPE);
    (void)keep;
}

// However deep the crash, the record keeps its first twenty frames.
TEST_F(PayCrashCapture, ADeepCrashKeepsTwentyFrames) {
    EXPECT_EXIT((startPayment(), crashDeep(60)), ::testing::KilledBySignal(SIGFPE), "");
    const std::string errors = crashError();
    EXPECT_EQ(frameLines(errors).size(), 20u) << errors;
}

// The limit counts every capture, exceptions and signals alike: the twentieth is still recorded, the
// next is not.
TEST_F(PayCrashCapture, CapturesUpToTheLimitAreRecorded) {
    for (const int exceptions : {MQPCrashHandler::kCaptureLimit - 1, MQPCrashHandler::kCaptureLimit}) {
        const auto capturesThenCrash = [exceptions] {
            ns::Clock::useManualClock(1700000000);  // each capture's record under a time of its own
            for (int i = 0; i < exceptions; ++i) {
                startPayment();
                ns::GetUncaughtExceptionHandler()(ns::Exception("Capture", "capture " + std::to_string(i)));
                ns::Clock::advance(1);
            }
            startPayment();
            ::raise(SIGSEGV);
        };
        EXPECT_EXIT(capturesThenCrash(), ::testing::KilledBySignal(SIGSEGV), "");
        MQPCrashHandler::collectCrashRecords();
        int captured = 0, signals = 0;
        for (const auto& record : trackRecords()) {
            const std::string errors = record->errorTrack.value_or("");
            captured += errors.find("capture ") != std::string::npos;
            signals += errors.find("Signal Lost 11") != std::string::npos;
            MQPTrackManager::removeLogFile("mqpsdklog_" + record->logTime + ".log");
        }
        EXPECT_EQ(captured, exceptions);
        EXPECT_EQ(signals, exceptions < MQPCrashHandler::kCaptureLimit ? 1 : 0) << exceptions;
    }
}

// Collecting the records while a transaction is tracked leaves that transaction's own file, which a
// crash then still writes to.
TEST_F(PayCrashCapture, CollectingWhileTrackedLeavesTheOpenFile) {
    const auto collectThenCrash = [] {
        startPayment();
        MQPCrashHandler::collectCrashRecords();
        ::raise(SIGFPE);
    };
    EXPECT_EXIT(collectThenCrash(), ::testing::KilledBySignal(SIGFPE), "");
    EXPECT_TRUE(crashError().starts_with("wr,calledH5pay,-,-^cs,Signal Lost 8,"));
}

// The transaction's crash file lives while it is tracked; stopping without a crash removes it.
TEST_F(PayCrashCapture, AnUntouchedCrashFileGoesWhenTrackingStops) {
    const std::string folder =
        ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true).front() +
        "/MQP_CRASH";
    const std::string file = folder + "/mqpcrash_" + std::to_string(::getpid()) + ".rec";
    auto& files = ns::FileManager::defaultManager();
    MQPCrashHandler::beginTrack();
    EXPECT_TRUE(files.fileExistsAtPath(file));
    MQPCrashHandler::stopTrack();
    EXPECT_FALSE(files.fileExistsAtPath(file));
}

// Blank lines after the last frame are not part of the record.
TEST_F(PayCrashCapture, BlankLinesAfterTheFramesAreDropped) {
    MQPTrackModel record;
    record.logTime = "2026-01-31 08:05:09:042";
    for (const std::string& frames : {"0x1234\n\n", "0x1234\n\n\n", "0x1234\n"}) {
        const auto decoded = MQPCrashHandler::decodeCrashRecord(MQPCrashHandler::encodeCrashRecord(record) +
                                                                "Signal Lost 6\n" + frames);
        ASSERT_TRUE(decoded) << frames;
        EXPECT_EQ(*decoded->errorTrack, "cs,Signal Lost 6,【0x1234】,-") << frames;
    }
}

TEST_F(PayCrashCapture, NothingIsRecordedWithoutATransaction) {
    const auto untracked = [] {
        ::alarm(kChildDeadlineSeconds);
        for (int signal : kCaptured) ::signal(signal, SIG_DFL);
        ::raise(SIGFPE);
    };
    EXPECT_EXIT(untracked(), ::testing::KilledBySignal(SIGFPE), "");
    MQPCrashHandler::collectCrashRecords();
    EXPECT_TRUE(trackRecords().empty());
}

void hostHandler(int) {}
void otherHostHandler(int) {}
void hostExceptionHandler(const ns::Exception&) {}

TEST_F(PayCrashCapture, StopTrackPutsTheHostsHandlersBack) {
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
    MQPCrashHandler::beginTrack();  // while tracking: changes nothing, the host's handlers stay saved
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

// Stopping what is not tracked, before any tracking or after it stopped, leaves the handlers the host
// has now.
TEST_F(PayCrashCapture, StopTrackWithoutTrackingLeavesTheHandlers) {
    const auto handlerOf = [](int signal) {
        struct sigaction now {};
        ::sigaction(signal, nullptr, &now);
        return now.sa_handler;
    };
    auto install = [](void (*handler)(int)) {
        struct sigaction host {};
        host.sa_handler = handler;
        sigemptyset(&host.sa_mask);
        for (int signal : kCaptured) ::sigaction(signal, &host, nullptr);
    };
    install(hostHandler);
    ns::SetUncaughtExceptionHandler(hostExceptionHandler);
    MQPCrashHandler::stopTrack();  // never began
    for (int signal : kCaptured) EXPECT_EQ(handlerOf(signal), hostHandler) << signal;
    EXPECT_EQ(ns::GetUncaughtExceptionHandler(), hostExceptionHandler);

    MQPCrashHandler::beginTrack();
    MQPCrashHandler::stopTrack();
    install(otherHostHandler);  // the host changes its mind later
    ns::SetUncaughtExceptionHandler(nullptr);
    MQPCrashHandler::stopTrack();
    for (int signal : kCaptured) EXPECT_EQ(handlerOf(signal), otherHostHandler) << signal;
    EXPECT_EQ(ns::GetUncaughtExceptionHandler(), nullptr);
    for (int signal : kCaptured) ::signal(signal, SIG_DFL);
}

// A frame whose offset lies past the end of its module is not looked up: it names no symbol of
// whatever lies there.
TEST_F(PayCrashCapture, AnOffsetPastItsModuleNamesNoSymbol) {
    char program[4096];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    ASSERT_GT(length, 0);
    program[length] = '\0';
    Dl_info libc{};
    ASSERT_TRUE(::dladdr(reinterpret_cast<void*>(&::getpid), &libc) && libc.dli_sname);
    // The program's load bias: the first module the loader lists, the one without a name.
    std::uintptr_t bias = 0;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            if (info->dlpi_name && *info->dlpi_name) return 0;
            *static_cast<std::uintptr_t*>(data) = info->dlpi_addr;
            return 1;
        },
        &bias);
    const auto target = reinterpret_cast<std::uintptr_t>(&::getpid);
    ASSERT_GT(target, reinterpret_cast<std::uintptr_t>(&crashDeep)) << "the C library lies above the program";
    char frame[8192];
    std::snprintf(frame, sizeof frame, "0x%zx +0x%zx %s\n", static_cast<std::size_t>(target),
                  static_cast<std::size_t>(target - bias), program);
    MQPTrackModel record;
    record.logTime = "2026-01-31 08:05:09:042";
    const auto decoded = MQPCrashHandler::decodeCrashRecord(MQPCrashHandler::encodeCrashRecord(record) +
                                                            "Signal Lost 6\n" + frame);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->errorTrack->find(libc.dli_sname), std::string::npos) << *decoded->errorTrack;
    EXPECT_NE(decoded->errorTrack->find("（+0x"), std::string::npos) << *decoded->errorTrack;
}

TEST_F(PayCrashCapture, CrashFilesReadBackStrictly) {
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
        {head + "Signal Lost 11", false},  // cut before the end of its code line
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

TEST_F(PayCrashCapture, FramesAreSymbolisedWhenTheRecordIsRead) {
    MQPTrackModel record;
    record.logTime = "2026-01-31 08:05:09:042";
    Dl_info info{};
    ASSERT_TRUE(::dladdr(reinterpret_cast<void*>(&::getpid), &info) && info.dli_sname);
    const auto address = reinterpret_cast<std::uintptr_t>(&::getpid) + 4;
    const auto offset = address - reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    char frame[4096];
    std::snprintf(frame, sizeof frame, "0x%zx +0x%zx %s\n", static_cast<std::size_t>(address),
                  static_cast<std::size_t>(offset), info.dli_fname);
    char shown[32];
    std::snprintf(shown, sizeof shown, "【0x%zx】", static_cast<std::size_t>(address));
    const auto decoded =
        MQPCrashHandler::decodeCrashRecord(MQPCrashHandler::encodeCrashRecord(record) + "Signal Lost 6\n" +
                                           frame + "0x12ab +0x12ab /no/such/module.so\n0x1234\n");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded->errorTrack, std::string("cs,Signal Lost 6,") + info.dli_fname + "（" +
                                        info.dli_sname + "+0x4） " + shown +
                                        "\n/no/such/module.so（+0x12ab） 【0x12ab】\n【0x1234】,-");
}

// Each field is its length in digits, a newline, its bytes and a newline; anything else is refused.
// The bytes sit in an area of exactly their size, so a read past them shows.
TEST_F(PayCrashCapture, RecordFieldsAreReadStrictly) {
    auto field = [](const std::string& value) { return std::to_string(value.size()) + "\n" + value + "\n"; };
    const std::string time = "2026-01-31 08:05:09:042";
    std::string empties;
    for (int i = 0; i < 6; ++i) empties += field("");
    const std::string signal = "Signal Lost 11\n";
    const struct {
        std::string bytes;
        bool decodes;
    } cases[] = {
        {"MQPCRASH1\n" + field(time) + empties + signal, true},
        {"MQPCRASH2\n" + field(time) + empties + signal, false},
        {"MQPCRASH1\n" + field("") + empties + signal, false},                       // no time
        {"MQPCRASH1\n" + field(time) + "\n\n" + empties.substr(3) + signal, false},  // no length
        {"MQPCRASH1\n" + field(time) + "0000000000\n\n" + empties.substr(3) + signal, false},
        {"MQPCRASH1\n1=\n" + time + "\n" + empties + signal, false},                 // no digit
        {"MQPCRASH1\n" + field(time) + "0\nX" + empties.substr(3) + signal, false},  // no newline after
        {"MQPCRASH1\n" + field(time) + empties.substr(3) + "0\n", false},            // cut after a length
    };
    for (const auto& c : cases) {
        const std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        const auto decoded = MQPCrashHandler::decodeCrashRecord(std::string_view(exact.data(), exact.size()));
        EXPECT_EQ(decoded != nullptr, c.decodes) << c.bytes;
    }
}

// A frame line that is not "<address>", nor "<address> +<offset> <module>" with hexadecimal numbers of
// at most sixteen digits, stands as it was written.
TEST_F(PayCrashCapture, FrameLinesThatAreNoFrameStandAsWritten) {
    MQPTrackModel record;
    record.logTime = "2026-01-31 08:05:09:042";
    const struct {
        std::string line, shown;
    } cases[] = {
        {"0xffffffffffffffff", "【0xffffffffffffffff】"},
        {"0x1ffffffffffffffff", "0x1ffffffffffffffff"},
        {"0x", "0x"},
        {"0x12g4", "0x12g4"},
        {"1x12ab", "1x12ab"},
        {"0012ab", "0012ab"},
        {"0x12ab -0x12ab /no/such/module.so", "0x12ab -0x12ab /no/such/module.so"},
        {"0x12ab +0x12ab", "0x12ab +0x12ab"},
        {"0x12ab +0x12ab /no/such/module.so", "/no/such/module.so（+0x12ab） 【0x12ab】"},
    };
    for (const auto& c : cases) {
        const auto decoded = MQPCrashHandler::decodeCrashRecord(MQPCrashHandler::encodeCrashRecord(record) +
                                                                "Signal Lost 6\n" + c.line + "\n");
        ASSERT_TRUE(decoded) << c.line;
        EXPECT_EQ(*decoded->errorTrack, "cs,Signal Lost 6," + c.shown + ",-") << c.line;
    }
}

// A crash record's opening time names its track file. One read back with a "/" (which, through a
// folder planted beside the records, would lead the file out of the track folder) or a NUL (which
// would cut the name short) makes no file; the crash file goes all the same, and a well-formed
// record beside it keeps its name.
TEST_F(PayCrashCapture, AnOpeningTimeThatWouldLeaveTheTrackFolderMakesNoFile) {
    auto& files = ns::FileManager::defaultManager();
    const std::string tracks = *MQPTrackUtil::trackCachePath();
    const std::string caches = tracks.substr(0, tracks.rfind('/'));
    ASSERT_TRUE(files.createDirectoryAtPath(tracks + "/mqpsdklog_x", true));
    const std::string crashes = caches + "/MQP_CRASH";
    ASSERT_TRUE(files.createDirectoryAtPath(crashes, true));
    const std::string times[] = {"x/../../escaped", "x/../planted", std::string("cut\0x", 5),
                                 "2026-01-31 08:05:09:042"};
    for (std::size_t i = 0; i < std::size(times); ++i) {
        MQPTrackModel record;
        record.logTime = times[i];
        const std::string bytes = MQPCrashHandler::encodeCrashRecord(record) + "Signal Lost 11\n";
        ASSERT_TRUE(ns::writeToFile(ns::Data(bytes.begin(), bytes.end()),
                                    crashes + "/mqpcrash_" + std::to_string(i) + ".rec", false));
    }
    MQPCrashHandler::collectCrashRecords();

    EXPECT_TRUE(crashFiles().empty());
    EXPECT_FALSE(files.fileExistsAtPath(caches + "/escaped.log"));
    auto names = files.contentsOfDirectoryAtPath(tracks).value_or(std::vector<std::string>{});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"mqpsdklog_2026-01-31 08:05:09:042.log", "mqpsdklog_x"}));
    EXPECT_TRUE(files.contentsOfDirectoryAtPath(tracks + "/mqpsdklog_x")
                    .value_or(std::vector<std::string>{"?"})
                    .empty());
    files.removeItemAtPath(tracks + "/mqpsdklog_x");
}

}  // namespace
