/*
 * Tests the default FileManager and the writeToFile and dataWithContentsOfFile helpers on files
 * under the home Documents folder. The tests cover making folders and files, moving, copying,
 * removing, listing and walking folders, attributes and file-system space. Failures are checked
 * for the Cocoa-domain code they report, the underlying POSIX error and the path in the error's
 * user info. The fixture's write() makes the parent folders and then writes the file atomically.
 * Several tests build links with std::filesystem to show that links are neither entered nor
 * treated as folders.
 */
#include "platform/storage/FileManager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "platform/storage/Sandbox.h"

namespace ns {
namespace {

class FileManagerTest : public ::testing::Test {
protected:
    FileManager& fm = FileManager::defaultManager();
    std::string root = HomeDirectory() + "/Documents";

    // Joins a path relative to the Documents folder.
    std::string path(const std::string& relative) const { return root + "/" + relative; }
    // An ASSERT failing in this helper only leaves the helper, and the test carries on.
    void write(const std::string& relative, const std::string& text) {
        std::string full = path(relative);
        ASSERT_TRUE(fm.createDirectoryAtPath(full.substr(0, full.rfind('/')), true));
        ASSERT_TRUE(writeToFile(dataFromString(text), full, true));
    }
};

TEST_F(FileManagerTest, CreatesFoldersWithOrWithoutIntermediates) {
    Error error;
    // Without intermediates, missing parent folders give FileNoSuchFileError.
    EXPECT_FALSE(fm.createDirectoryAtPath(path("a/b/c"), false, {}, &error));
    EXPECT_EQ(error.domain, CocoaErrorDomain);
    EXPECT_EQ(error.code, FileNoSuchFileError);

    EXPECT_TRUE(fm.createDirectoryAtPath(path("a/b/c"), true));
    bool isDirectory = false;
    EXPECT_TRUE(fm.fileExistsAtPath(path("a/b/c"), &isDirectory));
    EXPECT_TRUE(isDirectory);
    EXPECT_TRUE(fm.createDirectoryAtPath(path("a/b/c"), true));  // already there: fine

    // Without intermediates, a folder that already exists is refused with
    // FileWriteFileExistsError.
    EXPECT_FALSE(fm.createDirectoryAtPath(path("a/b/c"), false, {}, &error));
    EXPECT_EQ(error.code, FileWriteFileExistsError);
    write("a/file", "x");
    EXPECT_FALSE(fm.createDirectoryAtPath(path("a/file"), true, {}, &error));  // a file is in the way

    // Permissions passed as attributes are applied to the new folder and read back through
    // attributesOfItemAtPath.
    EXPECT_TRUE(fm.createDirectoryAtPath(path("private"), false, {{FilePosixPermissions, 0700}}));
    EXPECT_EQ((*fm.attributesOfItemAtPath(path("private")))[FilePosixPermissions].intValue(), 0700);
}

TEST_F(FileManagerTest, ExistsReadsAndWrites) {
    // Starts as true to show that a miss resets it to false.
    bool isDirectory = true;
    EXPECT_FALSE(fm.fileExistsAtPath(path("missing"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    // An empty path exists nowhere.
    EXPECT_FALSE(fm.fileExistsAtPath(""));

    write("note.txt", "hello");
    EXPECT_TRUE(fm.fileExistsAtPath(path("note.txt"), &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("note.txt"))), "hello");
    EXPECT_TRUE(fm.isReadableFileAtPath(path("note.txt")));
    EXPECT_TRUE(fm.isWritableFileAtPath(path("note.txt")));

    // A plain, non-atomic write replaces the whole contents of the file.
    EXPECT_TRUE(writeToFile(dataFromString("plain"), path("note.txt"), false));
    EXPECT_EQ(stringFromData(*fm.contentsAtPath(path("note.txt"))), "plain");
    EXPECT_TRUE(fm.createFileAtPath(path("made.bin"), Data{1, 2, 3}));
    EXPECT_EQ(*fm.contentsAtPath(path("made.bin")), (Data{1, 2, 3}));
    // createFileAtPath does not make missing parent folders.
    EXPECT_FALSE(fm.createFileAtPath(path("no/such/folder/file"), Data{1}));

    Error error;
    EXPECT_FALSE(dataWithContentsOfFile(path("missing"), &error));
    // A missing file is reported as FileReadNoSuchFileError, with the POSIX ENOENT chained as the
    // underlying error.
    EXPECT_EQ(error.code, FileReadNoSuchFileError);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->domain, POSIXErrorDomain);
    EXPECT_EQ(error.underlyingError()->code, ENOENT);
    EXPECT_FALSE(writeToFile(Data{1}, path("no/such/file"), true, &error));
}

TEST_F(FileManagerTest, MovesCopiesAndRemovesRefusingToOverwrite) {
    write("dir/one.txt", "1");
    ASSERT_TRUE(fm.createDirectoryAtPath(path("dir/sub"), true));
    write("dir/sub/two.txt", "2");

    // The copy is recursive and includes the subfolder and its file.
    EXPECT_TRUE(fm.copyItemAtPath(path("dir"), path("copy")));
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("copy/sub/two.txt"))), "2");
    Error error;
    // A copy onto an existing path is refused.
    EXPECT_FALSE(fm.copyItemAtPath(path("dir"), path("copy"), &error));
    EXPECT_EQ(error.code, FileWriteFileExistsError);

