#include "platform/storage/SharedPropertyListFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/FileManager.h"
#include "testkit/Descriptors.h"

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

TEST(SharedPropertyListFile, NothingStoredIsNoError) {
    const std::string folder = freshFolder("empty");
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    Error error;
    EXPECT_TRUE(file.read(&error).isNil());  // no folder yet
    EXPECT_TRUE(error.domain.empty());

    std::filesystem::create_directories(folder);
    EXPECT_FALSE(file.keepAsideIfUnreadable(&error));  // no file
    EXPECT_TRUE(error.domain.empty());
    ASSERT_TRUE(writeToFile({}, folder + "/store.plist", false));
    EXPECT_TRUE(file.read(&error).isNil());  // an empty file
    EXPECT_TRUE(error.domain.empty());
    EXPECT_FALSE(file.keepAsideIfUnreadable(&error));
    EXPECT_TRUE(error.domain.empty());

    // A change that declines writes nothing; a change to nothing removes the file.
    EXPECT_TRUE(file.update([](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return false;
    }));
    EXPECT_TRUE(file.read().isNil());
    ASSERT_TRUE(file.update([](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return true;
    }));
    EXPECT_EQ(file.read(), Value::dictionary({{"k", 1}}));
    for (int round = 0; round < 2; ++round) {  // the second time there is nothing to remove
        EXPECT_TRUE(file.update([](Value& v) {
            v = Value();
            return true;
        })) << round;
        EXPECT_FALSE(std::filesystem::exists(folder + "/store.plist")) << round;
    }
}

TEST(SharedPropertyListFile, AFolderInPlaceOfTheFileIsAReadError) {
    const std::string folder = freshFolder("folder");
    std::filesystem::create_directories(folder + "/store.plist");
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    EXPECT_TRUE(file.read().isNil());
    Error error;
    EXPECT_TRUE(file.read(&error).isNil());
    EXPECT_FALSE(error.domain.empty());
}

// Temporaries left by a writer that died are removed by the next writer; nothing else is.
TEST(SharedPropertyListFile, AWriterRemovesOnlyItsOwnStaleTemporaries) {
    const std::string folder = freshFolder("stale");
    std::filesystem::create_directories(folder);
    const char* kept[] = {"other.plist.abc123", "store.plistXabc123", "store.plist.unreadable-1"};
    for (const char* name : kept) ASSERT_TRUE(writeToFile(Data{1}, folder + "/" + name, false));
    ASSERT_TRUE(writeToFile(Data{1}, folder + "/store.plist.abc123", false));
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    ASSERT_TRUE(file.update([](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return true;
    }));
    EXPECT_FALSE(std::filesystem::exists(folder + "/store.plist.abc123"));
    for (const char* name : kept) EXPECT_TRUE(std::filesystem::exists(folder + "/" + name)) << name;
}

// A writer that gets its lock with the process's last free descriptor cannot list the folder or
// read the file: it fails with an error and leaves the stored value as it was.
TEST(SharedPropertyListFile, AWriterWithOneDescriptorLeftFailsWithAnError) {
    const std::string folder = freshFolder("descriptors");
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    ASSERT_TRUE(file.update([](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return true;
    }));
    Error error;
    bool written = false;
    {
        testkit::NoFreeDescriptors all(1);  // the one the lock takes
        ASSERT_TRUE(all.taken());
        written = file.update(
            [](Value& v) {
                v = Value::dictionary({{"k", 2}});
                return true;
            },
            &error);
    }
    EXPECT_FALSE(written);
    EXPECT_FALSE(error.domain.empty());
    EXPECT_EQ(file.read()["k"].intValue(), 1);
}

TEST(SharedPropertyListFile, EachDamagedFileIsKeptAsideUnderTheNextNumber) {
    const std::string folder = freshFolder("aside");
    std::filesystem::create_directories(folder);
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    for (const char* damaged : {"bplist00 first", "bplist00 second"}) {
        ASSERT_TRUE(writeToFile(dataFromString(damaged), folder + "/store.plist", true));
        EXPECT_TRUE(file.keepAsideIfUnreadable()) << damaged;
    }
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(folder + "/store.plist.unreadable-1")),
              "bplist00 first");
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(folder + "/store.plist.unreadable-2")),
              "bplist00 second");
    EXPECT_FALSE(std::filesystem::exists(folder + "/store.plist"));
}

// A file named without a folder lives in the working folder: it is read, locked and written there.
TEST(SharedPropertyListFile, AFileNamedWithoutAFolderLivesInTheWorkingFolder) {
    const std::string folder = freshFolder("bare");
    std::filesystem::create_directories(folder);
    struct WorkingFolder {
        std::filesystem::path before = std::filesystem::current_path();
        explicit WorkingFolder(const std::string& folder) { std::filesystem::current_path(folder); }
        ~WorkingFolder() { std::filesystem::current_path(before); }
    } inFolder(folder);
    SharedPropertyListFile file("store.plist", 0600);
    Error error;
    ASSERT_TRUE(file.update(
        [](Value& v) {
            v = Value::dictionary({{"k", 1}});
            return true;
        },
        &error))
        << error.localizedDescription();
    EXPECT_EQ(file.read(), Value::dictionary({{"k", 1}}));
    EXPECT_TRUE(std::filesystem::exists(folder + "/store.plist"));
}

}  // namespace
}  // namespace ns
