#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "imaging/cache/QVKVStorage.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/RunLoop.h"
#include "platform/storage/Sandbox.h"
#include "testkit/Descriptors.h"
#include "testkit/Files.h"
#include "testkit/MainLoop.h"

namespace {

namespace fs = std::filesystem;
using ns::RunLoop;

ns::Data bytes(std::size_t size, std::uint8_t fill = 'x') {
    return ns::Data(size, fill);
}

using testkit::filesIn;

class KVStorage : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        path = ns::HomeDirectory() + "/kv";
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    std::shared_ptr<QVKVStorage> open(QVKVStorageType type) { return QVKVStorage::initWithPath(path, type); }
    fs::path data() const { return fs::path(path) / "data"; }

    // Runs SQL on the manifest through a connection of its own.
    void execOnManifest(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((path + "/manifest.sqlite").c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
        sqlite3_close(db);
    }

    // Fills every page of the manifest but the first (the schema) with garbage, as a damaged disk
    // would: the manifest still opens, but neither its rows nor its indexes can be read.
    void damageTheRowsOfTheManifest() {
        const std::string manifest = path + "/manifest.sqlite";
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(manifest + suffix);
        std::int64_t pageSize = 0;
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(manifest.c_str(), &db), SQLITE_OK);
            sqlite3_stmt* stmt = nullptr;
            sqlite3_prepare_v2(db, "pragma page_size;", -1, &stmt, nullptr);
            if (sqlite3_step(stmt) == SQLITE_ROW) pageSize = sqlite3_column_int64(stmt, 0);
            sqlite3_finalize(stmt);
            sqlite3_close(db);
        }
        const auto length = static_cast<std::int64_t>(fs::file_size(manifest));
        ASSERT_GT(pageSize, 0);
        ASSERT_GT(length, pageSize);
        std::fstream file(manifest, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(pageSize);
        file << std::string(static_cast<std::size_t>(length - pageSize), 'G');
    }

    std::string path;
};

TEST_F(KVStorage, LaysOutTheManifestAndTheDataAndTrashFolders) {
    auto kv = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(kv);
    EXPECT_EQ(kv->path(), path);
    EXPECT_EQ(kv->type(), QVKVStorageTypeMixed);
    EXPECT_TRUE(kv->saveItemWithKey("k", bytes(10)));
    EXPECT_TRUE(fs::is_regular_file(path + "/manifest.sqlite"));
    EXPECT_TRUE(fs::exists(path + "/manifest.sqlite-wal"));  // write-ahead log mode
    EXPECT_TRUE(fs::is_directory(data()));
    EXPECT_TRUE(fs::is_directory(path + "/trash"));
}

TEST_F(KVStorage, PathLengthAndTypeAreChecked) {
    ns::LogCapture log(true);
    const std::string base = ns::HomeDirectory() + "/";
    // Folder names stay short enough for the file system.
    auto ofLength = [&](std::size_t length) {
        std::string path = base + std::string(length - base.size(), 'p');
        for (std::size_t i = base.size() + 100; i + 1 < path.size(); i += 100) path[i] = '/';
        return path;
    };
    EXPECT_TRUE(QVKVStorage::initWithPath(ofLength(400), QVKVStorageTypeMixed));
    // 960 characters pass the check (SQLite itself opens databases only under shorter paths).
    QVKVStorage::initWithPath(ofLength(960), QVKVStorageTypeMixed);
    EXPECT_FALSE(log.contains("invalid path"));
    EXPECT_FALSE(QVKVStorage::initWithPath(ofLength(961), QVKVStorageTypeMixed));
    EXPECT_TRUE(log.contains("QVKVStorage init error: invalid path: [" + ofLength(961) + "]."));
    EXPECT_FALSE(QVKVStorage::initWithPath("", QVKVStorageTypeMixed));
    EXPECT_TRUE(log.contains("QVKVStorage init error: invalid path: []."));
    EXPECT_FALSE(QVKVStorage::initWithPath(path, static_cast<QVKVStorageType>(3)));
    EXPECT_TRUE(log.contains("QVKVStorage init error: invalid type: 3."));
    EXPECT_THROW(QVKVStorage::init(), ns::Exception);
}

TEST_F(KVStorage, FileTypeNeedsAFileNameAndKeepsValuesInFiles) {
    auto kv = open(QVKVStorageTypeFile);
    EXPECT_FALSE(kv->saveItemWithKey("k", bytes(5)));
    EXPECT_TRUE(kv->saveItemWithKey("k", bytes(5, 'a'), "file-k", ns::dataFromString("ext")));
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"file-k"});
    auto item = kv->getItemForKey("k");
    ASSERT_TRUE(item);
    EXPECT_EQ(item->value, bytes(5, 'a'));
    EXPECT_EQ(item->filename, "file-k");
    EXPECT_EQ(item->size, 5);
    EXPECT_EQ(item->extendedData, ns::dataFromString("ext"));
    EXPECT_EQ(kv->getItemValueForKey("k"), bytes(5, 'a'));
    EXPECT_TRUE(kv->removeItemForKey("k"));
    EXPECT_TRUE(filesIn(data()).empty());
    EXPECT_FALSE(kv->itemExistsForKey("k"));
}

TEST_F(KVStorage, DatabaseTypeKeepsValuesInline) {
    auto kv = open(QVKVStorageTypeDatabase);
    EXPECT_TRUE(kv->saveItemWithKey("k", bytes(100, 'b')));
    EXPECT_TRUE(filesIn(data()).empty());
    auto info = kv->getItemInfoForKey("k");
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->value.empty());
    EXPECT_EQ(info->size, 100);
    EXPECT_EQ(kv->getItemValueForKey("k"), bytes(100, 'b'));
}

TEST_F(KVStorage, MixedTypeMovesAKeyBetweenFileAndInline) {
    auto kv = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(50, 'f'), "k.bin", {}));
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"k.bin"});
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(3, 'i')));
    EXPECT_TRUE(filesIn(data()).empty());  // the old file went with the new inline row
    EXPECT_EQ(kv->getItemForKey("k")->value, bytes(3, 'i'));
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(60, 'g'), "k.bin", {}));
    EXPECT_EQ(kv->getItemForKey("k")->value, bytes(60, 'g'));
    // A new file name for the key leaves no old file behind.
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(61, 'h'), "k2.bin", {}));
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"k2.bin"});
}