    EXPECT_TRUE(fm.moveItemAtPath(path("copy"), path("moved")));
    EXPECT_FALSE(fm.fileExistsAtPath(path("copy")));
    EXPECT_TRUE(fm.fileExistsAtPath(path("moved/one.txt")));
    EXPECT_FALSE(fm.moveItemAtPath(path("dir"), path("moved"), &error));
    EXPECT_EQ(error.code, FileWriteFileExistsError);
    // A file is never moved over another one, which the system's rename would replace.
    write("a.txt", "a");
    write("b.txt", "b");
    EXPECT_FALSE(fm.moveItemAtPath(path("a.txt"), path("b.txt"), &error));
    EXPECT_EQ(error.code, FileWriteFileExistsError);
    // The refused move left the destination's contents as they were.
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("b.txt"))), "b");
    EXPECT_FALSE(fm.moveItemAtPath(path("nothing"), path("elsewhere"), &error));
    EXPECT_EQ(error.code, FileNoSuchFileError);

    EXPECT_TRUE(fm.removeItemAtPath(path("moved")));
    EXPECT_FALSE(fm.fileExistsAtPath(path("moved")));
    // Removing a second time fails, because nothing is left to remove.
    EXPECT_FALSE(fm.removeItemAtPath(path("moved"), &error));
    EXPECT_EQ(error.code, FileNoSuchFileError);
}

TEST_F(FileManagerTest, ListsAndEnumeratesInNameOrder) {
    // The files are written out of name order, so the sorted listings below come from sorting.
    for (const char* file : {"b/z.txt", "b/a.txt", "a.txt", "c/d/e.txt", "c/d/f.txt"}) write(file, "x");
    ASSERT_TRUE(fm.createDirectoryAtPath(path("c/empty"), true));

    EXPECT_EQ(*fm.contentsOfDirectoryAtPath(root), (std::vector<std::string>{"a.txt", "b", "c"}));
    // The walk goes depth first with each folder before its contents, in name order, and includes
    // the empty folder.
    EXPECT_EQ(*fm.subpathsOfDirectoryAtPath(root),
              (std::vector<std::string>{"a.txt", "b", "b/a.txt", "b/z.txt", "c", "c/d", "c/d/e.txt",
                                        "c/d/f.txt", "c/empty"}));

    auto walk = fm.enumeratorAtPath(root);
    ASSERT_TRUE(walk);
    std::vector<std::string> seen;
    std::vector<std::size_t> levels;
    while (auto next = walk->nextObject()) {
        seen.push_back(*next);
        levels.push_back(walk->level());
        // Skipping right after b is returned keeps the walk from entering b, so b/a.txt and
        // b/z.txt never appear.
        if (*next == "b") walk->skipDescendants();
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{"a.txt", "b", "c", "c/d", "c/d/e.txt", "c/d/f.txt", "c/empty"}));
    // The level is the number of path components: "a.txt" is at 1, "c/d" at 2 and "c/d/e.txt" at
    // 3.
    EXPECT_EQ(levels, (std::vector<std::size_t>{1, 1, 1, 2, 3, 3, 2}));

    Error error;
    EXPECT_FALSE(fm.contentsOfDirectoryAtPath(path("missing"), &error));
    EXPECT_EQ(error.code, FileReadNoSuchFileError);
    // A file cannot be listed as a folder, and no enumerator is made for one.
    EXPECT_FALSE(fm.subpathsOfDirectoryAtPath(path("a.txt"), &error));
    EXPECT_FALSE(fm.enumeratorAtPath(path("a.txt")));
}

