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

#include <atomic>
#include <filesystem>
#include <fstream>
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

// The files beside the cookie file whose names a save's temporary file takes.
std::vector<std::string> temporaries() {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(cookieFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.starts_with("Cookies.json.") && name.size() == std::string("Cookies.json.XXXXXX").size())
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

// Temporary files that saves killed before their rename left beside the cookie file are removed when
// the jar is read, and the jar loads as it was. Only regular files of exactly that name go: not a save
// still under way (it holds its file locked), nor a link, a folder, a FIFO or another name.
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
    const std::vector<std::string> leftovers = {"Cookies.json.a1B2c3", "Cookies.json.ZZ9876"};
    for (const auto& name : leftovers) made(name);
    const std::vector<std::string> others = {
        "Cookies.json.abc12",  "Cookies.json.abc1234", "Other.json.abc123",   "Cookies.json.unread.1",
        "Cookies.json.held12", "Cookies.json.link12",  "Cookies.json.dir123", "Cookies.json.fifo12"};
    for (std::size_t i = 0; i < 5; ++i) made(others[i]);
    const std::string target = made("target");
    fs::create_symlink(target, cookieFolder() + "/Cookies.json.link12");
    fs::create_directory(cookieFolder() + "/Cookies.json.dir123");
    ASSERT_EQ(mkfifo((cookieFolder() + "/Cookies.json.fifo12").c_str(), 0600), 0);
    // A save under way, in this process or another, holds its file locked until it is renamed.
    const int held = open((cookieFolder() + "/Cookies.json.held12").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);

    LogCapture log(true);
    std::vector<std::string> names;
    for (const auto& c : HTTPCookieStorage::sharedHTTPCookieStorage()->cookies()) names.push_back(c->name());
    close(held);
    EXPECT_EQ(names, std::vector<std::string>{"kept"});
    for (const auto& name : leftovers) EXPECT_FALSE(fs::exists(cookieFolder() + "/" + name)) << name;
    for (const auto& name : others)
        EXPECT_TRUE(fs::exists(fs::symlink_status(cookieFolder() + "/" + name))) << name;
    EXPECT_TRUE(fs::exists(target));
    EXPECT_TRUE(log.contains("removed 2 temporary file(s) of unfinished saves"));
}
