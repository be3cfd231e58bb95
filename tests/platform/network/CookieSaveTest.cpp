// Tests of how the cookie store's file reaches the disk: a write the disk refuses stays due and is
// tried again, after a growing wait and at exit, with the old file intact meanwhile; temporary files of
// saves that never finished are removed when the jar is read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPCookie.h"
#include "platform/network/internal/CookieFile.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"
#include "testkit/FileSizeLimit.h"
#include "testkit/MainLoop.h"
#include "testkit/TestDevice.h"

using namespace ns;
namespace fs = std::filesystem;

namespace {

std::string cookieFolder() {
    return HomeDirectory() + "/Library/Cookies";
}

std::string jarFile() {
    return cookieFolder() + "/Cookies.json";
}

// How many cookies the home's cookie file lists; -1 when it is missing or no list.
int cookiesInTheFile() {
    std::ifstream file(jarFile());
    auto stored = nlohmann::json::parse(file, nullptr, false);
    return stored.is_array() ? static_cast<int>(stored.size()) : -1;
}

// The name a save's temporary file takes beside the cookie file, ending in `random` (six letters or
// digits in a save's own).
std::string temporaryName(const std::string& random) {
    return ".Cookies.json.kx-save-" + random;
}

// The files beside the cookie file whose names a save's temporary file takes.
std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(cookieFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with(temporaryName("")) && name.size() == temporaryName("XXXXXX").size())
            out.push_back(name);
    }
    return out;
}

// Fifty cookies for each of `count` domains from `first` on, each set as an answer of its domain sets
// them.
void setCookiesOfDomains(HTTPCookieStorage& storage, int first, int count) {
    for (int d = first; d < first + count; ++d) {
        const URL url = *URL::URLWithString("https://d" + std::to_string(d) + ".kx.example/");
        std::vector<std::shared_ptr<HTTPCookie>> cookies;
        for (int c = 0; c < 50; ++c)
            cookies.push_back(
                HTTPCookie::cookieFromSetCookie("c" + std::to_string(c) + "=v; Max-Age=600", url));
        storage.setCookies(cookies, url, std::nullopt);
    }
}

// Stands for a disk that refuses the writes of this home's cookie file (a read-only folder: root's
// writes pass every mode) while `refusing`, and counts their attempts; other stores of the process
// write as they would. The state outlives the test for a save still under way.
class RefusingDisk {
public:
    RefusingDisk() : state_(std::make_shared<State>()) {
        token_ =
            detail::addCookieFileWriteHook([state = state_, file = jarFile()](const std::string& written) {
                if (written != file) return std::error_code();
                ++state->attempts;
                return state->refusing ? std::make_error_code(std::errc::read_only_file_system)
                                       : std::error_code();
            });
    }
    ~RefusingDisk() { detail::removeCookieFileWriteHook(token_); }
    RefusingDisk(const RefusingDisk&) = delete;
    RefusingDisk& operator=(const RefusingDisk&) = delete;
    void refuse(bool refusing) { state_->refusing = refusing; }
    int attempts() const { return state_->attempts; }

private:
    struct State {
        std::atomic<bool> refusing = false;
        std::atomic<int> attempts = 0;
    };
    std::shared_ptr<State> state_;
    ObserverToken token_;
};

struct FrozenClock {
    FrozenClock() { Clock::useManualClock(2000000000); }
    ~FrozenClock() { testkit::endManualClock(); }
};

}  // namespace

// The wait before a refused write is tried again doubles from twice the save delay, up to its bound.
TEST(HTTPCookieStorage, ARefusedSaveWaitsLongerEachTime) {
    const std::pair<unsigned, double> waits[] = {{1, 2},   {2, 4},   {3, 8},
                                                 {8, 256}, {9, 300}, {4000000000u, 300}};
    for (const auto& [failures, seconds] : waits)
        EXPECT_EQ(HTTPCookieStorage::saveRetryDelaySeconds(failures), seconds) << failures;
}

