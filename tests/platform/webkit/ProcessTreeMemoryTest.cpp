// testkit::processTree and its readings of /proc: a process that ends while its files are read, or
// that is gone, is simply no longer part of the tree, never an error of the test that samples it.
#include "testkit/ProcessTreeMemory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "testkit/Process.h"

namespace {

bool inTree(pid_t pid) {
    const std::vector<pid_t> tree = testkit::processTree();
    return std::find(tree.begin(), tree.end(), pid) != tree.end();
}

}  // namespace

TEST(ProcessTreeMemory, AChildThatEndsWhileItsFilesAreReadIsGoneNotAnError) {
    testkit::Child child = testkit::Child::spawn({"/bin/sleep", "600"}, {});
    ASSERT_TRUE(child.started());
    const pid_t pid = child.pid();
    EXPECT_TRUE(inTree(pid));
    EXPECT_EQ(testkit::detail::parentOf(pid), ::getpid());
    EXPECT_GT(testkit::detail::residentBytes(pid), 0);

    // Opened while the child lives, read once it has ended and been reaped.
    const std::string dir = "/proc/" + std::to_string(pid) + "/";
    const int stat = ::open((dir + "stat").c_str(), O_RDONLY | O_CLOEXEC);
    const int status = ::open((dir + "status").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(stat, 0);
    ASSERT_GE(status, 0);
    child.kill();
    EXPECT_FALSE(testkit::detail::readToEnd(stat));
    EXPECT_FALSE(testkit::detail::readToEnd(status));
    ::close(stat);
    ::close(status);

    EXPECT_EQ(testkit::detail::parentOf(pid), 0);
    EXPECT_EQ(testkit::detail::residentBytes(pid), 0);
    EXPECT_FALSE(inTree(pid));
    EXPECT_GT(testkit::processTreeRSS(), 0);
}

TEST(ProcessTreeMemory, APidThatNeverExistedHasNoParentAndNoMemory) {
    // pid_max itself is never a process's id: ids stay below it.
    std::ifstream limit("/proc/sys/kernel/pid_max");
    pid_t never = 0;
    ASSERT_TRUE(limit >> never);
    EXPECT_FALSE(testkit::detail::procFile(never, "stat"));
    EXPECT_EQ(testkit::detail::parentOf(never), 0);
    EXPECT_EQ(testkit::detail::residentBytes(never), 0);
}
