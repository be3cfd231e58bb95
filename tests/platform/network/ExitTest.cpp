// A process that ends while loads are still running must end cleanly: its transfer threads go on
// using the TLS library, the log and the platform's singletons until the process is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
    // The child runs that one test whatever shard of the suite this process runs; a shell joins its
    // error output to the pipe, where the sanitizers report.
    std::vector<std::string> env = kxtest::childTestEnvironment();
    env.push_back(std::string(kURLVariable) + "=" + server.url("/load"));
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testkit::Child child =
        testkit::Child::spawn({"/bin/sh", "-c",
                               "exec \"$0\" --gtest_also_run_disabled_tests "
                               "--gtest_filter=ProcessExit.DISABLED_EndsWithLoadsInFlight 2>&1",
                               self},
                              env, STDOUT_FILENO);
    ASSERT_TRUE(child.started());
    const testkit::Deadline deadline = testkit::deadlineIn(kxtest::kChildDeadline);
    const std::string output = child.readAll(deadline);
    int status = -1;
    ASSERT_TRUE(child.wait(deadline, &status)) << output;

    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_GE(server.requestCount(), std::size_t(3 * kInFlight));
}