// A home whose cookie folder refuses writes for a while, then takes them again: the changes made
// meanwhile stay due and are tried again, each time after a longer wait of the clock, never at once;
// the file meanwhile keeps what it held, and in the end holds all 200 cookies.
TEST(HTTPCookieStorage, ChangesTheDiskRefusedAreWrittenOnceItTakesThem) {
    FrozenClock clock;
    LogCapture log(true);
    RefusingDisk disk;
    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    setCookiesOfDomains(*storage, 0, 2);
    Clock::advance(HTTPCookieStorage::kSaveDelaySeconds);
    ASSERT_TRUE(testkit::spinUntil([] { return cookiesInTheFile() == 100; }));

    disk.refuse(true);
    setCookiesOfDomains(*storage, 2, 2);
    Clock::advance(HTTPCookieStorage::kSaveDelaySeconds);
    for (unsigned failures = 1; failures <= 3; ++failures) {
        const double wait = HTTPCookieStorage::saveRetryDelaySeconds(failures);
        SCOPED_TRACE(wait);
        ASSERT_TRUE(testkit::spinUntil([&] {
            return log.contains("could not be written (Read-only file system); trying again in " +
                                std::to_string(static_cast<int>(wait)) + " s");
        }));
        EXPECT_EQ(disk.attempts(), 1 + static_cast<int>(failures)) << "tried again without waiting";
        EXPECT_EQ(cookiesInTheFile(), 100);
        EXPECT_TRUE(temporaries().empty());
        if (failures == 3) disk.refuse(false);
        Clock::advance(wait);
    }
    ASSERT_TRUE(testkit::spinUntil([] { return cookiesInTheFile() == 200; }));
    EXPECT_EQ(disk.attempts(), 5);
    EXPECT_TRUE(log.contains("was written after 3 refused write(s)"));
}

// A temporary file that cannot be renamed over the cookie file (a folder stands at its name) is no
// saved jar: the temporary file goes, and the changes are written once the name is free again.
TEST(HTTPCookieStorage, ATemporaryFileThatCouldNotBeRenamedIsNoSave) {
    FrozenClock clock;
    LogCapture log(true);
    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    EXPECT_TRUE(storage->cookies().empty());  // read before the folder is put there
    fs::create_directories(jarFile() + "/inside");
    storage->setCookie(
        HTTPCookie::cookieFromSetCookie("a=1; Max-Age=600", *URL::URLWithString("https://kx.example/")));
    Clock::advance(HTTPCookieStorage::kSaveDelaySeconds);
    ASSERT_TRUE(
        testkit::spinUntil([&] { return log.contains("could not be written"); }, testkit::kShortWait));
    EXPECT_TRUE(temporaries().empty());

    fs::remove_all(jarFile());
    Clock::advance(HTTPCookieStorage::saveRetryDelaySeconds(1));
    EXPECT_TRUE(testkit::spinUntil([] { return cookiesInTheFile() == 1; }, testkit::kShortWait));
}

// A full disk (a limit on the size of the process's files): the old file stands whole while the disk
// refuses, no temporary file stays, and what was refused is written at a normal exit once there is room.
TEST(HTTPCookieStorage, AFullDiskKeepsTheOldFileAndTheExitWritesTheRest) {
    if (kxtest::isChild("full")) {
        LogCapture log(true);
        auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
        storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
        setCookiesOfDomains(*storage, 0, 1);
        ASSERT_TRUE(testkit::spinUntil([] { return cookiesInTheFile() == 50; }));
        const std::string before = [] {
            std::ifstream in(jarFile());
            return std::string(std::istreambuf_iterator<char>(in), {});
        }();
        // The disk is full at the file's size: a larger file cannot be written.
        ASSERT_NE(signal(SIGXFSZ, SIG_IGN), SIG_ERR);
        rlimit limit{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
        const rlimit room = limit;
        limit.rlim_cur = before.size();
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        setCookiesOfDomains(*storage, 1, 3);
        const bool refused =
            testkit::spinUntil([&] { return log.contains("could not be written (File too large)"); });
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &room), 0);
        ASSERT_TRUE(refused);
        std::ifstream in(jarFile());
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), before);
        EXPECT_TRUE(temporaries().empty());
        return;  // the exit writes what is due
    }
    const std::string home = HomeDirectory() + "/full";
    ASSERT_EQ(kxtest::runCurrentTestAs("full", home), 0);
    setEnvironmentValue("KX_HOME", home);
    EXPECT_EQ(cookiesInTheFile(), 200);
}