// A link to a folder is listed, never entered: a link back up the tree would walk forever.
TEST_F(FileManagerTest, WalksListLinksToFoldersWithoutEnteringThem) {
    write("walk/sub/x.txt", "x");
    // A link inside the folder that points back at the folder itself.
    std::filesystem::create_directory_symlink(path("walk"), path("walk/loop"));
    std::filesystem::create_directory_symlink(path("walk/sub"), path("walk/sublink"));
    const std::vector<std::string> expected{"loop", "sub", "sub/x.txt", "sublink"};
    EXPECT_EQ(*fm.subpathsOfDirectoryAtPath(path("walk")), expected);
    auto walk = fm.enumeratorAtPath(path("walk"));
    ASSERT_TRUE(walk);
    std::vector<std::string> seen;
    while (auto next = walk->nextObject()) seen.push_back(*next);
    EXPECT_EQ(seen, expected);
    // A link to a folder is walked when it is the starting point.
    EXPECT_EQ(*fm.subpathsOfDirectoryAtPath(path("walk/sublink")), (std::vector<std::string>{"x.txt"}));
}

TEST_F(FileManagerTest, AttributesGiveSizeTypeAndDates) {
    // A file of 1234 bytes, which the size attribute must report.
    write("sized.bin", std::string(1234, 'x'));
    auto attributes = fm.attributesOfItemAtPath(path("sized.bin"));
    ASSERT_TRUE(attributes);
    EXPECT_EQ((*attributes)[FileSize].longLongValue(), 1234);
    EXPECT_EQ((*attributes)[FileType].string(), FileTypeRegular);
    EXPECT_TRUE((*attributes)[FileModificationDate].isDate());
    EXPECT_TRUE((*attributes)[FileCreationDate].isDate());
    EXPECT_EQ((*fm.attributesOfItemAtPath(root))[FileType].string(), FileTypeDirectory);

    // A quarter second is added to show that fractional seconds survive within 1e-6.
    const Date past{1500000000.25};
    EXPECT_TRUE(fm.setAttributes({{FileModificationDate, past}}, path("sized.bin")));
    EXPECT_NEAR((*fm.attributesOfItemAtPath(path("sized.bin")))[FileModificationDate].date().secondsSince1970,
                past.secondsSince1970, 1e-6);

    Error error;
    EXPECT_FALSE(fm.attributesOfItemAtPath(path("missing"), &error));
    EXPECT_EQ(error.code, FileReadNoSuchFileError);
}

