#include "platform/storage/Sandbox.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"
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

    ns::setEnvironmentValue("KX_DEVICE", device.home("elsewhere") + "/dev");
    EXPECT_EQ(DeviceDirectory(), device.home("elsewhere") + "/dev");
    EXPECT_TRUE(fs::is_directory(device.home("elsewhere") + "/dev"));
    ns::unsetEnvironmentValue("KX_DEVICE");
}

// A device folder in the home would put the device's stores in the app's own folders (the keychain
// would then lock one folder twice): the configuration is refused with a clear error.
TEST(Sandbox, RefusesADeviceFolderInsideTheHome) {
    kxtest::TestDevice device;
    device.becomeApp("game");
    for (const std::string& inside : {device.home("game"), device.home("game") + "/Library"}) {
        ns::setEnvironmentValue("KX_DEVICE", inside);
        try {
            DeviceDirectory();
            ADD_FAILURE() << "accepted " << inside;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("inside the home"), std::string::npos) << e.what();
        }
    }
    ns::setEnvironmentValue("KX_DEVICE", device.home("game") + "-device");  // a sibling with a common prefix
    EXPECT_EQ(DeviceDirectory(), device.home("game") + "-device");
    ns::unsetEnvironmentValue("KX_DEVICE");
}

}  // namespace
}  // namespace ns