// A save that took ends the count of refused ones: the next refusal waits the first wait again, not
// one doubled by the refusals before it.
TEST(HTTPCookieStorage, AWriteThatTakesStartsTheWaitsAgain) {
    FrozenClock clock;
    LogCapture log(true);
    RefusingDisk disk;
    auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
    storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
    disk.refuse(true);
    setCookiesOfDomains(*storage, 0, 1);
    Clock::advance(HTTPCookieStorage::kSaveDelaySeconds);
    const auto refusals = [&] {
        const auto lines = log.lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
            return line.find("could not be written") != line.npos;
        });
    };
    for (unsigned failures = 1; failures <= 3; ++failures) {
        ASSERT_TRUE(testkit::spinUntil([&] { return refusals() == failures; }));
        if (failures == 3) disk.refuse(false);
        Clock::advance(HTTPCookieStorage::saveRetryDelaySeconds(failures));
    }
    ASSERT_TRUE(testkit::spinUntil([&] { return log.contains("was written after 3 refused write(s)"); }));
    ASSERT_EQ(cookiesInTheFile(), 50);

    log.clear();
    disk.refuse(true);
    setCookiesOfDomains(*storage, 1, 1);
    Clock::advance(HTTPCookieStorage::kSaveDelaySeconds);
    ASSERT_TRUE(testkit::spinUntil([&] { return refusals() == 1; }));
    EXPECT_TRUE(log.contains("trying again in 2 s")) << log.lines().back();
    disk.refuse(false);
    Clock::advance(HTTPCookieStorage::saveRetryDelaySeconds(1));
    EXPECT_TRUE(testkit::spinUntil([] { return cookiesInTheFile() == 100; }));
}

