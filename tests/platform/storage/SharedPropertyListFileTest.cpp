#include "platform/storage/SharedPropertyListFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/FileManager.h"
#include "testkit/Descriptors.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/TestDevice.h"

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

// A new file gets the mode asked for; a file that exists keeps its own through every write.
TEST(SharedPropertyListFile, AnExistingFileKeepsItsMode) {
    const std::string folder = freshFolder("mode");
    const auto one = [](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return true;
    };
    ASSERT_TRUE(SharedPropertyListFile(folder + "/store.plist", 0640).update(one));
    EXPECT_EQ(modeOf(folder + "/store.plist"), 0640u);
    ASSERT_EQ(::chmod((folder + "/store.plist").c_str(), 0604), 0);
    ASSERT_TRUE(SharedPropertyListFile(folder + "/store.plist", 0600).update(one));
    EXPECT_EQ(modeOf(folder + "/store.plist"), 0604u);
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

// The name a save's temporary takes beside store.plist, ending in `random` (six letters or digits in
// a save's own).
std::string saveTemporary(const std::string& random) {
    return ".store.plist.kx-save-" + random;
}

// The names in `folder` that a save of store.plist gives its temporary.
std::vector<std::string> saveTemporaries(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(saveTemporary(""))) out.push_back(name);
    }
    return out;
}

// A writer removes the temporaries that killed saves of its file left, and nothing else: no file of a
// name a person or another program may choose (an earlier version's temporary name among them, which
// cannot be told from theirs), none held locked (a save under way holds its temporary with flock), no
// second link of another file, no link, no other user's file.
TEST(SharedPropertyListFile, AWriterRemovesOnlyTheTemporariesOfKilledSaves) {
    const std::string folder = freshFolder("stale");
    std::filesystem::create_directories(folder);
    const auto made = [&](const std::string& path) { return writeToFile(Data{1}, path, false) ? 0 : -1; };
    const std::string target = folder + "/target";
    ASSERT_EQ(made(target), 0);
    std::vector<int> held;
    const auto heldWith = [&](int command) {
        return [&held, &made, command](const std::string& path) {
            if (made(path) != 0) return -1;
            held.push_back(::open(path.c_str(), O_RDWR | O_CLOEXEC));
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            return command == LOCK_EX ? ::flock(held.back(), LOCK_EX) : ::fcntl(held.back(), command, &whole);
        };
    };
    const std::vector<std::pair<std::string, std::function<int(const std::string&)>>> kept = {
        {"store.plist.backup", made},           // a person's
        {"store.plist.abc123", made},           // another program's, or an earlier version's temporary
        {"other.plist.abc123", made},           // of another file
        {".other.plist.kx-save-abc123", made},  // another store's temporary
        {"store.plistXabc123", made},
        {"store.plist.unreadable-1", made},
        {saveTemporary("abc12"), made},
        {saveTemporary("abc1234"), made},
        {saveTemporary("flock1"), heldWith(LOCK_EX)},
        {saveTemporary("fcntl1"), heldWith(F_SETLK)},
        {saveTemporary("hlink1"),
         [&](const std::string& path) { return ::link(target.c_str(), path.c_str()); }},
        {saveTemporary("slink1"),
         [&](const std::string& path) { return ::symlink(target.c_str(), path.c_str()); }},
        {saveTemporary("others"),  // another user's, where this one may make such a file
         [&](const std::string& path) {
             if (made(path) != 0) return -1;
             return ::geteuid() == 0 ? ::chown(path.c_str(), 65534, 65534) : 0;
         }},
    };
    for (const auto& [name, make] : kept) ASSERT_EQ(make(folder + "/" + name), 0) << name;
    const std::vector<std::string> leftovers = {saveTemporary("a1B2c3"), saveTemporary("ZZ9876")};
    for (const auto& name : leftovers) ASSERT_EQ(made(folder + "/" + name), 0) << name;

    LogCapture log(true);
    SharedPropertyListFile file(folder + "/store.plist", 0600);
    const bool written = file.update([](Value& v) {
        v = Value::dictionary({{"k", 1}});
        return true;
    });
    for (int fd : held) ::close(fd);
    ASSERT_TRUE(written);
    EXPECT_EQ(file.read(), Value::dictionary({{"k", 1}}));
    for (const auto& name : leftovers) EXPECT_FALSE(std::filesystem::exists(folder + "/" + name)) << name;
    for (const auto& [name, make] : kept) {
        if (name == saveTemporary("others") && ::geteuid() != 0) continue;  // this user's: a leftover
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(folder + "/" + name))) << name;
    }
    EXPECT_TRUE(std::filesystem::exists(target));
    EXPECT_TRUE(
        log.contains("removed 2 temporary file(s) of unfinished saves of " + folder + "/store.plist"));
}

// A save killed before its rename (by a limit on the size of its process's files) leaves its temporary
// behind, no longer locked once its process is gone: the next writer removes it and starts from what
// the last finished save wrote.
TEST(SharedPropertyListFile, TheTemporaryOfAKilledSaveGoesAtTheNextWrite) {
    const auto count = [](Value& v) {
        v = Value::dictionary({{"k", v.isNil() ? 1 : v["k"].intValue() + 1}});
        return true;
    };
    if (kxtest::isChild("killed")) {
        SharedPropertyListFile file(std::string(std::getenv("KX_HOME")) + "/store.plist", 0600);
        ASSERT_TRUE(file.update(count));
        ASSERT_NO_FATAL_FAILURE(kxtest::signalAtTheNextWriteToAFile());
        file.update(count);
        ADD_FAILURE() << "the save went on";
        return;
    }
    const std::string home = std::string(std::getenv("KX_HOME")) + "/killed";
    ASSERT_EQ(kxtest::runCurrentTestAs("killed", home), 128 + SIGXFSZ);
    ASSERT_EQ(saveTemporaries(home).size(), 1u);

    LogCapture log(true);
    SharedPropertyListFile file(home + "/store.plist", 0600);
    ASSERT_TRUE(file.update(count));
    EXPECT_EQ(file.read(), Value::dictionary({{"k", 2}}));
    EXPECT_TRUE(saveTemporaries(home).empty());
    EXPECT_TRUE(log.contains("removed 1 temporary file(s) of unfinished saves"));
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
