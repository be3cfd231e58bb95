// Tests of the stores' save temporaries with a save caught in its write in another process.
#include "platform/storage/SaveTemporaryFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "testkit/FileSizeLimit.h"
#include "testkit/TestDevice.h"

namespace ns {
namespace {

// Tells the test's parent that the save is in its write, and keeps it there.
void reportAndStay(int) {
    const char reached = 'w';
    (void)!::write(kxtest::kChildChannel, &reached, 1);
    for (;;) ::pause();
}

std::vector<std::string> saveTemporariesIn(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".store.kx-save-")) out.push_back(name);
    }
    return out;
}

// A save under way holds its temporary with flock: no removal of leftovers takes it while its process
// lives, whoever removes, and the first one after its process is gone does.
TEST(SaveTemporaryFile, ASaveUnderWayKeepsItsTemporaryUntilItsProcessIsGone) {
    if (kxtest::isChild("saving")) {
        const std::string home = std::getenv("KX_HOME");
        std::filesystem::create_directories(home);
        ASSERT_NO_FATAL_FAILURE(kxtest::signalAtTheNextWriteToAFile(reportAndStay));
        const std::error_code ended =
            replaceThroughSaveTemporary(home + "/store", std::string(4096, 's'), 0600);
        ADD_FAILURE() << "the save went on: " << ended.message();
        return;
    }
    const std::string home = std::string(std::getenv("KX_HOME")) + "/saving";
    const std::string file = home + "/store";
    auto saving = kxtest::spawnCurrentTestAs("saving", home, true);
    ASSERT_TRUE(saving.started());
    char reached = 0;
    ASSERT_TRUE(saving.read(&reached, 1, testkit::deadlineIn(kxtest::kChildDeadline)));
    ASSERT_EQ(saveTemporariesIn(home).size(), 1u);

    EXPECT_EQ(removeKilledSavesTemporaries(file), 0u);
    EXPECT_EQ(saveTemporariesIn(home).size(), 1u);
    EXPECT_EQ(saving.kill(), 128 + SIGKILL);
    EXPECT_EQ(removeKilledSavesTemporaries(file), 1u);
    EXPECT_TRUE(saveTemporariesIn(home).empty());
    EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace ns