TEST_F(FileManagerTest, FailuresSayWhyAndNeedNoPlaceForTheError) {
    write("a/file", "x");
    Error error;
    // Even with intermediates, a file standing where a parent folder is needed gives
    // FileNoSuchFileError.
    EXPECT_FALSE(fm.createDirectoryAtPath(path("a/file/sub"), true, {}, &error));  // a file on the way
    EXPECT_EQ(error.code, FileNoSuchFileError);
    for (bool intermediates : {false, true}) {
        // The error is reset on each pass, so each check sees only that call's result.
        error = {};
        EXPECT_FALSE(fm.createDirectoryAtPath("", intermediates, {}, &error)) << intermediates;
        EXPECT_EQ(error.code, FileNoSuchFileError) << intermediates;
    }
    error = {};
    EXPECT_TRUE(fm.contentsOfDirectoryAtPath(path("a"), &error));
    EXPECT_TRUE(error.domain.empty()) << "a listing that works leaves the error alone";

    // Each failure without a place for the error.
    EXPECT_FALSE(fm.createDirectoryAtPath(path("no/such"), false));
    EXPECT_FALSE(fm.moveItemAtPath(path("missing"), path("elsewhere")));
    EXPECT_FALSE(fm.copyItemAtPath(path("missing"), path("elsewhere")));
    EXPECT_FALSE(fm.removeItemAtPath(path("missing")));
    EXPECT_FALSE(fm.contentsOfDirectoryAtPath(path("missing")));
    EXPECT_FALSE(fm.subpathsOfDirectoryAtPath(path("missing")));
    EXPECT_FALSE(fm.attributesOfItemAtPath(path("missing")));
    EXPECT_FALSE(fm.attributesOfFileSystemForPath(path("missing")));
    EXPECT_FALSE(dataWithContentsOfFile(path("missing")));
    EXPECT_FALSE(writeToFile(Data{1}, path("no/such/file"), false));
}

TEST_F(FileManagerTest, CopiesNeverMergeAndFailuresAreNoSuccess) {
    write("dir/one.txt", "1");
    write("other/only.txt", "o");
    Error error;
    // Copying onto an existing folder fails rather than merging into it.
    EXPECT_FALSE(fm.copyItemAtPath(path("dir"), path("other"), &error));
    EXPECT_EQ(error.code, FileWriteFileExistsError);
    EXPECT_FALSE(fm.fileExistsAtPath(path("other/one.txt")));  // nothing was copied into it
    // A missing parent folder leaves nothing behind at the destination.
    EXPECT_FALSE(fm.copyItemAtPath(path("dir"), path("no/such/copy"), &error));
    EXPECT_FALSE(fm.fileExistsAtPath(path("no/such/copy")));
}

// A plain write goes through the file's own storage; an atomic one puts a new file in its place.
TEST_F(FileManagerTest, PlainAndAtomicWritesReplaceTheContents) {
    write("first", "a longer text");
    // The shorter text leaves no tail of the longer one behind.
    ASSERT_TRUE(writeToFile(dataFromString("short"), path("first"), false));
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("first"))), "short");

    // The hard link shares storage with the first file. The atomic write puts a new file at the
    // first name, so the link keeps the earlier text.
    std::filesystem::create_hard_link(path("first"), path("second"));
    ASSERT_TRUE(writeToFile(dataFromString("atomic"), path("first"), true));
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("first"))), "atomic");
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("second"))), "short");

    // createFileAtPath applies the permissions given as attributes.
    EXPECT_TRUE(fm.createFileAtPath(path("private.bin"), Data{1}, {{FilePosixPermissions, 0600}}));
    EXPECT_EQ((*fm.attributesOfItemAtPath(path("private.bin")))[FilePosixPermissions].intValue(), 0600);
}

TEST_F(FileManagerTest, LinksAndModificationDates) {
    write("target.txt", "t");
    std::filesystem::create_symlink(path("target.txt"), path("link"));
    // The attributes of a link describe the link itself, not its target.
    EXPECT_EQ((*fm.attributesOfItemAtPath(path("link")))[FileType].string(), FileTypeSymbolicLink);

    // Whole, fractional and negative times before 1970 each round-trip within 1e-6.
    for (double seconds : {1500000000.0, 1500000000.5, -1.5}) {
        EXPECT_TRUE(fm.setAttributes({{FileModificationDate, Date{seconds}}}, path("target.txt"))) << seconds;
        EXPECT_NEAR(
            (*fm.attributesOfItemAtPath(path("target.txt")))[FileModificationDate].date().secondsSince1970,
            seconds, 1e-6);
    }
    // A modification date that is no date is ignored.
    EXPECT_TRUE(fm.setAttributes({{FileModificationDate, "yesterday"}}, path("target.txt")));
    // The date kept is the -1.5 from the last pass of the loop.
    EXPECT_NEAR(
        (*fm.attributesOfItemAtPath(path("target.txt")))[FileModificationDate].date().secondsSince1970, -1.5,
        1e-6);
}

