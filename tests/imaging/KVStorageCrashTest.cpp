#include <gtest/gtest.h>
#include <signal.h>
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
#include "testkit/TestDevice.h"
#include "tests/imaging/crashwriter/CrashValues.h"

namespace {

namespace fs = std::filesystem;
using namespace crash_values;

// The writer program, with its standard output (one byte per finished save) on a pipe.
testkit::Child startWriter(const std::string& path, std::uint64_t firstGeneration) {
    return testkit::Child::spawn({KX_KV_CRASH_WRITER, path, std::to_string(firstGeneration)},
                                 kxtest::childTestEnvironment(), STDOUT_FILENO);
}

std::set<std::string> fileSetIn(const fs::path& folder) {
    const std::vector<std::string> names = testkit::filesIn(folder);
    return std::set<std::string>(names.begin(), names.end());
}

// A writer killed at random points, up to two hundred times: every open afterwards finds each value
// whole, in the form it had or a newer one, with its own extended data, and the manifest and the data
// files agree. Each round starts a process and opens the storage twice. The time limit counts rounds:
// the first 25 always run, each with a deadline of its own, and only the rounds after them stop at the
// limit, so a loaded machine makes the test slower, not red, and a writer that hangs fails its round
// instead of the whole run.
TEST(KVStorageCrash, EveryValueSurvivesAKillWholeInItsOldOrNewForm) {
    // 200 rounds take about 11 s on an idle machine; on one crowded six times over, a round takes up to
    // 6 s, and the 25 that always run (a process start each, with kills all over the saves) take
    // two and a half minutes, well inside ctest's five.
    constexpr int kRounds = 200, kEnoughRounds = 25;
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
    for (; round < kRounds && (round < kEnoughRounds || !testkit::passed(stop)); ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const auto deadline = testkit::deadlineIn(kxtest::kChildDeadline);
        const int saves = static_cast<int>(random() % 16);
        testkit::Child writer = startWriter(path, generation);
        ASSERT_TRUE(writer.started());
        std::string reports(static_cast<std::size_t>(saves), '\0');
        ASSERT_TRUE(writer.read(reports.data(), reports.size(), deadline));
        // A little jitter, so that the kill lands anywhere within a save.
        testkit::busyWait(std::chrono::microseconds(random() % 300));
        const int status = writer.kill();
        // The writer went on meanwhile; the save cut short used the generation after its last report.
        bool ended = false;
        const int finished = saves + static_cast<int>(writer.readAll(deadline, &ended).size());
        ASSERT_TRUE(ended) << "the killed writer's output did not end";
        ASSERT_EQ(status, 128 + SIGKILL) << "the writer stopped by itself";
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
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(kKeys));
}

}  // namespace
