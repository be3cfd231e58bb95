/*
 * Tests FileLock, which opens a path and takes a flock lock on it with the operation given,
 * reporting held(), error() and fd(). A non-zero create mode lets the lock create a missing file
 * with that mode. Zero opens only what is already there. The lock lasts as long as its object
 * does.
 */
#include "platform/storage/FileLock.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

#include "platform/storage/Sandbox.h"

namespace ns {
namespace {

namespace fs = std::filesystem;

TEST(FileLock, OpensWhatItMayAndCreatesOnlyWhenAsked) {
    const std::string folder = HomeDirectory() + "/Library";
    const std::string missing = folder + "/missing.lock";
    struct Case {
        std::string path;
        int operation;
        mode_t createMode;
        bool held;
        int error;
    };
    // Each case gives the path, the operation, the create mode, and the expected held state and
    // error. A mode of 0 never creates, so the missing path fails with ENOENT. A folder can be
    // locked shared without creating anything. Asking to create at a folder fails with EISDIR.
    const Case cases[] = {
        {missing, LOCK_EX, 0, false, ENOENT},
        {folder, LOCK_SH, 0, true, 0},
        {folder + "/made.lock", LOCK_EX, 0600, true, 0},
        {folder, LOCK_EX, 0600, false, EISDIR},
    };
    for (const auto& c : cases) {
        FileLock lock(c.path, c.operation, c.createMode);
        EXPECT_EQ(lock.held(), c.held) << c.path;
        EXPECT_EQ(lock.error(), c.error) << c.path;
    }
    EXPECT_FALSE(fs::exists(missing));
    struct stat st {};
    ASSERT_EQ(::stat((folder + "/made.lock").c_str(), &st), 0);
    // The file made with mode 0600 has exactly those permission bits.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Each lock has its own descriptor: two in one process exclude each other, and the lock ends with
// the object that held it.
TEST(FileLock, ExcludesAnotherHolderUntilReleased) {
    const std::string path = HomeDirectory() + "/Library/held.lock";
    {
        FileLock first(path, LOCK_EX, 0600);
        ASSERT_TRUE(first.held());
        // LOCK_NB makes the second lock fail at once with EWOULDBLOCK instead of waiting for the
        // first one.
        FileLock second(path, LOCK_EX | LOCK_NB, 0600);
        EXPECT_FALSE(second.held());
        EXPECT_EQ(second.error(), EWOULDBLOCK);
        // A lock that is not held keeps no descriptor.
        EXPECT_LT(second.fd(), 0);
        FileLock shared(path, LOCK_SH | LOCK_NB);
        EXPECT_FALSE(shared.held());
    }
    // Both locks above ended with their scope, so a new exclusive lock is taken at once.
    FileLock again(path, LOCK_EX | LOCK_NB);
    EXPECT_TRUE(again.held());
    FileLock reader(HomeDirectory() + "/Library", LOCK_SH | LOCK_NB);
    FileLock otherReader(HomeDirectory() + "/Library", LOCK_SH | LOCK_NB);
    EXPECT_TRUE(reader.held() && otherReader.held()) << "shared locks go together";
}

}  // namespace
}  // namespace ns