TEST_F(KVStorage, EmptyKeysAndValuesStoreNothing) {
    auto kv = open(QVKVStorageTypeMixed);
    EXPECT_FALSE(kv->saveItemWithKey("k", {}));
    EXPECT_FALSE(kv->saveItemWithKey("", bytes(1)));
    EXPECT_EQ(kv->getItemsCount(), 0);
    EXPECT_FALSE(kv->getItemForKey(""));
    EXPECT_FALSE(kv->removeItemForKey(""));
    EXPECT_FALSE(kv->removeItemForKeys({}));
    EXPECT_FALSE(kv->itemExistsForKey(""));
}

TEST_F(KVStorage, FileNamesThatLeaveTheDataFolderAreRefused) {
    auto kv = open(QVKVStorageTypeMixed);
    const std::string refused[] = {"../escape", "..", ".", "a/b", "/tmp/abs", "a..b", std::string("a\0b", 3)};
    for (const auto& name : refused) {
        EXPECT_FALSE(kv->saveItemWithKey("k", bytes(4), name, {})) << name;
        EXPECT_FALSE(QVKVStorage::isValidFilename(name)) << name;
    }
    EXPECT_EQ(kv->getItemsCount(), 0);
    EXPECT_TRUE(filesIn(data()).empty());
    EXPECT_FALSE(fs::exists(path + "/escape"));
    const std::string accepted[] = {"a", ".hidden", "a.b", "0123456789abcdef0123456789abcdef"};
    for (const auto& name : accepted) EXPECT_TRUE(kv->saveItemWithKey(name, bytes(4), name, {})) << name;
}

// A damaged manifest may already name an unsafe file for the key: saving under that name again is
// refused all the same, though the fresh name beside it would be safe.
TEST_F(KVStorage, AnUnsafeFileNameTheManifestAlreadyHoldsIsStillRefused) {
    const std::string names[] = {".", std::string(250, 'n') + "/..", std::string(250, 'n') + ".."};
    for (const auto& name : names) {
        SCOPED_TRACE(name.size());
        fs::remove_all(path);
        {
            auto kv = open(QVKVStorageTypeFile);
            ASSERT_TRUE(kv->saveItemWithKey("k", bytes(4, 'a'), "k", {}));
        }
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((path + "/manifest.sqlite").c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, "update manifest set filename = ?1 where key = 'k';", -1, &stmt, nullptr),
            SQLITE_OK);
        sqlite3_bind_text(stmt, 1, name.data(), static_cast<int>(name.size()), SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(stmt), SQLITE_DONE);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        auto kv = open(QVKVStorageTypeFile);
        EXPECT_FALSE(kv->saveItemWithKey("k", bytes(4, 'b'), name, {}));
        EXPECT_EQ(kv->getItemInfoForKey("k")->filename, name);
    }
}

TEST_F(KVStorage, AFileDeletedOrEmptiedBehindTheStorageDropsItsRow) {
    auto kv = open(QVKVStorageTypeMixed);
    kv->saveItemWithKey("gone", bytes(10), "gone", {});
    kv->saveItemWithKey("empty", bytes(10), "empty", {});
    kv->saveItemWithKey("value", bytes(10), "value", {});
    fs::remove(data() / "gone");
    std::ofstream(data() / "empty", std::ios::trunc).close();
    EXPECT_FALSE(kv->getItemForKey("gone"));
    EXPECT_FALSE(kv->itemExistsForKey("gone"));
    EXPECT_FALSE(kv->getItemValueForKey("empty"));
    EXPECT_FALSE(kv->itemExistsForKey("empty"));
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"value"});
}

// A second connection to the manifest, which runs SQL when made and other SQL when it goes: a
// write lock it holds meanwhile, say.
class OtherConnection {
public:
    OtherConnection(const std::string& manifest, const std::string& now, std::string atEnd)
        : atEnd_(std::move(atEnd)) {
        ok = sqlite3_open(manifest.c_str(), &db_) == SQLITE_OK &&
             sqlite3_exec(db_, now.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~OtherConnection() {
        sqlite3_exec(db_, atEnd_.c_str(), nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    OtherConnection(const OtherConnection&) = delete;
    OtherConnection& operator=(const OtherConnection&) = delete;
    bool ok = false;

private:
    sqlite3* db_ = nullptr;
    std::string atEnd_;
};

TEST_F(KVStorage, AFailedOverwriteLeavesTheOldValueWithItsExtendedData) {
    const struct {
        const char* name;
        QVKVStorageType type;
        std::string oldFile, newFile;
        bool unreadable;  // the save cannot even look the key's old file up
    } cases[] = {
        {"file over a file of the same name", QVKVStorageTypeFile, "k", "k", false},
        {"file over a file of another name", QVKVStorageTypeMixed, "k", "k2", false},
        {"file over inline", QVKVStorageTypeMixed, "", "k", false},
        {"inline over a file", QVKVStorageTypeMixed, "k", "", false},
        {"file over a file, the manifest unreadable", QVKVStorageTypeFile, "k", "k", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        auto kv = open(c.type);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(30, 'a'), c.oldFile, ns::dataFromString("scale 2")));
        {
            // The write lock, or the manifest's table moved aside for a moment.
            OtherConnection other(path + "/manifest.sqlite",
                                  c.unreadable ? "alter table manifest rename to aside;" : "begin immediate;",
                                  c.unreadable ? "alter table aside rename to manifest;" : "rollback;");
            ASSERT_TRUE(other.ok);
            ns::LogCapture log(true);
            EXPECT_FALSE(kv->saveItemWithKey("k", bytes(40, 'b'), c.newFile, ns::dataFromString("scale 3")));
            EXPECT_TRUE(log.contains(c.unreadable ? "sqlite query error (1)" : "sqlite insert error (5)"));
        }
        auto item = kv->getItemForKey("k");
        ASSERT_TRUE(item) << "the old value is still there";
        EXPECT_EQ(item->value, bytes(30, 'a'));
        EXPECT_EQ(item->extendedData, ns::dataFromString("scale 2"));
        EXPECT_EQ(filesIn(data()).size(), c.oldFile.empty() ? 0u : 1u) << "the new file went";
        // Once the other connection is done the overwrite goes through and leaves only the new file.
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(40, 'b'), c.newFile, ns::dataFromString("scale 3")));
        item = kv->getItemForKey("k");
        ASSERT_TRUE(item);
        EXPECT_EQ(item->value, bytes(40, 'b'));
        EXPECT_EQ(item->extendedData, ns::dataFromString("scale 3"));
        EXPECT_EQ(filesIn(data()).size(), c.newFile.empty() ? 0u : 1u);
    }
}

// The storage's error lines can be switched off: a failing statement then logs nothing.
TEST_F(KVStorage, ErrorLogsCanBeSwitchedOff) {
    const struct {
        const char* name;
        const char* hold;  // what another connection does to the manifest meanwhile, and undoes
        const char* release;
        std::function<void(QVKVStorage&)> fail;
    } cases[] = {
        {"a refused save", "begin immediate;", "rollback;",
         [](QVKVStorage& kv) { EXPECT_FALSE(kv.saveItemWithKey("b", bytes(1))); }},
        {"a refused delete", "begin immediate;", "rollback;",
         [](QVKVStorage& kv) { EXPECT_FALSE(kv.removeItemForKeys({"a"})); }},
        {"a failed query", "alter table manifest rename to aside;", "alter table aside rename to manifest;",
         [](QVKVStorage& kv) { EXPECT_FALSE(kv.getItemForKey("a")); }},
    };
    auto kv = open(QVKVStorageTypeMixed);
    EXPECT_TRUE(kv->errorLogsEnabled());
    ASSERT_TRUE(kv->saveItemWithKey("a", bytes(4)));
    for (const auto& c : cases) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", logs on" : ", logs off"));
            kv->setErrorLogsEnabled(on);
            EXPECT_EQ(kv->errorLogsEnabled(), on);
            OtherConnection other(path + "/manifest.sqlite", c.hold, c.release);
            ASSERT_TRUE(other.ok);
            ns::LogCapture log(true);
            c.fail(*kv);
            EXPECT_EQ(log.contains("-[QVKVStorage "), on);
        }
    }
}

