/*
 * Exercises the sandbox folders: the app's home with its standard subfolders, the temporary
 * folder, user-domain search paths, and the device folder. The device folder is named by KX_DEVICE
 * or otherwise placed beside the homes. Tests switch homes through TestDevice, or by setting
 * KX_HOME, XDG_DATA_HOME and HOME with ScopedEnvironment, which puts the old values back when it
 * leaves scope. Tests that set KX_DEVICE directly unset it at their end, so later tests see the
 * default device folder again.
 */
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
    // The temporary folder is reported with a trailing slash, unlike the home.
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
        // With tilde expansion the result is the full home path; without it the path starts with
        // '~', even for AllDomainsMask, because only the user domain has entries.
        EXPECT_EQ(SearchPathForDirectoriesInDomains(directory, UserDomainMask, true),
                  std::vector<std::string>{home + suffix});
        EXPECT_EQ(SearchPathForDirectoriesInDomains(directory, AllDomainsMask, false),
                  std::vector<std::string>{"~" + suffix});
    }
    // A mask without the user domain yields no paths at all.
    EXPECT_TRUE(SearchPathForDirectoriesInDomains(DocumentDirectory, SystemDomainMask, true).empty());
}

TEST(Sandbox, DeviceFolderIsBesideTheHomesUnlessNamed) {
    kxtest::TestDevice device;
    device.becomeApp("first");
    EXPECT_EQ(DeviceDirectory(), device.deviceFolder());
    device.becomeApp("second");
    EXPECT_EQ(DeviceDirectory(), device.deviceFolder());
    // The device folder is made owner-only; masking with perms::all drops any special bits before
    // comparing with owner_all.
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
            // Reaching this line means DeviceDirectory returned instead of throwing.
            ADD_FAILURE() << "accepted " << inside;
        } catch (const Exception& e) {
            EXPECT_NE(std::string(e.what()).find("inside the home"), std::string::npos) << e.what();
        }
    }
    ns::setEnvironmentValue("KX_DEVICE", device.home("game") + "-device");  // a sibling with a common prefix
    EXPECT_EQ(DeviceDirectory(), device.home("game") + "-device");
    ns::unsetEnvironmentValue("KX_DEVICE");
}

// Sets environment variables for its life and puts back what it found.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;
    // Restores in reverse order of the set calls, so a variable set twice ends with the value it
    // had before the first call, not the one saved by the second.
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ns::setEnvironmentValue(it->first.c_str(), *it->second);
            } else {
                ns::unsetEnvironmentValue(it->first.c_str());
            }
        }
    }
    void set(const char* name, std::optional<std::string> value) {
        // The value found is saved before the change; a nullopt here means the variable was unset,
        // and the destructor unsets it again.
        saved_.emplace_back(name, ns::environmentValue(name));
        if (value) {
            ns::setEnvironmentValue(name, *value);
        } else {
            ns::unsetEnvironmentValue(name);
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Without KX_HOME the home lies in the user's data folder: XDG_DATA_HOME, else HOME's .local/share.
TEST(Sandbox, DefaultHomeIsInTheUsersDataFolder) {
    kxtest::TestDevice device;
    struct Case {
        std::optional<std::string> data, user;
        std::string home;
    };
    const Case cases[] = {
        {device.home("data"), device.home("user"), device.home("data") + "/kx/home"},
        {std::nullopt, device.home("user"), device.home("user") + "/.local/share/kx/home"},
        {"", device.home("user") + "/", device.home("user") + "/.local/share/kx/home"},
    };
    for (const auto& c : cases) {
        // A fresh ScopedEnvironment per case restores all three variables before the next case
        // sets them.
        ScopedEnvironment environment;
        environment.set("KX_HOME", std::nullopt);
        environment.set("XDG_DATA_HOME", c.data);
        environment.set("HOME", c.user);
        EXPECT_EQ(HomeDirectory(), c.home) << c.data.value_or("(unset)");
        EXPECT_TRUE(fs::is_directory(c.home + "/Documents"));
    }
}

// Named folders are compared and reported in one spelling: no trailing slash, no dot-dot steps.
TEST(Sandbox, FolderNamesAreNormalised) {
    kxtest::TestDevice device;
    ScopedEnvironment environment;
    environment.set("KX_HOME", device.home("app") + "/");
    EXPECT_EQ(HomeDirectory(), device.home("app"));
    EXPECT_EQ(TemporaryDirectory(), device.home("app") + "/tmp/");
    // The root folder keeps its single slash, since stripping it would leave an empty name.
    const std::pair<std::string, std::string> devices[] = {
        {device.home("other") + "/dev/", device.home("other") + "/dev"},
        {"/", "/"},
    };
    for (const auto& [named, folder] : devices) {
        environment.set("KX_DEVICE", named);
        EXPECT_EQ(DeviceDirectory(), folder) << named;
    }
    // A dot-dot step that leads back into the home is still inside it.
    environment.set("KX_DEVICE", device.home("other") + "/../app/Library");
    EXPECT_THROW(DeviceDirectory(), Exception);
}

TEST(Sandbox, AnExistingFolderKeepsItsPermissions) {
    kxtest::TestDevice device;
    fs::create_directories(device.home("shared"));
    fs::permissions(device.home("shared"),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    ScopedEnvironment environment;
    environment.set("KX_HOME", device.home("shared"));
    EXPECT_EQ(HomeDirectory(), device.home("shared"));
    // Using an existing folder as the home does not reset its mode to owner-only; group read and
    // execute stay.
    EXPECT_EQ(fs::status(device.home("shared")).permissions() & fs::perms::all,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

// The platform folders are made once per home: a folder the app removes stays removed.
TEST(Sandbox, HomeFoldersAreMadeOncePerHome) {
    kxtest::TestDevice device;
    ScopedEnvironment environment;
    environment.set("KX_HOME", device.home("app"));
    ASSERT_EQ(HomeDirectory(), device.home("app"));
    // Documents is removed after the first call; the second call must not remake it for a home
    // already seen.
    fs::remove_all(device.home("app") + "/Documents");
    EXPECT_EQ(HomeDirectory(), device.home("app"));
    EXPECT_FALSE(fs::exists(device.home("app") + "/Documents"));
}

TEST(Sandbox, AFolderKindWithoutPlaceHasNoPath) {
    // A SearchPathDirectory value with no folder mapped to it yields an empty list even for the
    // user domain.
    EXPECT_TRUE(
        SearchPathForDirectoriesInDomains(static_cast<SearchPathDirectory>(2), UserDomainMask, true).empty());
}

}  // namespace
}  // namespace ns
