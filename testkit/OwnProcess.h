// Tests of a launch: the subject starts process-wide services once (the aggregator's start-up, the
// shared identifier's first check, the security SDK's tasks) and has no way back to "not started", as
// in the app. Such a test runs in a process of its own even when the whole suite runs in one process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "testkit/Process.h"
#include "testkit/TestDevice.h"

namespace kxtest {

// How long a test run in a process of its own may take; it is killed after that and the test fails.
// Whole flows of the demo take one to two minutes under the sanitizers on a quiet machine, and over
// four when the machine is crowded (kxgame's every screen pictured, at a load of 50 on eight cores).
inline constexpr std::chrono::seconds kOwnProcessDeadline{600};

// Call first thing in the fixture's SetUp. When this process runs other tests too, the current test
// runs alone in a new process of this executable (posix_spawn: a fresh program, not a copy of this one
// and its threads); its failures fail this test, and otherwise this test is skipped here, having run
// there. Answers false in that new process, and when this process runs only this test (as ctest runs
// them), so the test runs here.
inline bool ranInOwnProcess() {
    if (std::getenv("KX_TEST_OWN_PROCESS")) return false;
    if (::testing::UnitTest::GetInstance()->test_to_run_count() <= 1) return false;
    // The child runs the one test in its own fresh home (the test main makes one).
    std::vector<std::string> env = childTestEnvironment();
    env.emplace_back("KX_TEST_OWN_PROCESS=1");
    testkit::Child child = spawnCurrentTest(env);
    if (!child.started()) {
        ADD_FAILURE() << "could not start a process for the test";
        return true;
    }
    int status = -1;
    const auto ended = child.wait(testkit::deadlineIn(kOwnProcessDeadline), &status);
    if (!ended)
        ADD_FAILURE() << ended.message();
    else if (status != 0)
        ADD_FAILURE() << "the test failed in its own process (exit status " << status
                      << "); its output is above";
    return true;
}

}  // namespace kxtest

// Runs the current test in a process of its own (see above) and skips the rest of the fixture here.
#define KX_TEST_IN_OWN_PROCESS()                                                        \
    do {                                                                                \
        if (::kxtest::ranInOwnProcess()) GTEST_SKIP() << "ran in a process of its own"; \
    } while (0)