TEST_F(KVStorage, OverwritesUnderOneFileNameKeepOneFileEach) {
    auto kv = open(QVKVStorageTypeFile);
    const std::string names[] = {"k", std::string(255, 'n')};  // the longest name a file may have
    for (const auto& name : names) {
        for (int round = 1; round <= 3; ++round) {
            const auto fill = static_cast<std::uint8_t>('a' + round);
            ASSERT_TRUE(kv->saveItemWithKey(name, bytes(10 + round, fill), name, {})) << round;
            EXPECT_EQ(kv->getItemForKey(name)->value, bytes(10 + round, fill));
        }
    }
    EXPECT_EQ(filesIn(data()).size(), 2u);
    kv.reset();
    kv = open(QVKVStorageTypeFile);  // nothing is taken for a left-over
    EXPECT_EQ(kv->getItemValueForKey("k"), bytes(13, 'd'));
    EXPECT_EQ(filesIn(data()).size(), 2u);
}

// The folder's lock belongs to one storage: a second one of this process waits a moment for the
// first to close, then gives up with its reason.
TEST_F(KVStorage, ASecondStorageOnTheFolderIsRefused) {
    auto first = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(first);
    {
        ns::LogCapture log(true);
        EXPECT_FALSE(QVKVStorage::initWithPath(path + "/", QVKVStorageTypeMixed));
        EXPECT_TRUE(
            log.contains("QVKVStorage init error: the folder is in use by another storage of this "
                         "process: [" +
                         path + "/]."));
    }
    first.reset();
    EXPECT_TRUE(open(QVKVStorageTypeMixed));
}

// A row that a damaged manifest points outside the data folder ("../outside") never reaches the file
// there: reads miss, and neither removals nor an overwrite delete it.
TEST_F(KVStorage, ARowNamingAFileOutsideTheDataFolderNeverReachesIt) {
    const struct {
        const char* name;
        std::function<void(QVKVStorage&)> use;
    } uses[] = {
        {"item", [](QVKVStorage& kv) { EXPECT_FALSE(kv.getItemForKey("k")); }},
        {"value", [](QVKVStorage& kv) { EXPECT_FALSE(kv.getItemValueForKey("k")); }},
        {"items", [](QVKVStorage& kv) { EXPECT_FALSE(kv.getItemForKeys({"k"})); }},
        {"remove", [](QVKVStorage& kv) { EXPECT_TRUE(kv.removeItemForKey("k")); }},
        {"remove many", [](QVKVStorage& kv) { EXPECT_TRUE(kv.removeItemForKeys({"k"})); }},
        {"trim by size", [](QVKVStorage& kv) { EXPECT_TRUE(kv.removeItemsToFitSize(1)); }},
        {"overwrite", [](QVKVStorage& kv) { EXPECT_TRUE(kv.saveItemWithKey("k", bytes(5, 'n'), "k", {})); }},
    };
    const fs::path outside = fs::path(path) / "outside";
    for (const auto& use : uses) {
        SCOPED_TRACE(use.name);
        fs::remove_all(path);
        {
            auto kv = open(QVKVStorageTypeMixed);
            ASSERT_TRUE(kv->saveItemWithKey("k", bytes(5), "k", {}));
        }
        execOnManifest("update manifest set filename = '../outside' where key = 'k';");
        std::ofstream(outside) << "other";
        auto kv = open(QVKVStorageTypeMixed);
        use.use(*kv);
        std::ifstream in(outside);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), "other");
    }
}

// A value whose file cannot be put in place (a folder stands under its name) is not stored, and its
// bytes leave no temporary file behind.
TEST_F(KVStorage, AWriteThatCannotBePutInPlaceLeavesNoTemporaryFile) {
    auto kv = open(QVKVStorageTypeMixed);
    fs::create_directories(data() / "k");
    EXPECT_FALSE(kv->saveItemWithKey("k", bytes(10), "k", {}));
    EXPECT_FALSE(kv->itemExistsForKey("k"));
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"k"});
}

// An emptied file is lost even when a damaged manifest records a size of nothing for it.
TEST_F(KVStorage, AnEmptiedFileIsAMissWhateverItsRowSays) {
    {
        auto kv = open(QVKVStorageTypeMixed);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10), "k", {}));
    }
    execOnManifest("update manifest set size = 0 where key = 'k';");
    std::ofstream(data() / "k", std::ios::trunc).close();
    auto kv = open(QVKVStorageTypeMixed);
    EXPECT_FALSE(kv->getItemForKey("k"));
    EXPECT_FALSE(kv->itemExistsForKey("k"));
    EXPECT_TRUE(filesIn(data()).empty());
}

// A storage that keeps its values inline never looks into the data folder: it removes nothing there.
TEST_F(KVStorage, ADatabaseStorageLeavesTheDataFolderAlone) {
    fs::create_directories(data());
    std::ofstream(data() / "kept") << "value";
    auto kv = open(QVKVStorageTypeDatabase);
    ASSERT_TRUE(kv);
    EXPECT_TRUE(kv->saveItemWithKey("k", bytes(3)));
    kv.reset();
    kv = open(QVKVStorageTypeDatabase);
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"kept"});
}

