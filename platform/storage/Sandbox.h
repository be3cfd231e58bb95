// The app's sandbox: its home folder with the platform's standard folders, the platform's directory
// look-ups, and the device folder that the apps of one device share.
//
// The home is $KX_HOME, else $XDG_DATA_HOME/kx/home, else ~/.local/share/kx/home. Documents,
// Library, Library/Caches, Library/Preferences and tmp are made on first use. Apps whose homes share
// a parent folder are apps on one device: their device folder is <parent>/.kx-device unless
// $KX_DEVICE names another. Device-wide stores (named pasteboards, shared keychain items, the vendor
// and advertising identifiers) live there. Both variables are read on every call, so a test may
// point them elsewhere before it touches any store.
#pragma once

#include <string>
#include <vector>

namespace ns {

std::string HomeDirectory();
// The home's tmp folder, with the trailing "/" the platform gives it.
std::string TemporaryDirectory();

enum SearchPathDirectory {
    ApplicationDirectory = 1,
    LibraryDirectory = 5,
    DocumentationDirectory = 8,
    DocumentDirectory = 9,
    AutosavedInformationDirectory = 11,
    DesktopDirectory = 12,
    CachesDirectory = 13,
    ApplicationSupportDirectory = 14,
    DownloadsDirectory = 15,
};

enum SearchPathDomainMask : unsigned {
    UserDomainMask = 1,
    LocalDomainMask = 2,
    NetworkDomainMask = 4,
    SystemDomainMask = 8,
    AllDomainsMask = 0x0ffff,
};

// The app has only the user domain: other domains answer nothing. Without `expandTilde` the paths
// start with "~".
std::vector<std::string> SearchPathForDirectoriesInDomains(SearchPathDirectory directory, unsigned domainMask,
                                                           bool expandTilde);

// The device folder (made on first use, owner-only). Raises InvalidArgumentException when it is the
// home or lies inside it, where the device's stores would collide with the app's.
std::string DeviceDirectory();

}  // namespace ns
