// A process that ends while loads are still running must end cleanly: its transfer threads go on
// using the TLS library, the log and the platform's singletons until the process is gone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/foundation/Environment.h"
#include "platform/network/URLSession.h"
#include "platform/runloop/RunLoop.h"
#include "testkit/MainLoop.h"
#include "testkit/StandInServer.h"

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
    ns::setEnvironmentValue(kURLVariable, server.url("/load"));
    // The child runs that one test whatever shard of the suite this process runs.
    std::string command =
        "env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX -u GTEST_SHARD_STATUS_FILE " +
        std::filesystem::read_symlink("/proc/self/exe").string() +
        " --gtest_also_run_disabled_tests --gtest_filter=ProcessExit.DISABLED_EndsWithLoadsInFlight 2>&1";
    FILE* child = popen(command.c_str(), "r");
    ASSERT_NE(child, nullptr);
    std::string output;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, child)) output.append(buffer, n);
    int status = pclose(child);
    ns::unsetEnvironmentValue(kURLVariable);

    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_GE(server.requestCount(), std::size_t(3 * kInFlight));
}