// A file cut short or grown behind the storage no longer holds the value its row describes.
TEST_F(KVStorage, AFileOfAnotherLengthThanItsRowIsAMiss) {
    const std::pair<const char*, std::function<bool(QVKVStorage&)>> reads[] = {
        {"item", [](QVKVStorage& kv) { return kv.getItemForKey("k").has_value(); }},
        {"value", [](QVKVStorage& kv) { return kv.getItemValueForKey("k").has_value(); }},
        {"items", [](QVKVStorage& kv) { return kv.getItemForKeys({"k"}).has_value(); }},
    };
    const std::pair<const char*, std::uintmax_t> lengths[] = {{"cut short", 4}, {"grown", 14}};
    for (const auto& [read, found] : reads) {
        for (const auto& [damage, length] : lengths) {
            SCOPED_TRACE(std::string(read) + ", " + damage);
            fs::remove_all(path);
            auto kv = open(QVKVStorageTypeMixed);
            ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10), "k", {}));
            fs::resize_file(data() / "k", length);
            EXPECT_FALSE(found(*kv));
            EXPECT_FALSE(kv->itemExistsForKey("k"));
            EXPECT_TRUE(filesIn(data()).empty());
        }
    }
}

TEST_F(KVStorage, AFileThatCannotBeReadForTheMomentKeepsItsRow) {
    // Opening empties the trash on a thread of its own, which opens and closes a descriptor: a slot
    // it frees while the descriptors are taken would let a read through. Wait until it has ended.
    const fs::path leftover = fs::path(path) / "trash" / "leftover";
    fs::create_directories(leftover.parent_path());
    std::ofstream(leftover).put('x');
    auto kv = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(testkit::spinUntil([&] { return !fs::exists(leftover); }, testkit::kShortWait));
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10), "k", {}));
    {
        testkit::NoFreeDescriptors full;
        EXPECT_FALSE(kv->getItemForKey("k"));
        EXPECT_FALSE(kv->getItemValueForKey("k"));
        EXPECT_FALSE(kv->getItemForKeys({"k"}));
    }
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"k"});
    EXPECT_EQ(kv->getItemForKey("k")->value, bytes(10));
}

TEST_F(KVStorage, ManyKeysAtOnce) {
    auto kv = open(QVKVStorageTypeMixed);
    kv->saveItemWithKey("a", bytes(1, 'a'));
    kv->saveItemWithKey("b", bytes(2, 'b'), "b", {});
    kv->saveItemWithKey("c", bytes(3, 'c'));
    auto items = kv->getItemForKeys({"a", "b", "missing"});  // the query without a closing semicolon
    ASSERT_TRUE(items);
    ASSERT_EQ(items->size(), 2u);
    auto values = kv->getItemValueForKeys({"a", "b", "c"});
    ASSERT_TRUE(values);
    EXPECT_EQ(*values, (std::map<std::string, ns::Data>{
                           {"a", bytes(1, 'a')}, {"b", bytes(2, 'b')}, {"c", bytes(3, 'c')}}));
    auto infos = kv->getItemInfoForKeys({"a", "b"});
    ASSERT_TRUE(infos);
    for (const auto& info : *infos) EXPECT_TRUE(info.value.empty());
    EXPECT_FALSE(kv->getItemForKeys({"x", "y"}));
    EXPECT_TRUE(kv->removeItemForKeys({"a", "b"}));
    EXPECT_EQ(kv->getItemsCount(), 1);
    EXPECT_TRUE(filesIn(data()).empty());
}

