#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "imaging/cache/QVKVStorage.h"
#include "platform/storage/Sandbox.h"
#include "testkit/BusyWait.h"
#include "testkit/Files.h"
#include "testkit/Process.h"
#include "tests/imaging/crashwriter/CrashValues.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace crash_values;

// The writer program, started with its standard output on a pipe.
struct Writer {
    pid_t pid = -1;
    int output = -1;
};

Writer startWriter(const std::string& path, std::uint64_t firstGeneration) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    std::string program = KX_KV_CRASH_WRITER, generation = std::to_string(firstGeneration);
    char* argv[] = {program.data(), const_cast<char*>(path.c_str()), generation.data(), nullptr};
    Writer writer;
    if (posix_spawn(&writer.pid, program.c_str(), &actions, nullptr, argv, environ) != 0) writer.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    writer.output = fds[0];
    return writer;
}

// Reads up to `count` reports of finished saves (all that remain when count is negative); answers how
// many arrived before the output ended.
int readSaves(const Writer& writer, int count) {
    char buffer[256];
    int read = 0;
    while (count < 0 || read < count) {
        std::size_t want = count < 0 ? sizeof buffer : std::min<std::size_t>(sizeof buffer, count - read);
        ssize_t n = ::read(writer.output, buffer, want);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read += static_cast<int>(n);
    }
    return read;
}

std::set<std::string> fileSetIn(const fs::path& folder) {
    const std::vector<std::string> names = testkit::filesIn(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// A writer killed at random points, up to two hundred times: every open afterwards finds each value
// whole, in the form it had or a newer one, with its own extended data, and the manifest and the data
// files agree. Each round starts a process and opens the storage twice; the rounds stop early at a
// time limit well inside the test's own, so that a loaded machine still finishes, and enough of them
// must have run.
TEST(KVStorageCrash, EveryValueSurvivesAKillWholeInItsOldOrNewForm) {
    // 200 rounds take about a minute on an idle machine and four on a crowded one; at the time limit a
    // quarter of them still lands kills all over the saves.
    constexpr int kRounds = 200, kEnoughRounds = 50;
    const auto stop = testkit::deadlineIn(std::chrono::seconds(75));
    const std::string path = ns::HomeDirectory() + "/kv";
    // KX_KV_CRASH_SEED replays the run that a failure reported.
    const char* chosen = std::getenv("KX_KV_CRASH_SEED");
    const unsigned seed =
        chosen ? static_cast<unsigned>(std::strtoul(chosen, nullptr, 10)) : std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed) + " (KX_KV_CRASH_SEED replays it)");
    std::mt19937 random(seed);
    std::map<int, std::uint64_t> seen;  // the generation each key had at the last check
    std::uint64_t generation = 1;
    std::vector<std::string> keys;
    for (int i = 0; i < kKeys; ++i) keys.push_back(keyFor(i));

    int round = 0;
    for (; round < kRounds && !testkit::passed(stop); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const int saves = static_cast<int>(random() % 16);
        Writer writer = startWriter(path, generation);
        ASSERT_GT(writer.pid, 0);
        const bool saved = readSaves(writer, saves) == saves;
        // A little jitter, so that the kill lands anywhere within a save.
        testkit::busyWait(std::chrono::microseconds(random() % 300));
        ::kill(writer.pid, SIGKILL);
        int status = 0;
        ::waitpid(writer.pid, &status, 0);
        // The writer went on meanwhile; the save cut short used the generation after its last report.
        const int finished = saves + readSaves(writer, -1);
        ::close(writer.output);
        ASSERT_TRUE(saved && WIFSIGNALED(status)) << "the writer stopped with status " << status;
        generation += finished + 1;

        auto kv = QVKVStorage::initWithPath(path, QVKVStorageTypeMixed);
        ASSERT_TRUE(kv);
        std::set<std::string> named;
        if (auto rows = kv->getItemInfoForKeys(keys)) {
            for (const auto& row : *rows) {
                if (!row.filename.empty()) named.insert(row.filename);
            }
        }
        EXPECT_EQ(fileSetIn(fs::path(path) / "data"), named);
        for (int i = 0; i < kKeys; ++i) {
            auto item = kv->getItemForKey(keyFor(i));
            auto before = seen.find(i);
            if (!item) {
                EXPECT_EQ(before, seen.end()) << keyFor(i) << " was lost";
                continue;
            }
            auto found = generationOf(i, item->value);
            ASSERT_TRUE(found) << keyFor(i) << " is damaged";
            if (before != seen.end()) {
                EXPECT_GE(*found, before->second) << keyFor(i);
            }
            EXPECT_EQ(item->filename.empty(), filenameFor(i, *found).empty()) << keyFor(i);
            EXPECT_EQ(item->extendedData, extendedFor(i, *found))
                << keyFor(i) << " has another value's extended data";
            seen[i] = *found;
        }
    }
    RecordProperty("writers_killed", round);
    EXPECT_GE(round, kEnoughRounds) << "only " << round << " writers were killed before the time limit";
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kKeys));
}

}  // namespace
