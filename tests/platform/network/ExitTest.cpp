// A process that ends while loads are still running must end cleanly: its transfer threads go on
// using the TLS library, the log and the platform's singletons until the process is gone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/network/TLSLibrary.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/Process.h"
#include "testkit/StandInServer.h"
#include "testkit/TestDevice.h"

using namespace ns;
using testkit::RecordedRequest;
using testkit::Reply;
using testkit::StandInServer;

namespace {

constexpr const char* kURLVariable = "KX_EXIT_TEST_URL";
constexpr int kInFlight = 6;

std::atomic<int> answered{0};

// Keeps kInFlight loads running, each on a new TLS connection, through the exit too.
void keepLoading(const std::string& url) {
    URLSession::sharedSession()
        ->dataTaskWithURL(*URL::URLWithString(url),
                          [url](std::optional<Data>, std::shared_ptr<URLResponse>, std::optional<Error>) {
                              ++answered;
                              keepLoading(url);
                          })
        ->resume();
}

struct ChildRun {
    int status = -1;
    std::string output;
};

// Runs one disabled test of this file in a new process of this executable, whatever shard of the
// suite this process runs; a shell joins its error output to the pipe, where the sanitizers report.
ChildRun runChildTest(const std::string& name, std::vector<std::string> env) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testkit::Child child = testkit::Child::spawn(
        {"/bin/sh", "-c",
         "exec \"$0\" --gtest_also_run_disabled_tests --gtest_filter=ProcessExit." + name + " 2>&1", self},
        env, STDOUT_FILENO);
    ChildRun run;
    if (!child.started()) {
        ADD_FAILURE() << "the child did not start";
        return run;
    }
    const testkit::Deadline deadline = testkit::deadlineIn(kxtest::kChildDeadline);
    run.output = child.readAll(deadline);
    if (!child.wait(deadline, &run.status)) ADD_FAILURE() << "the child did not end\n" << run.output;
    return run;
}

constexpr char kUserLeft[] = "the slow user left";
std::atomic<bool> exitBegan{false};
std::atomic<bool> userInside{false};

}  // namespace

// The child of the test below; runs only when that test starts it.
TEST(ProcessExit, DISABLED_EndsWithLoadsInFlight) {
    const char* url = std::getenv(kURLVariable);
    ASSERT_NE(url, nullptr);
    for (int i = 0; i < kInFlight; ++i) keepLoading(url);
    ASSERT_TRUE(RunLoop::runUntil([] { return answered >= 3 * kInFlight; }, testkit::kLongWait));
}

TEST(ProcessExit, LoadsStillRunningAtExitEndCleanly) {
    StandInServer server(StandInServer::Options::https({"127.0.0.1", "localhost"}));
    // A new connection, and so a new handshake, for every load.
    server.get("/load",
               [](const RecordedRequest&) { return Reply::text("loaded").header("Connection", "close"); });
    std::vector<std::string> env = kxtest::childTestEnvironment();
    env.push_back(std::string(kURLVariable) + "=" + server.url("/load"));
    const ChildRun run = runChildTest("DISABLED_EndsWithLoadsInFlight", env);

    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.find("Sanitizer"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    EXPECT_GE(server.requestCount(), std::size_t(3 * kInFlight));
}

// The child of the test below: a thread inside the TLS library when the process exits, told to stop
// at the exit and slow to leave, which on its way out uses the library once more.
TEST(ProcessExit, DISABLED_WaitsForAUserOfTheTLSLibrary) {
    detail::onTLSLibraryExit([] {
        // The exiting thread may use the library itself; that use is not one the exit waits for.
        detail::TLSUse own;
        exitBegan = true;
        exitBegan.notify_all();
    });
    std::thread([] {
        detail::TLSUse use;
        userInside = true;
        exitBegan.wait(false);
        // Slow to leave: the exit must wait for it, not only for a prompt one.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        { detail::TLSUse nested; }
        const std::string line = std::string(kUserLeft) + "\n";
        [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
    }).detach();
    ASSERT_TRUE(testkit::spinUntil([] { return userInside.load(); }));
}

TEST(ProcessExit, WaitsForAUserOfTheTLSLibraryToLeave) {
    const ChildRun run =
        runChildTest("DISABLED_WaitsForAUserOfTheTLSLibrary", kxtest::childTestEnvironment());
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
    // Written after the exit began, so only when the exit waited for the thread.
    EXPECT_NE(run.output.find(kUserLeft), std::string::npos) << run.output;
}