TEST_F(KVStorage, AManyKeyDeleteThatDoesNotFinishFails) {
    auto kv = open(QVKVStorageTypeDatabase);
    kv->saveItemWithKey("a", bytes(1));
    kv->saveItemWithKey("b", bytes(1));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((path + "/manifest.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
    ns::LogCapture log(true);
    EXPECT_FALSE(kv->removeItemForKeys({"a", "b"}));  // busy
    EXPECT_TRUE(log.contains("sqlite delete error (5)"));
    sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(kv->getItemsCount(), 2);
    EXPECT_TRUE(kv->removeItemForKeys({"a", "b"}));
    EXPECT_EQ(kv->getItemsCount(), 0);
}

// A removal that the manifest refuses (another connection holds it) fails, and the values stay
// whole with their files: a file goes only after its row.
TEST_F(KVStorage, ARemovalThatDoesNotFinishKeepsTheFiles) {
    const struct {
        const char* name;
        std::function<bool(QVKVStorage&)> remove;
    } cases[] = {
        {"one key", [](QVKVStorage& kv) { return kv.removeItemForKey("a"); }},
        {"many keys",
         [](QVKVStorage& kv) {
             return kv.removeItemForKeys({"a", "b"});
         }},
    };
    for (const auto& c : cases) {
        auto kv = open(QVKVStorageTypeMixed);
        ASSERT_TRUE(kv->saveItemWithKey("a", bytes(8, 'a'), "a.bin", {}));
        ASSERT_TRUE(kv->saveItemWithKey("b", bytes(8, 'b'), "b.bin", {}));
        sqlite3* other = nullptr;
        ASSERT_EQ(sqlite3_open((path + "/manifest.sqlite").c_str(), &other), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            ns::LogCapture log(true);
            EXPECT_FALSE(c.remove(*kv)) << c.name;
        }
        sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
        sqlite3_close(other);
        EXPECT_EQ(kv->getItemValueForKey("a"), bytes(8, 'a')) << c.name;
        EXPECT_EQ(kv->getItemValueForKey("b"), bytes(8, 'b')) << c.name;
        EXPECT_EQ(filesIn(data()), (std::vector<std::string>{"a.bin", "b.bin"})) << c.name;
        EXPECT_TRUE(c.remove(*kv)) << c.name;
        kv.reset();
        fs::remove_all(path);
    }
}

// Every trim that the manifest refuses (another connection holds its write lock) fails and leaves each
// value whole: a file goes only with its row.
TEST_F(KVStorage, ATrimThatTheManifestRefusesKeepsEveryValueWithItsFile) {
    const struct {
        const char* name;
        std::function<bool(QVKVStorage&)> trim;
    } cases[] = {
        {"to fit a size", [](QVKVStorage& kv) { return kv.removeItemsToFitSize(1); }},
        {"to fit a count", [](QVKVStorage& kv) { return kv.removeItemsToFitCount(1); }},
        {"larger than a size", [](QVKVStorage& kv) { return kv.removeItemsLargerThanSize(1); }},
        {"earlier than a time",
         [](QVKVStorage& kv) {
             return kv.removeItemsEarlierThanTime(static_cast<int>(ns::Clock::now()) + 1);
         }},
        {"everything with progress",
         [](QVKVStorage& kv) {
             std::optional<bool> error;
             kv.removeAllItemsWithProgressBlock({}, [&](bool failed) { error = failed; });
             return error == false;
         }},
    };
    const std::vector<std::string> keys = {"a", "b", "c"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        auto kv = open(QVKVStorageTypeMixed);
        for (const auto& key : keys) {
            ASSERT_TRUE(kv->saveItemWithKey(key, bytes(8, key[0]), key, {}));
            ns::Clock::advance(1);
        }
        {
            OtherConnection other(path + "/manifest.sqlite", "begin immediate;", "rollback;");
            ASSERT_TRUE(other.ok);
            ns::LogCapture log(true);
            EXPECT_FALSE(c.trim(*kv));
        }
        EXPECT_EQ(filesIn(data()), keys);
        for (const auto& key : keys) EXPECT_EQ(kv->getItemValueForKey(key), bytes(8, key[0])) << key;
        EXPECT_TRUE(c.trim(*kv));
        EXPECT_LT(kv->getItemsCount(), 3);
    }
}

TEST_F(KVStorage, SizesAndTotalsAreSixtyFourBit) {
    auto kv = open(QVKVStorageTypeDatabase);
    EXPECT_EQ(kv->getItemsSize(), 0);  // the sum of no rows
    ns::Clock::advance(10);
    kv->saveItemWithKey("old", bytes(1));
    ns::Clock::advance(10);
    kv->saveItemWithKey("new", bytes(1));
    kv.reset();
    // Sizes as a store of large files would have them.
    execOnManifest(
        "update manifest set size = 3000000000 where key = 'old';"
        "update manifest set size = 1500000000 where key = 'new';");
    kv = open(QVKVStorageTypeDatabase);
    EXPECT_EQ(kv->getItemsSize(), 4500000000);
    EXPECT_EQ(kv->getItemInfoForKey("old")->size, 3000000000);
    EXPECT_TRUE(kv->removeItemsToFitSize(2000000000));
    EXPECT_FALSE(kv->itemExistsForKey("old"));
    EXPECT_TRUE(kv->itemExistsForKey("new"));
}

// The largest int as a limit means no limit at all, also for rows and totals above 2 GiB that an int
// cannot hold.
TEST_F(KVStorage, TheLargestLimitKeepsRowsAboveTwoGiB) {
    const struct {
        const char* name;
        std::function<bool(QVKVStorage&)> trim;
    } cases[] = {
        {"larger than a size", [](QVKVStorage& kv) { return kv.removeItemsLargerThanSize(INT_MAX); }},
        {"to fit a size", [](QVKVStorage& kv) { return kv.removeItemsToFitSize(INT_MAX); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(path);
        auto kv = open(QVKVStorageTypeDatabase);
        ASSERT_TRUE(kv->saveItemWithKey("old", bytes(1)));
        ns::Clock::advance(10);
        ASSERT_TRUE(kv->saveItemWithKey("new", bytes(1)));
        kv.reset();
        execOnManifest("update manifest set size = 3000000000 where key = 'old';");
        kv = open(QVKVStorageTypeDatabase);
        EXPECT_TRUE(c.trim(*kv));
        EXPECT_TRUE(kv->itemExistsForKey("old"));
        EXPECT_TRUE(kv->itemExistsForKey("new"));
    }
}

// A damaged manifest may hold negative sizes: the trim's running total, the sum less each removed
// row, must not overflow on them (a row of -5 before one of 2^63-1 once took it past 2^63-1).
TEST_F(KVStorage, NegativeSizesInADamagedManifestDoNotOverflowTheTrim) {
    auto kv = open(QVKVStorageTypeDatabase);
    for (const char* key : {"negative", "huge", "small"}) {
        ns::Clock::advance(10);
        kv->saveItemWithKey(key, bytes(1));
    }
    kv.reset();
    execOnManifest(
        "update manifest set size = -5 where key = 'negative';"
        "update manifest set size = 9223372036854775807 where key = 'huge';"
        "update manifest set size = 3 where key = 'small';");
    kv = open(QVKVStorageTypeDatabase);
    EXPECT_TRUE(kv->removeItemsToFitSize(10));
    EXPECT_FALSE(kv->itemExistsForKey("negative"));
    EXPECT_FALSE(kv->itemExistsForKey("huge"));
    EXPECT_TRUE(kv->itemExistsForKey("small"));
}

class KVStorageTrims : public KVStorage {
protected:
    // Keys 0..count-1, each a second older than the next, alternately inline and in files.
    void fill(int count, std::size_t size = 10) {
        kv = open(QVKVStorageTypeMixed);
        for (int i = 0; i < count; ++i) {
            std::string key = std::to_string(i);
            ASSERT_TRUE(kv->saveItemWithKey(key, bytes(size + i), i % 2 ? key : "", {}));
            ns::Clock::advance(1);
        }
    }
    std::vector<int> keysLeft(int count) {
        std::vector<int> left;
        for (int i = 0; i < count; ++i) {
            if (kv->itemExistsForKey(std::to_string(i))) left.push_back(i);
        }
        return left;
    }
    std::size_t filesLeft() { return filesIn(data()).size(); }

    std::shared_ptr<QVKVStorage> kv;
};

TEST_F(KVStorageTrims, ToFitSizeRemovesTheLeastRecentlyUsedInBatches) {
    fill(40);
    kv->getItemForKey("0");  // now the most recent
    ns::Clock::advance(1);
    std::int64_t total = kv->getItemsSize();
    EXPECT_TRUE(kv->removeItemsToFitSize(INT_MAX));
    EXPECT_EQ(kv->getItemsSize(), total);
    // Keep the newest five of 1..39 plus 0.
    std::int64_t keep = 10;
    for (int i = 35; i < 40; ++i) keep += 10 + i;
    EXPECT_TRUE(kv->removeItemsToFitSize(static_cast<int>(keep)));
    EXPECT_EQ(keysLeft(40), (std::vector<int>{0, 35, 36, 37, 38, 39}));
    EXPECT_EQ(filesLeft(), 3u);  // 35, 37, 39
    EXPECT_TRUE(kv->removeItemsToFitSize(0));
    EXPECT_EQ(kv->getItemsCount(), 0);
}

// Every read marks the keys it finds as just used, inline and in files alike, so that a trim takes
// other keys first.
TEST_F(KVStorageTrims, ReadsKeepTheirKeysFromTheTrim) {
    const struct {
        const char* name;
        std::function<void(QVKVStorage&)> read;
    } cases[] = {
        {"items one by one",
         [](QVKVStorage& kv) {
             kv.getItemForKey("0");
             kv.getItemForKey("1");
         }},
        {"values one by one",
         [](QVKVStorage& kv) {
             kv.getItemValueForKey("0");
             kv.getItemValueForKey("1");
         }},
        {"items at once",
         [](QVKVStorage& kv) {
             kv.getItemForKeys({"0", "1"});
         }},
        {"values at once",
         [](QVKVStorage& kv) {
             kv.getItemValueForKeys({"0", "1"});
         }},
    };
    for (const auto& c : cases) {
        fill(4);  // 0 inline, 1 in a file, both the oldest
        c.read(*kv);
        EXPECT_TRUE(kv->removeItemsToFitCount(2)) << c.name;
        EXPECT_EQ(keysLeft(4), (std::vector<int>{0, 1})) << c.name;
        kv.reset();
        fs::remove_all(path);
    }
}

TEST_F(KVStorageTrims, ToFitCount) {
    fill(40);
    EXPECT_TRUE(kv->removeItemsToFitCount(INT_MAX));
    EXPECT_EQ(kv->getItemsCount(), 40);
    EXPECT_TRUE(kv->removeItemsToFitCount(40));
    EXPECT_TRUE(kv->removeItemsToFitCount(3));
    EXPECT_EQ(keysLeft(40), (std::vector<int>{37, 38, 39}));
    EXPECT_EQ(filesLeft(), 2u);
    EXPECT_TRUE(kv->removeItemsToFitCount(0));
    EXPECT_EQ(kv->getItemsCount(), 0);
}

TEST_F(KVStorageTrims, EarlierThanTime) {
    fill(6);
    const int start = static_cast<int>(ns::Clock::now()) - 6;  // key i was saved at start + i
    EXPECT_TRUE(kv->removeItemsEarlierThanTime(0));
    EXPECT_EQ(kv->getItemsCount(), 6);
    EXPECT_TRUE(kv->removeItemsEarlierThanTime(start + 3));
    EXPECT_EQ(keysLeft(6), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(filesLeft(), 2u);
    EXPECT_TRUE(kv->removeItemsEarlierThanTime(INT_MAX));
    EXPECT_EQ(kv->getItemsCount(), 0);
}

TEST_F(KVStorageTrims, LargerThanSize) {
    fill(6);  // sizes 10..15
    EXPECT_TRUE(kv->removeItemsLargerThanSize(INT_MAX));
    EXPECT_EQ(kv->getItemsCount(), 6);
    EXPECT_TRUE(kv->removeItemsLargerThanSize(13));  // key 3, in a file, is exactly 13
    EXPECT_EQ(keysLeft(6), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(filesLeft(), 2u);
    EXPECT_EQ(kv->getItemValueForKey("3"), bytes(13));
    EXPECT_TRUE(kv->removeItemsLargerThanSize(12));
    EXPECT_EQ(keysLeft(6), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(filesLeft(), 1u);
    EXPECT_TRUE(kv->removeItemsLargerThanSize(0));
    EXPECT_EQ(kv->getItemsCount(), 0);
}

TEST_F(KVStorageTrims, RemoveAllWithProgressGoesInBatchesOfThirtyTwo) {
    fill(70);
    std::vector<std::pair<int, int>> progress;
    std::optional<bool> error;
    kv->removeAllItemsWithProgressBlock(
        [&](int removed, int total) { progress.emplace_back(removed, total); },
        [&](bool failed) { error = failed; });
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{32, 70}, {64, 70}, {70, 70}}));
    EXPECT_EQ(error, false);
    EXPECT_EQ(kv->getItemsCount(), 0);
    EXPECT_EQ(filesLeft(), 0u);
    // Nothing left: the end callback alone, without error.
    progress.clear();
    kv->removeAllItemsWithProgressBlock(
        [&](int removed, int total) { progress.emplace_back(removed, total); },
        [&](bool failed) { error = failed; });
    EXPECT_TRUE(progress.empty());
    EXPECT_EQ(error, false);
}

TEST_F(KVStorageTrims, RemoveAllMovesTheDataAsideAndEmptiesTheTrashLater) {
    fill(5);
    EXPECT_TRUE(kv->removeAllItems());
    EXPECT_EQ(kv->getItemsCount(), 0);
    EXPECT_TRUE(filesIn(data()).empty());
    EXPECT_TRUE(RunLoop::runUntil([&] { return filesIn(fs::path(path) / "trash").empty(); }, testkit::kWait));
    EXPECT_TRUE(kv->saveItemWithKey("again", bytes(3), "again", {}));
}

// A file that is no database, and a database whose first page is damaged past its header.
TEST_F(KVStorage, ADamagedManifestIsReportedAndTheStorageStartsAfresh) {
    const struct {
        const char* damage;
        std::size_t keep;  // bytes of the manifest kept before the garbage
        const char* logged;
    } cases[] = {{"not a database", 0, "sqlite exec error (26)"},
                 {"malformed", 100, "sqlite exec error (11)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage);
        {
            auto kv = open(QVKVStorageTypeMixed);
            ASSERT_TRUE(kv);
            kv->saveItemWithKey("k", bytes(10), "k", {});
        }
        for (const char* suffix : {"-wal", "-shm"}) fs::remove(path + "/manifest.sqlite" + suffix);
        std::ifstream in(path + "/manifest.sqlite", std::ios::binary);
        std::string manifest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        ASSERT_GE(manifest.size(), c.keep);
        manifest.replace(c.keep, std::string::npos, std::max<std::size_t>(manifest.size() - c.keep, 4096),
                         'G');
        std::ofstream(path + "/manifest.sqlite", std::ios::binary | std::ios::trunc) << manifest;
        ns::LogCapture log(true);
        auto kv = open(QVKVStorageTypeMixed);
        ASSERT_TRUE(kv);
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(kv->getItemsCount(), 0);
        EXPECT_TRUE(filesIn(data()).empty());
        EXPECT_TRUE(
            RunLoop::runUntil([&] { return filesIn(fs::path(path) / "trash").empty(); }, testkit::kWait));
        EXPECT_TRUE(kv->saveItemWithKey("k", bytes(10), "k", {}));
    }
}

// A row whose inline value a damaged manifest lost is a miss, not an empty value.
TEST_F(KVStorage, ARowWithoutItsValueIsAMiss) {
    {
        auto kv = open(QVKVStorageTypeDatabase);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(3)));
        ASSERT_TRUE(kv->saveItemWithKey("kept", bytes(2)));
    }
    execOnManifest("update manifest set inline_data = null where key = 'k';");
    auto kv = open(QVKVStorageTypeDatabase);
    EXPECT_TRUE(kv->itemExistsForKey("k"));
    EXPECT_EQ(kv->getItemValueForKey("k"), std::nullopt);
    // Many keys at once: the map leaves the row out, and is none when nothing else is found.
    EXPECT_EQ(kv->getItemValueForKeys({"k", "kept"}), (std::map<std::string, ns::Data>{{"kept", bytes(2)}}));
    EXPECT_EQ(kv->getItemValueForKeys({"k"}), std::nullopt);
}

// Another connection holding the manifest locked makes an open fail for a while; that is no damage,
// so nothing stored may go.
TEST_F(KVStorage, AnOpenThatFindsTheManifestLockedKeepsEverything) {
    {
        auto kv = open(QVKVStorageTypeMixed);
        ASSERT_TRUE(kv->saveItemWithKey("file", bytes(30), "file", {}));
        ASSERT_TRUE(kv->saveItemWithKey("inline", bytes(20)));
    }
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((path + "/manifest.sqlite").c_str(), &other), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(other, "pragma locking_mode = exclusive; begin exclusive;", nullptr, nullptr, nullptr),
        SQLITE_OK);
    {
        ns::LogCapture log(true);
        EXPECT_FALSE(open(QVKVStorageTypeMixed));
        // One attempt only: the caller waits out the lock once, not again for a retry that cannot help.
        const auto lines = log.lines();
        EXPECT_EQ(std::ranges::count_if(lines,
                                        [](const std::string& line) {
                                            return line.find("sqlite exec error (5)") != std::string::npos;
                                        }),
                  1);  // busy
        EXPECT_TRUE(log.contains("QVKVStorage init error: fail to open sqlite db."));
    }
    sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"file"});
    auto kv = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(kv);
    EXPECT_EQ(kv->getItemForKey("file")->value, bytes(30));
    EXPECT_EQ(kv->getItemForKey("inline")->value, bytes(20));
}