TEST_F(FileManagerTest, FileSystemSpaceOfTheHome) {
    auto attributes = fm.attributesOfFileSystemForPath(HomeDirectory());
    ASSERT_TRUE(attributes);
    long long size = (*attributes)[FileSystemSize].longLongValue();
    long long free = (*attributes)[FileSystemFreeSize].longLongValue();
    EXPECT_GT(size, 0);
    EXPECT_GE(free, 0);
    EXPECT_LE(free, size);
    // A path that does not exist has no file system to report.
    EXPECT_FALSE(fm.attributesOfFileSystemForPath(path("missing/folder")));
}

// A folder that goes away or turns into a file between being listed and being entered is passed over;
// the walk goes on with the rest.
TEST_F(FileManagerTest, AWalkPassesOverAFolderItCannotOpen) {
    // Each case changes folder a after the walk has listed it and before it goes inside. One case
    // removes it, and the other puts a file in its place.
    const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> cases{
        {"removed", [](const std::string& folder) { std::filesystem::remove_all(folder); }},
        {"replaced",
         [](const std::string& folder) {
             std::filesystem::remove_all(folder);
             // An ASSERT failing inside the lambda only leaves the lambda.
             ASSERT_TRUE(writeToFile(dataFromString("in the way"), folder, false));
         }},
    };
    for (const auto& [name, change] : cases) {
        // Each case builds its own folder, named by the case, with two files in a and one in b.
        for (const char* file : {"/a/x.txt", "/a/y.txt", "/b/z.txt"}) write(name + file, "x");
        auto walk = fm.enumeratorAtPath(path(name));
        ASSERT_TRUE(walk) << name;
        std::vector<std::string> seen;
        while (auto next = walk->nextObject()) {
            seen.push_back(*next);
            if (*next == "a") change(path(name + "/a"));
        }
        // The contents of a are never seen, and the walk still lists b and its file.
        EXPECT_EQ(seen, (std::vector<std::string>{"a", "b", "b/z.txt"})) << name;
    }
}

// Whatever stands where the folder should be, nothing there becomes a folder: a link to a folder is
// no folder of its own.
TEST_F(FileManagerTest, AFolderIsNotMadeWhereSomethingElseStands) {
    write("real/file.txt", "f");
    std::filesystem::create_directory_symlink(path("real"), path("folder-link"));
    std::filesystem::create_symlink(path("real/file.txt"), path("file-link"));
    std::filesystem::create_symlink(path("nowhere"), path("dangling-link"));
    // The cases are a file, a link to a folder, a link to a file and a dangling link. Each makes
    // the call fail with an error set, and what stands there remains something other than a
    // folder.
    for (const char* name : {"real/file.txt", "folder-link", "file-link", "dangling-link"}) {
        Error error;
        EXPECT_FALSE(fm.createDirectoryAtPath(path(name), true, {}, &error)) << name;
        EXPECT_FALSE(error.domain.empty()) << name;
        EXPECT_NE((*fm.attributesOfItemAtPath(path(name)))[FileType].string(), FileTypeDirectory) << name;
    }
}

