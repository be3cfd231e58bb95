#include "platform/storage/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "testkit/TestDevice.h"

namespace ns {
namespace {

namespace fs = std::filesystem;

TEST(Sandbox, HomeHasThePlatformFoldersOnFirstUse) {
    kxtest::TestDevice device;
    device.becomeApp("app");
    EXPECT_EQ(HomeDirectory(), device.home("app"));
    for (const char* folder : {"Documents", "Library", "Library/Caches", "Library/Preferences", "tmp"})
        EXPECT_TRUE(fs::is_directory(device.home("app") + "/" + folder)) << folder;
    EXPECT_EQ(TemporaryDirectory(), device.home("app") + "/tmp/");
}

TEST(Sandbox, SearchPathsAreInTheUserDomainOnly) {
    const std::string home = HomeDirectory();
    const std::pair<SearchPathDirectory, std::string> cases[] = {
        {DocumentDirectory, "/Documents"},
        {LibraryDirectory, "/Library"},
        {CachesDirectory, "/Library/Caches"},
        {ApplicationSupportDirectory, "/Library/Application Support"},
    };
    for (const auto& [directory, suffix] : cases) {
        EXPECT_EQ(SearchPathForDirectoriesInDomains(directory, UserDomainMask, true),
                  std::vector<std::string>{home + suffix});
        EXPECT_EQ(SearchPathForDirectoriesInDomains(directory, AllDomainsMask, false),
                  std::vector<std::string>{"~" + suffix});
    }
    EXPECT_TRUE(SearchPathForDirectoriesInDomains(DocumentDirectory, SystemDomainMask, true).empty());
}

TEST(Sandbox, DeviceFolderIsBesideTheHomesUnlessNamed) {
    kxtest::TestDevice device;
    device.becomeApp("first");
    EXPECT_EQ(DeviceDirectory(), device.deviceFolder());
    device.becomeApp("second");
    EXPECT_EQ(DeviceDirectory(), device.deviceFolder());
    EXPECT_EQ(fs::status(device.deviceFolder()).permissions() & fs::perms::all, fs::perms::owner_all);

    setenv("KX_DEVICE", (device.home("elsewhere") + "/dev").c_str(), 1);
    EXPECT_EQ(DeviceDirectory(), device.home("elsewhere") + "/dev");
    EXPECT_TRUE(fs::is_directory(device.home("elsewhere") + "/dev"));
    unsetenv("KX_DEVICE");
}

}  // namespace
}  // namespace ns