TEST_F(KVStorage, FilesWithoutARowAreRemovedAtOpen) {
    {
        auto kv = open(QVKVStorageTypeMixed);
        kv->saveItemWithKey("k", bytes(10), "k", {});
    }
    std::ofstream(data() / "orphan") << "x";
    std::ofstream(data() / "..kvtmp-abcdef") << "half a wri";
    auto kv = open(QVKVStorageTypeMixed);
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"k"});
    EXPECT_EQ(kv->getItemForKey("k")->value, bytes(10));
}

// A manifest that opens but cannot list its file names says nothing about which files are live: none
// of them goes.
TEST_F(KVStorage, AManifestWithoutFileNamesLeavesEveryFile) {
    fs::create_directories(data());
    std::ofstream(data() / "kept") << "value";
    execOnManifest("create table manifest (key text, last_access_time integer);");
    ns::LogCapture log(true);
    auto kv = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(kv);
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"kept"});
}

// Nor does a manifest whose rows cannot be read: the open goes on, and every file stays.
TEST_F(KVStorage, AManifestWhoseRowsCannotBeReadLeavesEveryFile) {
    {
        auto kv = open(QVKVStorageTypeMixed);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10), "k", {}));
    }
    std::ofstream(data() / "orphan") << "x";
    damageTheRowsOfTheManifest();
    ns::LogCapture log(true);
    auto kv = open(QVKVStorageTypeMixed);
    ASSERT_TRUE(kv);
    EXPECT_TRUE(log.contains("sqlite query error (11)"));
    EXPECT_EQ(filesIn(data()), (std::vector<std::string>{"k", "orphan"}));
}

