#include "platform/storage/SharedPropertyListFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/FileManager.h"

namespace ns {
namespace {

// An empty folder of its own under the home, which the tests of one process share.
std::string freshFolder(const char* name) {
    const auto folder = std::filesystem::path(std::getenv("KX_HOME")) / "shared-plist" / name;
    std::filesystem::remove_all(folder);
    return folder.string();
}

unsigned modeOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

TEST(SharedPropertyListFile, AnOwnerOnlyFileGetsAnOwnerOnlyFolder) {
    const std::string folder = freshFolder("private");
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    ASSERT_TRUE(file.update([](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return true;
    }));
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(folder + "/store.plist"), 0600u);
}

TEST(SharedPropertyListFile, AnUnreadableFileIsNeitherChangedNorOverwritten) {
    const std::string folder = freshFolder("broken");
    std::filesystem::create_directories(folder);
    ASSERT_TRUE(writeToFile(dataFromString("bplist00 broken"), folder + "/store.plist", true));
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    bool changed = false;
    Error error;
    EXPECT_FALSE(file.update(
        [&](Value& v) {
            changed = true;
            v = Value::dictionary({{"k", 1}});
            return true;
        },
        &error));
    EXPECT_FALSE(changed);
    EXPECT_EQ(error.code, PropertyListReadCorruptError);
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(folder + "/store.plist")), "bplist00 broken");
}

}  // namespace
}  // namespace ns
