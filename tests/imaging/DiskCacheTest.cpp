/*
 * Exercises QVDiskCache through a fixture that switches to the manual clock, so trims and the
 * minute timer move only when a test advances it, and that opens caches with pass-through
 * archiving, so a Blob is stored as its raw bytes and costs its size. Tests cover
 * inline-versus-file placement, the one-instance-per-folder table under different spellings,
 * threads and a closing race, refusal of a second process, archiving and naming blocks, trims,
 * callback forms and behaviour after termination. OtherProcess runs a holder program on the same
 * folder over pipes. BusyPool holds every pool worker so that queued work waits.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "imaging/cache/QVDiskCache.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/Thread.h"
#include "platform/runloop/WorkerPool.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "testkit/Files.h"
#include "testkit/MainLoop.h"
#include "tests/imaging/TrimWait.h"

// Handed to posix_spawn so the holder program runs with this process's own environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using ns::RunLoop;

// An object with an identity, stored through the pass-through callbacks below.
struct Blob : ns::Object {
    explicit Blob(ns::Data bytes) : bytes(std::move(bytes)) {}
    ns::Data bytes;
};

// Builds a value of `size` bytes, all equal to `fill`. Under the pass-through blocks its stored
// size and cost equal `size`, so blob(100) costs 100. Varying `fill` makes successive stores
// differ in content.
ns::Value blob(std::size_t size, std::uint8_t fill = 'b') {
    return ns::Value(std::shared_ptr<ns::Object>(std::make_shared<Blob>(ns::Data(size, fill))));
}

// Archiving returns a Blob's bytes unchanged and gives nullopt for any other object, so a cache
// set up this way stores only Blobs. Unarchiving wraps the bytes in a new Blob, so a read-back
// object is a different object with the same bytes.
void usePassThrough(QVDiskCache& cache) {
    cache.setCustomArchiveBlock([](const ns::Value& object) -> std::optional<ns::Data> {
        if (auto b = object.objectAs<Blob>()) return b->bytes;
        return std::nullopt;
    });
    cache.setCustomUnarchiveBlock([](const ns::Data& data) {
        return ns::Value(std::shared_ptr<ns::Object>(std::make_shared<Blob>(data)));
    });
}

// Yields 0 for a miss or a non-Blob value, which lets tests tell a hit from a miss by its size.
std::size_t sizeOf(const ns::Value& object) {
    auto b = object.objectAs<Blob>();
    return b ? b->bytes.size() : 0;
}

using testkit::filesIn;

using fixtures::spinWithTheClockMoving;

class DiskCache : public ::testing::Test {
protected:
    // With the manual clock, entry ages and the background trim timer change only through
    // Clock::advance, which makes the age and timer tests exact.
    void SetUp() override {
        ns::Clock::useManualClock();
        path = ns::HomeDirectory() + "/disk";
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    // When initWithPath fails, the null result is returned as it is and no blocks are installed.
    std::shared_ptr<QVDiskCache> open(std::uint64_t threshold = QVDiskCache::kDefaultInlineThreshold) {
        auto cache = QVDiskCache::initWithPath(path, threshold);
        if (cache) usePassThrough(*cache);
        return cache;
    }
    // The folder where values above the inline threshold are written as files.
    fs::path data() const { return fs::path(path) / "data"; }

    std::string path;
};

TEST_F(DiskCache, ValuesUpToTheThresholdStayInlineAndLargerOnesGoToMD5NamedFiles) {
    auto cache = open();
    // The default threshold is 20480 bytes.
    EXPECT_EQ(cache->inlineThreshold(), 20480u);
    // Exactly the threshold stays inline, so the bound is inclusive. One byte more, in the next
    // store, goes to a file.
    cache->setObject(blob(20480), "inline");
    EXPECT_TRUE(filesIn(data()).empty());
    cache->setObject(blob(20481), "file");
    // The file takes the MD5 hex digest of its key as its name. The next check pins the digest
    // text itself, not just agreement between two calls.
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{cc::md5Hex("file")});
    EXPECT_EQ(cc::md5Hex("file"), "8c7dd922ad47494fc02c388e12c00eac");
    EXPECT_EQ(sizeOf(cache->objectForKey("inline")), 20480u);
    EXPECT_EQ(sizeOf(cache->objectForKey("file")), 20481u);
    EXPECT_EQ(cache->totalCount(), 2);
    // Cost counts bytes in both tiers: 20480 + 20481 = 40961.
    EXPECT_EQ(cache->totalCost(), 40961);
}

TEST_F(DiskCache, ThresholdZeroPutsEverythingInFilesAndTheLargestKeepsEverythingInline) {
    {
        // With threshold 0, even a one-byte value is written as a file.
        auto files = open(0);
        files->setObject(blob(1), "a");
        EXPECT_EQ(filesIn(data()), std::vector<std::string>{cc::md5Hex("a")});
        // A file-only cache keeps no value in its database: without a file name nothing is stored.
        files->setCustomFileNameBlock([](const std::string&) -> std::optional<std::string> { return ""; });
        files->setObject(blob(1), "nameless");
        EXPECT_FALSE(files->containsObjectForKey("nameless"));
    }
    // A fresh folder, so that the file stored under "a" above cannot show up in data() for the
    // next cache.
    path += "-inline";
    // No size can exceed the largest threshold, so the file-name block is never consulted and no
    // file is made.
    auto inlined = open(std::numeric_limits<std::uint64_t>::max());
    bool asked = false;
    inlined->setCustomFileNameBlock([&](const std::string&) -> std::optional<std::string> {
        asked = true;
        return "never";
    });
    inlined->setObject(blob(100000), "big");
    EXPECT_TRUE(filesIn(data()).empty());
    EXPECT_FALSE(asked);
    EXPECT_EQ(sizeOf(inlined->objectForKey("big")), 100000u);
}

TEST_F(DiskCache, OneLiveInstancePerFolder) {
    auto first = open();
    // The threshold passed here is ignored while the first instance lives: the existing cache
    // keeps 20480.
    auto second = QVDiskCache::initWithPath(path, 0);
    EXPECT_EQ(first, second);
    EXPECT_EQ(second->inlineThreshold(), 20480u);
    std::weak_ptr<QVDiskCache> gone = first;
    first.reset();
    second.reset();
    // The table does not keep an instance alive. Once every owner lets go, the next open makes a
    // new cache with its own threshold.
    EXPECT_TRUE(gone.expired());
    auto third = QVDiskCache::initWithPath(path, 0);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->inlineThreshold(), 0u);
}

// A cache opened on a folder while the folder's last cache is closing stays the folder's one
// instance: the closing cache takes its entry out of the table only while the entry is its own.
TEST_F(DiskCache, ACacheOpenedWhileTheLastOneClosesStaysTheFoldersOne) {
    // The hook is a lambda that captures nothing, so it reaches the folder and its result through
    // statics.
    static std::string folder;
    static std::shared_ptr<QVDiskCache> opened;  // by the closing cache, through the hook
    struct Hook {
        explicit Hook(const std::string& path) {
            folder = path;
            QVDiskCache::closingHookForTests = [](const std::string& closing) {
                // Runs while `first` is closing. The `!opened` guard makes it open at most one new
                // cache, with threshold 0, so the result can be told apart from the old one.
                if (closing == folder && !opened) opened = QVDiskCache::initWithPath(closing, 0);
            };
        }
        // The hook is cleared before `opened` is released, so closing that cache does not run the
        // hook again.
        ~Hook() {
            QVDiskCache::closingHookForTests = nullptr;
            opened.reset();
        }
    } hook(path);
    auto first = open();
    ASSERT_TRUE(first);
    first.reset();
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->inlineThreshold(), 0u);  // a cache of its own, not the closing one
    // A later lookup still finds the cache opened during the close, so the closing cache left that
    // newer entry in the table.
    EXPECT_EQ(QVDiskCache::initWithPath(path), opened);
}

TEST_F(DiskCache, EverySpellingOfAFolderFindsItsOneInstance) {
    auto first = open();
    ASSERT_TRUE(first);
    // The symlink gives an alias spelling that must resolve to the same folder as the real path.
    fs::create_directory_symlink(path, path + "-link");
    const std::string spellings[] = {path + "/",        path + "//",    path + "/./",
                                     path + "/../disk", path + "-link", path + "-link/"};
    for (const auto& spelling : spellings)
        EXPECT_EQ(QVDiskCache::initWithPath(spelling).get(), first.get()) << spelling;
    // The path reported is the one from the first open, not any later spelling.
    EXPECT_EQ(first->path(), path);
    // A folder made by its first cache, named with a final "/" before it existed.
    auto fresh = QVDiskCache::initWithPath(path + "-fresh/");
    ASSERT_TRUE(fresh);
    EXPECT_EQ(QVDiskCache::initWithPath(path + "-fresh").get(), fresh.get());
}

// A disk cache in a process of its own (the holder program), kept until finish().
class OtherProcess {
public:
    // Both pipes are close-on-exec, so the parent's ends do not leak into the holder. The dup2
    // copies onto stdin and stdout do not carry that flag, so the holder keeps them. If a pipe
    // cannot be made, construction stops with pid_ at -1.
    explicit OtherProcess(const std::string& folder) {
        int in[2], out[2];
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        std::string program = KX_DISK_CACHE_HOLDER;
        char* argv[] = {program.data(), const_cast<char*>(folder.c_str()), nullptr};
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        ::close(out[1]);
        // The parent has closed the holder's ends, so closing input_ gives the holder end-of-file,
        // and the holder exiting gives end-of-file on output_.
        input_ = in[1];
        output_ = out[0];
    }
    ~OtherProcess() {
        // finish() reaps the holder and zeroes pid_ when it ends in time. Only a holder still
        // unreaped after the wait is killed and then reaped here.
        if (pid_ > 0 && !finish() && pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }

    // The holder's first line: "opened" or "refused"; empty when none came in time.
    std::string answer() {
        // Reads until a newline arrives, polling with the milliseconds left before a 60-second
        // deadline. A timeout, a poll error, end-of-file or a read error all give an empty string.
        // Anything after the first newline is dropped.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (line.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{output_, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&ready, 1, static_cast<int>(left.count())) <= 0) return {};
            char buffer[64];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return {};
            line.append(buffer, static_cast<std::size_t>(n));
        }
        return line.substr(0, line.find('\n'));
    }

    // Ends the holder (its input closes) and answers whether it exited cleanly in time.
    bool finish() {
        // A second call, after the holder has been reaped (pid_ 0), answers false.
        if (pid_ <= 0) return false;
        if (input_ >= 0) {
            ::close(input_);
            input_ = -1;
        }
        int status = 0;
        // Polls waitpid without blocking for up to testkit::kWait. The answer is true only for a
        // normal exit with status 0.
        const bool ended =
            testkit::spinUntil([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, testkit::kWait);
        if (!ended) return false;
        pid_ = 0;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
};

// Two processes on one folder would each sweep away the files the other has just stored: the second
// is told the folder is in use, and nothing of the first's is touched.
TEST_F(DiskCache, ASecondProcessOnTheFolderIsRefused) {
    {
        auto cache = open();
        ASSERT_TRUE(cache);
        cache->setObject(blob(30000), "mine");
        // A trailing-slash spelling still names the same folder, and the holder is refused.
        OtherProcess other(path + "/");
        EXPECT_EQ(other.answer(), "refused");
        EXPECT_TRUE(other.finish());
        // The refused process left the first cache's file-stored entry in place.
        EXPECT_EQ(sizeOf(cache->objectForKey("mine")), 30000u);
    }
    // The first cache closed at the end of the block above, so the holder can take the folder.
    OtherProcess other(path);
    ASSERT_EQ(other.answer(), "opened");
    {
        // Captures log output so that the refusal message can be checked.
        ns::LogCapture log(true);
        EXPECT_FALSE(open());
        EXPECT_TRUE(
            log.contains("QVKVStorage init error: the folder is in use by another process: [" + path + "]."));
    }
    EXPECT_TRUE(other.finish());
    // Reopening after the holder exits finds the entry written by the earlier cache, since its
    // file and record stayed on disk.
    auto cache = open();
    ASSERT_TRUE(cache) << "the folder is free once the other process has ended";
    EXPECT_EQ(sizeOf(cache->objectForKey("mine")), 30000u);
}

TEST_F(DiskCache, ConcurrentCreationMakesOneInstance) {
    std::vector<std::shared_ptr<QVDiskCache>> made(6);
    std::vector<std::thread> threads;
    // Each thread writes only its own slot, so the race is inside initWithPath alone.
    for (auto& slot : made) threads.emplace_back([&] { slot = QVDiskCache::initWithPath(path); });
    for (auto& t : threads) t.join();
    for (const auto& cache : made) EXPECT_EQ(cache, made[0]);
}

TEST_F(DiskCache, BadPathsAndPlainInit) {
    EXPECT_FALSE(QVDiskCache::initWithPath(""));
    // A path of 961 characters is refused.
    EXPECT_FALSE(QVDiskCache::initWithPath(std::string(961, 'p')));
    try {
        QVDiskCache::init();
        FAIL();
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name, "QVDiskCache init error");
        EXPECT_EQ(e.reason,
                  "QVDiskCache must be initialized with a path. Use 'initWithPath:' or "
                  "'initWithPath:inlineThreshold:' instead.");
    }
}

TEST_F(DiskCache, DefaultArchivingAndNilObjects) {
    // Opened without open(), so the default archiving applies and Blob objects cannot be stored.
    auto cache = QVDiskCache::initWithPath(path);
    ns::Value value = ns::Value::dictionary({{"name", "icon"}, {"sizes", ns::Value::array({1, 2})}});
    cache->setObject(value, "v");
    EXPECT_EQ(cache->objectForKey("v"), value);
    cache->setObject(ns::Value(), "v");  // nil removes
    EXPECT_FALSE(cache->containsObjectForKey("v"));
    // The empty key stores nothing, so the count stays 0.
    cache->setObject(value, "");
    EXPECT_EQ(cache->totalCount(), 0);
    // An object that cannot be archived stores nothing.
    cache->setObject(blob(3), "blob");
    EXPECT_FALSE(cache->containsObjectForKey("blob"));
}

TEST_F(DiskCache, ExtendedDataTravelsWithTheObject) {
    auto cache = open();
    ns::Value object = blob(30000);
    QVDiskCache::setExtendedData(ns::dataFromString("scale=2"), object);
    // Extended data is attached to the object in memory, before any store.
    EXPECT_EQ(QVDiskCache::getExtendedDataFromObject(object), ns::dataFromString("scale=2"));
    cache->setObject(object, "k");
    ns::Value back = cache->objectForKey("k");
    // Unarchiving makes a new object, yet the extended data comes back with it, so it is stored
    // beside the bytes.
    EXPECT_NE(back.object(), object.object());
    EXPECT_EQ(QVDiskCache::getExtendedDataFromObject(back), ns::dataFromString("scale=2"));
    QVDiskCache::setExtendedData(std::nullopt, object);
    EXPECT_FALSE(QVDiskCache::getExtendedDataFromObject(object));
    EXPECT_FALSE(QVDiskCache::getExtendedDataFromObject(ns::Value()));
    // Stored after its data was cleared, so the entry read back carries none.
    cache->setObject(object, "plain");
    EXPECT_FALSE(QVDiskCache::getExtendedDataFromObject(cache->objectForKey("plain")))
        << "no extended data stored, none attached";
}

TEST_F(DiskCache, UnsafeCustomFileNamesAreRefused) {
    auto cache = open(0);
    // Uses the key itself as the file name, so a key containing ".." would point outside the data
    // folder.
    cache->setCustomFileNameBlock([](const std::string& key) -> std::optional<std::string> { return key; });
    cache->setObject(blob(10), "../../escape");
    EXPECT_FALSE(cache->containsObjectForKey("../../escape"));
    // Nothing is written in the folder that the "../.." would reach.
    EXPECT_FALSE(fs::exists(fs::path(path).parent_path() / "escape"));
    cache->setObject(blob(10), "plain");
    // A plain name is used verbatim as the file name.
    EXPECT_EQ(filesIn(data()), std::vector<std::string>{"plain"});
}

// An empty key is never stored or found, and the caller's blocks are not asked about it.
TEST_F(DiskCache, AnEmptyKeyIsNeverStoredFoundOrArchived) {
    // Threshold 0 makes every store need a file name, so the naming block would be asked for any
    // key that got that far.
    auto cache = open(0);
    int archived = 0;
    int named = 0;
    cache->setCustomArchiveBlock([&](const ns::Value& object) -> std::optional<ns::Data> {
        ++archived;
        return object.objectAs<Blob>()->bytes;
    });
    cache->setCustomFileNameBlock([&](const std::string& key) -> std::optional<std::string> {
        ++named;
        return "file-" + key;
    });
    cache->setObject(blob(10), "");
    EXPECT_EQ(archived, 0);
    EXPECT_EQ(named, 0);
    EXPECT_EQ(cache->totalCount(), 0);
    EXPECT_FALSE(cache->containsObjectForKey(""));
    EXPECT_FALSE(cache->objectForKey(""));
    // A key of its own is archived and named once.
    cache->setObject(blob(10), "k");
    // Exactly one archive and one naming call for a real key show the empty-key store reached
    // neither block.
    EXPECT_EQ(archived, 1);
    EXPECT_EQ(named, 1);
    EXPECT_TRUE(cache->containsObjectForKey("k"));
}

// The caller's archiving blocks may throw: an archive that throws stores nothing, an unarchive that
// throws is a miss, and neither reaches the caller.
TEST_F(DiskCache, ArchivingBlocksThatThrowStoreAndFindNothing) {
    auto cache = open();
    cache->setObject(blob(10), "kept");
    cache->setCustomArchiveBlock(
        [](const ns::Value&) -> std::optional<ns::Data> { throw std::runtime_error("cannot archive"); });
    EXPECT_NO_THROW(cache->setObject(blob(10), "new"));
    EXPECT_FALSE(cache->containsObjectForKey("new"));
    cache->setCustomUnarchiveBlock([](const ns::Data&) -> ns::Value { throw std::runtime_error("damaged"); });
    ns::Value found;
    EXPECT_NO_THROW(found = cache->objectForKey("kept"));
    EXPECT_FALSE(found);
    // contains does not unarchive, so the entry is still reported as present even though reading
    // it fails.
    EXPECT_TRUE(cache->containsObjectForKey("kept"));
}

// The cut-off of an age trim is now less the limit, cut to the whole second below: an entry less than
// a second past a fractional limit stays.
TEST_F(DiskCache, AFractionalAgeLimitCutsAtTheWholeSecondBelow) {
    auto cache = open();
    cache->setObject(blob(10), "older");
    ns::Clock::advance(1);
    cache->setObject(blob(10), "old");
    ns::Clock::advance(11);
    // Counting from the first store, now is 12 and 12 - 10.5 = 1.5, cut to 1. "older" at 0 is
    // before the cut-off and goes. "old" at 1 is not, and stays.
    cache->trimToAge(10.5);  // "old" is 11 s old, "older" 12 s
    EXPECT_FALSE(cache->containsObjectForKey("older"));
    EXPECT_TRUE(cache->containsObjectForKey("old"));
}

// A request without its callback starts no job at all: one made after it is answered, and then
// nothing is left running with the cache.
TEST_F(DiskCache, RequestsWithoutACallbackLeaveNoJobBehind) {
    auto cache = open();
    cache->setObject(blob(5), "k");
    // A nullptr callback starts no work, so these calls return without touching the storage.
    cache->containsObjectForKey("k", nullptr);
    cache->totalCountWithBlock(nullptr);
    cache->totalCostWithBlock(nullptr);
    std::atomic<bool> answered{false};
    cache->containsObjectForKey("k", [&](const std::string&, bool found) { answered = found; });
    // A use count of 1 means no queued job still holds the cache. The answered request has
    // released its reference.
    EXPECT_TRUE(RunLoop::runUntil([&] { return answered && cache.use_count() == 1; }, testkit::kWait));
}

TEST_F(DiskCache, TrimsByCostCountAndAge) {
    auto cache = open();
    // Five entries of cost 100 stored 10 s apart: "0" at 0 up to "4" at 40, and the clock ends at
    // 50.
    for (int i = 0; i < 5; ++i) {
        cache->setObject(blob(100), std::to_string(i));
        ns::Clock::advance(10);
    }
    // Limits at or above the total trim nothing, even at the largest 64-bit value.
    cache->trimToCost(INT_MAX);
    cache->trimToCost(std::numeric_limits<std::uint64_t>::max());
    cache->trimToCount(std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(cache->totalCount(), 5);
    // The total of 500 must fall to 400, so only the oldest entry, "0", goes.
    cache->trimToCost(400);
    EXPECT_EQ(cache->totalCount(), 4);
    EXPECT_FALSE(cache->containsObjectForKey("0"));
    cache->trimToCount(3);
    EXPECT_FALSE(cache->containsObjectForKey("1"));
    cache->trimToAge(25);  // 2 was stored 30 s ago, 3 20 s ago
    EXPECT_FALSE(cache->containsObjectForKey("2"));
    EXPECT_TRUE(cache->containsObjectForKey("3"));
    // An age limit of 0 removes every entry.
    cache->trimToAge(0);
    EXPECT_EQ(cache->totalCount(), 0);
    cache->setObject(blob(100), "now");
    cache->trimToAge(0);  // an entry stored this very second goes too
    EXPECT_EQ(cache->totalCount(), 0);
}

TEST_F(DiskCache, TrimsItselfEveryMinuteOnTheClock) {
    auto cache = open();
    // The limit alone trims nothing. Only the background pass applies it.
    cache->setCountLimit(1);
    cache->setObject(blob(10), "a");
    ns::Clock::advance(1);
    cache->setObject(blob(10), "b");
    // 59 s after the cache opened: the check that follows shows no pass has run yet.
    ns::Clock::advance(58);
    RunLoop::runUntilIdle();
    EXPECT_EQ(cache->totalCount(), 2);
    // At 60 s the timer's pass runs and trims to one entry, keeping the newest, "b".
    ns::Clock::advance(1);
    EXPECT_TRUE(RunLoop::runUntil([&] { return cache->totalCount() == 1; }, testkit::kWait));
    EXPECT_TRUE(cache->containsObjectForKey("b"));
}

TEST_F(DiskCache, FreeSpaceTrimEmptiesWhatItMustOnTheCachesOwnVolume) {
    auto cache = open();
    for (const char* key : {"a", "b", "c"}) {
        cache->setObject(blob(100), key);
        ns::Clock::advance(1);
    }
    // The count trim shows the background pass ran; the free-space trim comes after it in that pass.
    cache->setCountLimit(2);
    cache->setFreeDiskSpaceLimit(1);  // free space is above one byte: nothing to do
    ns::Clock::advance(60);
    EXPECT_TRUE(spinWithTheClockMoving([&] { return cache->totalCount() <= 2; }));
    EXPECT_EQ(cache->totalCount(), 2);
    // With no count limit left, only the free-space limit can remove entries.
    cache->setCountLimit(std::numeric_limits<std::uint64_t>::max());
    // More free space than any disk holds: the whole cache goes.
    cache->setFreeDiskSpaceLimit(std::numeric_limits<std::uint64_t>::max() / 2);
    ns::Clock::advance(60);
    EXPECT_TRUE(spinWithTheClockMoving([&] { return cache->totalCount() == 0; }));
}

TEST_F(DiskCache, CallbackFormsRunOnTheCachesQueue) {
    auto cache = open();
    std::atomic<int> done{0};
    std::atomic<bool> onMain{false};
    // Records whether any callback ran on the main thread, and counts the calls.
    auto note = [&] {
        if (ns::Thread::isMainThread()) onMain = true;
        ++done;
    };
    cache->setObject(blob(5), "k", [&] { note(); });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done == 1; }, testkit::kWait));
    std::atomic<bool> contained{false};
    std::atomic<std::size_t> size{0};
    std::atomic<int> count{-1};
    std::atomic<std::int64_t> cost{-1};
    cache->containsObjectForKey("k", [&](const std::string& key, bool yes) {
        contained = yes && key == "k";
        note();
    });
    cache->objectForKey("k", [&](const std::string&, const ns::Value& object) {
        size = sizeOf(object);
        note();
    });
    cache->totalCountWithBlock([&](int n) {
        count = n;
        note();
    });
    cache->totalCostWithBlock([&](std::int64_t bytes) {
        cost = bytes;
        note();
    });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done == 5; }, testkit::kWait));
    EXPECT_TRUE(contained);
    EXPECT_EQ(size, 5u);
    // One entry of five bytes: count 1, cost 5.
    EXPECT_EQ(count, 1);
    EXPECT_EQ(cost, 5);
    cache->removeObjectForKey("k", [&](const std::string&) { note(); });
    // trimToCount(0) with a block empties the cache and then answers.
    cache->trimToCount(0, [&] { note(); });
    ASSERT_TRUE(RunLoop::runUntil([&] { return done == 7; }, testkit::kWait));
    EXPECT_FALSE(cache->containsObjectForKey("k"));
    // No callback form answered on the main thread.
    EXPECT_FALSE(onMain);
}

TEST_F(DiskCache, MissingCallbacks) {
    auto cache = open();
    cache->setObject(blob(6), "j");
    // A nullptr callback still does the store or the removal. Only a lookup with nullptr does
    // nothing at all.
    cache->setObject(blob(5), "k", nullptr);  // still stores
    cache->removeObjectForKey("j", nullptr);  // still removes
    cache->objectForKey("k", nullptr);        // nothing at all
    // The stores and removals finish on the cache's queue, so the checks wait for them.
    EXPECT_TRUE(RunLoop::runUntil([&] { return cache->containsObjectForKey("k"); }, testkit::kWait));
    EXPECT_TRUE(RunLoop::runUntil([&] { return !cache->containsObjectForKey("j"); }, testkit::kWait));
}

TEST_F(DiskCache, RemoveAllWithProgress) {
    auto cache = open();
    // Forty entries of ten bytes each.
    for (int i = 0; i < 40; ++i) cache->setObject(blob(10), std::to_string(i));
    std::vector<std::pair<int, int>> progress;
    // -1 means "not yet". The callback writes 0 for success and 1 for an error.
    std::atomic<int> ended{-1};
    cache->removeAllObjectsWithProgressBlock(
        [&](int removed, int total) { progress.emplace_back(removed, total); },
        [&](bool error) { ended = error; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return ended != -1; }, testkit::kWait));
    EXPECT_EQ(ended, 0);
    // For 40 entries the progress block is called twice: at 32 of 40, and at 40 of 40 when the
    // removal ends.
    EXPECT_EQ(progress, (std::vector<std::pair<int, int>>{{32, 40}, {40, 40}}));
    EXPECT_EQ(cache->totalCount(), 0);
}

TEST_F(DiskCache, AfterTerminationEverythingAnswersNothing) {
    auto cache = open();
    cache->setObject(blob(5), "k");
    // Posting the notification closes the storage at once, so every call after it sees the closed
    // state.
    ns::NotificationCenter::defaultCenter().postNotificationName(ui::ApplicationWillTerminateNotification);
    EXPECT_FALSE(cache->containsObjectForKey("k"));
    EXPECT_FALSE(cache->objectForKey("k"));
    // The counts answer 0 rather than an error value.
    EXPECT_EQ(cache->totalCount(), 0);
    EXPECT_EQ(cache->totalCost(), 0);
    cache->setObject(blob(5), "j");
    EXPECT_FALSE(cache->containsObjectForKey("j"));
}

// Removing everything from a cache whose storage closed at termination reports an error.
TEST_F(DiskCache, RemovingEverythingAfterTerminationReportsAnError) {
    auto cache = open();
    cache->setObject(blob(5), "k");
    ns::NotificationCenter::defaultCenter().postNotificationName(ui::ApplicationWillTerminateNotification);
    std::atomic<int> ended{-1};
    std::atomic<int> progressed{0};
    cache->removeAllObjectsWithProgressBlock([&](int, int) { ++progressed; },
                                             [&](bool error) { ended = error ? 1 : 0; });
    ASSERT_TRUE(RunLoop::runUntil([&] { return ended != -1; }, testkit::kWait));
    // The error flag is set, and the progress block never ran because nothing was removed.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(progressed, 0);
}

// The error-log switch is the storage's, and reads off once the storage has closed.
TEST_F(DiskCache, ErrorLogsFollowTheSwitch) {
    auto cache = open();
    EXPECT_TRUE(cache->errorLogsEnabled());
    cache->setErrorLogsEnabled(false);
    EXPECT_FALSE(cache->errorLogsEnabled());
    cache->setErrorLogsEnabled(true);
    EXPECT_TRUE(cache->errorLogsEnabled());
    ns::NotificationCenter::defaultCenter().postNotificationName(ui::ApplicationWillTerminateNotification);
    // Once the storage has closed, the switch reads off even though it was last set on.
    EXPECT_FALSE(cache->errorLogsEnabled());
}

TEST_F(DiskCache, Description) {
    auto cache = open();
    // The address is formatted with the same %p conversion that the description uses.
    const std::string address = ns::format("%p", static_cast<const void*>(cache.get()));
    EXPECT_EQ(cache->description(), "<QVDiskCache: " + address + "> (" + path + ")");
    cache->setName("images");
    // With a name set, the name comes before the path, joined by a colon.
    EXPECT_EQ(cache->description(), "<QVDiskCache: " + address + "> (images:" + path + ")");
}

// Blocking and callback forms from many threads at once: the lock gives the storage one caller at a
// time.
TEST_F(DiskCache, ConcurrentUse) {
    auto cache = open();
    std::atomic<int> callbacks{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 60; ++i) {
                // Keys cycle over 16 values and overlap across threads, so threads store, read and
                // trim the same entries.
                std::string key = std::to_string((t * 7 + i) % 16);
                // Odd iterations store 30000 bytes, above the 20480 threshold, so both the inline
                // path and the file path run at once.
                cache->setObject(blob(i % 2 ? 30000 : 100, static_cast<std::uint8_t>(i)), key);
                cache->objectForKey(key);
                cache->objectForKey(key, [&](const std::string&, const ns::Value&) { ++callbacks; });
                if (i % 10 == 0) cache->trimToCount(8);
            }
        });
    }
    for (auto& t : threads) t.join();
    // Four threads make 60 callback lookups each, so 240 answers are expected.
    ASSERT_TRUE(RunLoop::runUntil([&] { return callbacks == 240; }, testkit::kSlowWait));
    cache->trimToCount(8);
    EXPECT_LE(cache->totalCount(), 8);
}

// Keeps every worker of the pool busy until opened (or for a minute at most), so that work handed to
// a dispatch queue waits its turn; opening waits for the workers to be free again.
class BusyPool {
public:
    // Submits one task per worker slot. Each task counts itself busy, waits until opened or for a
    // minute, then counts itself free. The state lives behind a shared pointer, so tasks still
    // running after the BusyPool is gone keep valid state.
    BusyPool() : state_(std::make_shared<State>()) {
        for (int i = 0; i < ns::WorkerPool::kMaxWorkers; ++i)
            ns::WorkerPool::submit(ns::WorkerPool::Priority::High, [state = state_] {
                std::unique_lock lock(state->mutex);
                ++state->busy;
                // One condition variable serves both directions: workers wait for `open`, and
                // full() and open() wait on `busy`. Every change therefore notifies all waiters.
                state->changed.notify_all();
                state->changed.wait_for(lock, std::chrono::minutes(1), [&] { return state->open; });
                --state->busy;
                state->changed.notify_all();
            });
    }
    // Opening on destruction makes sure no worker stays held beyond the test that made the pool.
    ~BusyPool() { open(); }
    // Whether all the workers are held.
    bool full() {
        std::unique_lock lock(state_->mutex);
        // Waits up to testkit::kWait seconds for every worker to be counted busy.
        return state_->changed.wait_for(lock, std::chrono::seconds(static_cast<int>(testkit::kWait)),
                                        [&] { return state_->busy == ns::WorkerPool::kMaxWorkers; });
    }
    void open() {
        std::unique_lock lock(state_->mutex);
        state_->open = true;
        state_->changed.notify_all();
        // Waits up to testkit::kWait seconds for every held worker to leave.
        state_->changed.wait_for(lock, std::chrono::seconds(static_cast<int>(testkit::kWait)),
                                 [&] { return state_->busy == 0; });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        // How many pool workers are held right now.
        int busy = 0;
        // Set once by open(). It releases every held worker.
        bool open = false;
    };
    std::shared_ptr<State> state_;
};

// Removing everything from a cache that is gone by the time the work's turn comes reports an error,
// and no progress.
TEST_F(DiskCache, RemovingEverythingFromACacheGoneBeforeItsTurnReportsAnError) {
    auto cache = open();
    cache->setObject(blob(5), "k");
    struct Outcome {
        std::atomic<int> ended{-1};
        std::atomic<int> progressed{0};
    };
    // The blocks hold the outcome through a shared pointer, so it stays valid for as long as the
    // queued work keeps them.
    auto outcome = std::make_shared<Outcome>();
    BusyPool pool;
    // With every worker held, the removal queued next cannot start until the pool opens.
    ASSERT_TRUE(pool.full());
    cache->removeAllObjectsWithProgressBlock([outcome](int, int) { ++outcome->progressed; },
                                             [outcome](bool error) { outcome->ended = error ? 1 : 0; });
    std::weak_ptr<QVDiskCache> gone = cache;
    cache.reset();
    // The pending removal does not keep the cache alive: dropping the last owner destroys it
    // before its turn.
    ASSERT_TRUE(gone.expired());
    // The released work finds the cache gone. It reports an error and never calls the progress
    // block.
    pool.open();
    ASSERT_TRUE(RunLoop::runUntil([&] { return outcome->ended != -1; }, testkit::kWait));
    EXPECT_EQ(outcome->ended, 1);
    EXPECT_EQ(outcome->progressed, 0);
}

}  // namespace