// A many-key read that fails is no answer, not a list of nothing found.
TEST_F(KVStorage, AManyKeyReadThatFailsIsNoAnswer) {
    {
        auto kv = open(QVKVStorageTypeDatabase);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10)));
    }
    damageTheRowsOfTheManifest();
    ns::LogCapture log(true);
    auto kv = open(QVKVStorageTypeDatabase);
    ASSERT_TRUE(kv);
    EXPECT_EQ(kv->getItemInfoForKeys({"k", "other"}), std::nullopt);
    EXPECT_EQ(kv->getItemForKeys({"k", "other"}), std::nullopt);
    EXPECT_TRUE(log.contains("sqlite query error (11)"));
    // A read that works and finds nothing is an empty list.
    kv.reset();
    fs::remove_all(path);
    kv = open(QVKVStorageTypeDatabase);
    auto none = kv->getItemInfoForKeys({"k"});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
}

// Reads whose statements could not be prepared while the manifest's table was away (another process
// moved it aside) work again once it is back: a failed statement is not kept.
TEST_F(KVStorage, ReadsWorkAgainOnceTheManifestIsBack) {
    const struct {
        const char* name;
        std::function<bool(QVKVStorage&)> found;
    } reads[] = {
        {"item", [](QVKVStorage& kv) { return kv.getItemForKey("k").has_value(); }},
        {"value", [](QVKVStorage& kv) { return kv.getItemValueForKey("k").has_value(); }},
        {"info", [](QVKVStorage& kv) { return kv.getItemInfoForKey("k").has_value(); }},
        {"exists", [](QVKVStorage& kv) { return kv.itemExistsForKey("k"); }},
        {"count", [](QVKVStorage& kv) { return kv.getItemsCount() == 1; }},
        {"size", [](QVKVStorage& kv) { return kv.getItemsSize() == 10; }},
    };
    auto kv = open(QVKVStorageTypeDatabase);
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10)));
    {
        OtherConnection other(path + "/manifest.sqlite", "alter table manifest rename to aside;",
                              "alter table aside rename to manifest;");
        ASSERT_TRUE(other.ok);
        ns::LogCapture log(true);
        for (const auto& read : reads) EXPECT_FALSE(read.found(*kv)) << read.name;
        EXPECT_TRUE(log.contains("sqlite stmt prepare error"));
    }
    for (const auto& read : reads) EXPECT_TRUE(read.found(*kv)) << read.name;
}