// A missing source is what a move or a copy reports, whether or not the destination exists.
TEST_F(FileManagerTest, AMissingSourceIsReportedAsMissing) {
    write("taken", "t");
    struct Case {
        const char* destination;
        bool move;
        long code;
    };
    // A move reports FileNoSuchFileError and a copy reports FileReadNoSuchFileError, whether the
    // destination is free or taken.
    for (const Case& c :
         {Case{"free", true, FileNoSuchFileError}, Case{"taken", true, FileNoSuchFileError},
          Case{"free", false, FileReadNoSuchFileError}, Case{"taken", false, FileReadNoSuchFileError}}) {
        Error error;
        const bool done = c.move ? fm.moveItemAtPath(path("missing"), path(c.destination), &error)
                                 : fm.copyItemAtPath(path("missing"), path(c.destination), &error);
        EXPECT_FALSE(done) << c.destination << c.move;
        EXPECT_EQ(error.code, c.code) << c.destination << c.move;
        // The error names the missing source, not the destination.
        EXPECT_EQ(error.userInfo[FilePathErrorKey].string(), path("missing")) << c.destination << c.move;
        // The destination is left as it was: taken stays, and free is not created.
        EXPECT_EQ(fm.fileExistsAtPath(path(c.destination)), std::string(c.destination) == "taken");
    }
}

// A move the system refuses fails as it is: it is never made as a copy, which would put a copy of
// the folder inside itself and then remove the original.
TEST_F(FileManagerTest, AMoveTheSystemRefusesIsNoCopy) {
    write("dir/one.txt", "1");
    Error error;
    // Moving a folder into itself is refused by the system's rename with EINVAL, and that error is
    // kept as the underlying one.
    EXPECT_FALSE(fm.moveItemAtPath(path("dir"), path("dir/inside"), &error));
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code, EINVAL);
    EXPECT_EQ(*fm.contentsOfDirectoryAtPath(path("dir")), std::vector<std::string>{"one.txt"});
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path("dir/one.txt"))), "1");
}

// The creation date is the file's birth time where the file system keeps one, and its modification
// date where it does not.
TEST_F(FileManagerTest, TheCreationDateIsTheBirthTime) {
    write("born.txt", "b");
    // The modification time is set first, so the fallback value is known.
    ASSERT_TRUE(fm.setAttributes({{FileModificationDate, Date{1500000000.0}}}, path("born.txt")));
    struct statx sx {};
    // Asks statx for the birth time. When the returned mask lacks STATX_BTIME, the expected
    // creation date is the modification time set above.
    ASSERT_EQ(::statx(AT_FDCWD, path("born.txt").c_str(), 0, STATX_BTIME, &sx), 0);
    const double expected = (sx.stx_mask & STATX_BTIME)
                                ? static_cast<double>(sx.stx_btime.tv_sec) + sx.stx_btime.tv_nsec / 1e9
                                : 1500000000.0;
    auto attributes = fm.attributesOfItemAtPath(path("born.txt"));
    ASSERT_TRUE(attributes);
    EXPECT_NEAR((*attributes)[FileCreationDate].date().secondsSince1970, expected, 1e-6);
    EXPECT_NEAR((*attributes)[FileModificationDate].date().secondsSince1970, 1500000000.0, 1e-6);
}

// A write that has nowhere to go says the place is missing, written in place or atomically.
TEST_F(FileManagerTest, AWriteWithNowhereToGoSaysSo) {
    for (bool atomically : {false, true}) {
        Error error;
        // An empty path fails with FileNoSuchFileError, written in place or atomically.
        EXPECT_FALSE(writeToFile(Data{1}, "", atomically, &error)) << atomically;
        EXPECT_EQ(error.code, FileNoSuchFileError) << atomically;
    }
    Error error;
    // A missing parent folder gives ENOENT as the underlying error and puts the path in the user
    // info.
    EXPECT_FALSE(writeToFile(Data{1}, path("no/such/file"), false, &error));
    EXPECT_EQ(error.code, FileNoSuchFileError);
    ASSERT_TRUE(error.underlyingError());
    EXPECT_EQ(error.underlyingError()->code, ENOENT);
    EXPECT_EQ(error.userInfo[FilePathErrorKey].string(), path("no/such/file"));
}

}  // namespace
}  // namespace ns