// Temporary files that saves killed before their rename left beside the cookie file are removed when
// the jar is read, and the jar loads as it was. Only what the store made goes: regular files of its own
// temporary name, of this user, with no other link, that no one holds locked. A save still under way
// holds its file with flock; another program may hold a file with fcntl. Names a person or another
// program may choose stay, among them an older version's temporary name, which cannot be told from them.
TEST(HTTPCookieStorage, TemporaryFilesOfUnfinishedSavesGoWhenTheJarIsRead) {
    fs::create_directories(cookieFolder());
    const nlohmann::json jar = nlohmann::json::array({{{"name", "kept"},
                                                       {"value", "v"},
                                                       {"domain", "kx.example"},
                                                       {"path", "/"},
                                                       {"expires", 4102444800.0}}});
    std::ofstream(jarFile()) << jar.dump();
    const auto made = [](const std::string& name) {
        std::ofstream(cookieFolder() + "/" + name) << "[]";
        return cookieFolder() + "/" + name;
    };
    const std::vector<std::string> leftovers = {temporaryName("a1B2c3"), temporaryName("ZZ9876")};
    for (const auto& name : leftovers) made(name);
    const std::vector<std::string> othersOfTheirName = {
        "Cookies.json.backup",    "Cookies.json.unread",        "Cookies.json.2026q4",
        "Cookies.json.a1B2c3",    "Cookies.json.unread.1",      temporaryName("abc12"),
        temporaryName("abc1234"), ".Other.json.kx-save-abc123", "target"};
    for (const auto& name : othersOfTheirName) made(name);
    const std::string target = cookieFolder() + "/target";
    struct Held {
        std::string name;
        int fd;
    };
    std::vector<Held> held;
    const auto hold = [&](const std::string& random, const auto& lock) {
        const int fd = open(made(temporaryName(random)).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        held.push_back({temporaryName(random), fd});
        ASSERT_EQ(lock(fd), 0) << random;
    };
    hold("flock1", [](int fd) { return flock(fd, LOCK_EX); });
    const auto fcntlLock = [](int command, short type) {
        return [command, type](int fd) {
            struct flock whole {};
            whole.l_type = type;
            whole.l_whence = SEEK_SET;
            return fcntl(fd, command, &whole);
        };
    };
    hold("fcntlW", fcntlLock(F_SETLK, F_WRLCK));
    hold("fcntlR", fcntlLock(F_SETLK, F_RDLCK));
    hold("ofdlk1", fcntlLock(F_OFD_SETLK, F_RDLCK));
    std::vector<std::string> others = othersOfTheirName;
    for (const auto& h : held) others.push_back(h.name);
    const std::vector<std::pair<std::string, std::function<int(const std::string&)>>> notRegularAlone = {
        {temporaryName("hlink1"),
         [&](const std::string& path) { return link(target.c_str(), path.c_str()); }},
        {temporaryName("slink1"),
         [&](const std::string& path) { return symlink(target.c_str(), path.c_str()); }},
        {temporaryName("folder"), [](const std::string& path) { return mkdir(path.c_str(), 0700); }},
        {temporaryName("fifo12"), [](const std::string& path) { return mkfifo(path.c_str(), 0600); }},
        // Another user's, where this one may make such a file.
        {temporaryName("others"),
         [](const std::string& path) {
             std::ofstream(path) << "[]";
             return geteuid() == 0 ? chown(path.c_str(), 65534, 65534) : 0;
         }},
    };
    for (const auto& [name, make] : notRegularAlone) {
        ASSERT_EQ(make(cookieFolder() + "/" + name), 0) << name;
        if (name != temporaryName("others") || geteuid() == 0) others.push_back(name);
    }

    LogCapture log(true);
    std::vector<std::string> names;
    for (const auto& c : HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) names.push_back(c->name());
    for (const auto& h : held) close(h.fd);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(cookieFolder() + "/" + name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(fs::symlink_status(cookieFolder() + "/" + name))) << name;
    EXPECT_TRUE(log.contains("removed 2 temporary file(s) of unfinished saves"));
}

// A save killed before its rename (here by a limit on the size of the process's files, at its first
// write) leaves its temporary file behind, no longer locked once its process is gone: the next read of
// the jar removes it and loads what the last finished save wrote.
TEST(HTTPCookieStorage, TheTemporaryFileOfAKilledSaveGoesWhenTheJarIsRead) {
    if (kxtest::isChild("killed")) {
        auto storage = HTTPCookieStorage::sharedHTTPCookieStorage();
        storage->setCookieAcceptPolicy(HTTPCookieAcceptPolicy::Always);
        setCookiesOfDomains(*storage, 0, 1);
        ASSERT_TRUE(testkit::spinUntil([] { return cookiesInTheFile() == 50; }));
        ASSERT_NO_FATAL_FAILURE(kxtest::signalAtTheNextWriteToAFile());
        setCookiesOfDomains(*storage, 1, 1);
        testkit::spinUntil([] { return false; });
        ADD_FAILURE() << "the save went on";
        return;
    }
    const std::string home = HomeDirectory() + "/killed";
    ASSERT_EQ(kxtest::runCurrentTestAs("killed", home), 128 + SIGXFSZ);
    setEnvironmentValue("KX_HOME", home);
    ASSERT_EQ(temporaries().size(), 1u);

    LogCapture log(true);
    EXPECT_EQ(HTTPCookieStorage::sharedHTTPCookieStorage()->cookies().size(), 50u);
    EXPECT_TRUE(temporaries().empty());
    EXPECT_TRUE(log.contains("removed 1 temporary file(s) of unfinished saves"));
}