// Statements are prepared once and kept: reading again and again holds SQLite's memory steady.
TEST_F(KVStorage, RepeatedReadsReuseTheirStatements) {
    auto kv = open(QVKVStorageTypeDatabase);
    ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10)));
    auto readAll = [&] {
        EXPECT_TRUE(kv->getItemForKey("k"));
        EXPECT_TRUE(kv->itemExistsForKey("k"));
        EXPECT_EQ(kv->getItemsCount(), 1);
    };
    readAll();
    const std::int64_t before = sqlite3_memory_used();
    for (int i = 0; i < 500; ++i) readAll();
    // One statement prepared anew costs some kilobytes.
    EXPECT_LT(sqlite3_memory_used() - before, 64 * 1024);
}

// Totals that cannot be read, whether the rows are damaged or the table is away, are -1, and the trims
// that need them fail.
TEST_F(KVStorage, TotalsThatCannotBeReadAreMinusOneAndFailTheTrims) {
    const char* damages[] = {"rows unreadable", "table moved aside"};
    for (const std::string damage : damages) {
        SCOPED_TRACE(damage);
        fs::remove_all(path);
        auto kv = open(QVKVStorageTypeDatabase);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(10)));
        std::unique_ptr<OtherConnection> other;
        ns::LogCapture log(true);
        if (damage == "rows unreadable") {
            kv.reset();
            damageTheRowsOfTheManifest();
            kv = open(QVKVStorageTypeDatabase);
            ASSERT_TRUE(kv);
        } else {
            other = std::make_unique<OtherConnection>(path + "/manifest.sqlite",
                                                      "alter table manifest rename to aside;",
                                                      "alter table aside rename to manifest;");
            ASSERT_TRUE(other->ok);
            EXPECT_FALSE(kv->getItemForKey("k"));  // the storage learns that the table is gone
        }
        EXPECT_EQ(kv->getItemsCount(), -1);
        EXPECT_EQ(kv->getItemsSize(), -1);
        EXPECT_FALSE(kv->removeItemsToFitSize(1));
        EXPECT_FALSE(kv->removeItemsToFitCount(1));
    }
}

TEST_F(KVStorage, TheTrashOfEarlierRunsIsEmptiedInTheBackground) {
    fs::create_directories(fs::path(path) / "trash" / "left-over");
    std::ofstream(fs::path(path) / "trash" / "left-over" / "f") << "x";
    auto kv = open(QVKVStorageTypeMixed);
    EXPECT_TRUE(RunLoop::runUntil([&] { return filesIn(fs::path(path) / "trash").empty(); }, testkit::kWait));
}

// Makes the manifest unopenable by putting a plain file where the folder was.
class KVStorageReopen : public KVStorage {
protected:
    void SetUp() override {
        KVStorage::SetUp();
        kv = open(QVKVStorageTypeDatabase);
        ASSERT_TRUE(kv->saveItemWithKey("k", bytes(1)));
        breakFolder();
        log = std::make_unique<ns::LogCapture>(true);
        EXPECT_FALSE(kv->removeAllItems());  // closes, and the open fails
        EXPECT_TRUE(log->contains("sqlite open failed (14)."));
    }
    // The folder goes aside and a file takes its place, so that every open fails.
    void breakFolder() {
        fs::rename(path, path + ".aside");
        std::ofstream(path) << "not a folder";
    }
    void restore() {
        fs::remove(path);
        fs::rename(path + ".aside", path);
    }
    // Retries that come when due, and fail.
    void failRetries(int count) {
        for (int i = 0; i < count; ++i) {
            ns::Clock::advance(2.5);
            EXPECT_EQ(kv->getItemsCount(), -1);
        }
    }

    std::shared_ptr<QVKVStorage> kv;
    std::unique_ptr<ns::LogCapture> log;
};

TEST_F(KVStorageReopen, RetriesOnlyAfterMoreThanTwoSeconds) {
    restore();
    EXPECT_FALSE(kv->itemExistsForKey("k"));  // too soon
    ns::Clock::advance(2.0);
    EXPECT_EQ(kv->getItemsCount(), -1);  // still not more than 2 s
    ns::Clock::advance(0.1);
    EXPECT_TRUE(kv->itemExistsForKey("k"));
}

TEST_F(KVStorageReopen, StopsRetryingAfterEightFailures) {
    failRetries(7);
    restore();
    ns::Clock::advance(2.5);
    EXPECT_EQ(kv->getItemsCount(), -1);
    EXPECT_FALSE(kv->saveItemWithKey("x", bytes(1)));
}

// A reopen that works starts the count of failures afresh: a later break gets its own retries.
TEST_F(KVStorageReopen, AGoodReopenStartsTheCountOfFailuresAfresh) {
    failRetries(6);
    restore();
    ns::Clock::advance(2.5);
    EXPECT_EQ(kv->getItemsCount(), 1);
    breakFolder();
    EXPECT_FALSE(kv->removeAllItems());
    restore();
    ns::Clock::advance(2.5);
    EXPECT_EQ(kv->getItemsCount(), 1);
}

// With the manifest closed by a failed open there is nothing to close: removing everything opens a
// fresh manifest at once, without waiting for the next retry.
TEST_F(KVStorageReopen, RemovingEverythingWhileClosedStartsAfresh) {
    restore();
    EXPECT_TRUE(kv->removeAllItems());
    EXPECT_EQ(kv->getItemsCount(), 0);
}

// A reopen that finds the folder empty lays out the manifest anew.
TEST_F(KVStorageReopen, AReopenOnAFolderWithoutItsManifestLaysOutAFreshOne) {
    fs::remove(path);
    fs::create_directory(path);
    ns::Clock::advance(2.5);
    EXPECT_TRUE(kv->saveItemWithKey("x", bytes(1)));
    EXPECT_EQ(kv->getItemsCount(), 1);
}

// A storage whose folder cannot be opened says why: the open's own error.
TEST_F(KVStorage, AFolderThatCannotBeOpenedIsRefusedWithTheReason) {
    const std::string reason =
        "QVKVStorage init error: the folder cannot be opened: " + std::string(std::strerror(EMFILE)) + ": [" +
        path + "].";
    // A worker thread of the process may close a descriptor while they are all taken and let the
    // folder's open through; the storage then fails later for another reason. Take them again then.
    bool refused = false;
    for (int attempt = 0; attempt < 5 && !refused; ++attempt) {
        ns::LogCapture log(true);
        std::shared_ptr<QVKVStorage> kv;
        {
            testkit::NoFreeDescriptors full;
            kv = QVKVStorage::initWithPath(path, QVKVStorageTypeMixed);
        }
        refused = !kv && log.contains(reason);
    }
    EXPECT_TRUE(refused);
}

}  // namespace
