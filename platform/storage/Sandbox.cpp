/*
 * Resolves the app's home and device folders from environment variables on every call, normalizes
 * them, and makes their folders. HomeDirectory feeds TemporaryDirectory, the expanded search paths
 * and DeviceDirectory. ensureFolders keeps a process-wide set of roots already handled, behind a
 * lock, so later calls for the same normalized path only look it up.
 */
#include "platform/storage/Sandbox.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Error.h"

namespace ns {

namespace {

namespace fs = std::filesystem;

// Falls back from $XDG_DATA_HOME to $HOME, then to the password entry's home, then to "/tmp". With
// HOME=/u and no XDG_DATA_HOME, the result is "/u/.local/share/kx/home".
std::string defaultHome() {
    std::string data = environmentValueOrEmpty("XDG_DATA_HOME");
    if (data.empty()) {
        std::string user = environmentValueOrEmpty("HOME");
        if (user.empty()) {
            if (const passwd* pw = getpwuid(getuid())) user = pw->pw_dir;
        }
        data = (fs::path(user.empty() ? "/tmp" : user) / ".local" / "share").string();
    }
    return (fs::path(data) / "kx" / "home").string();
}

// Makes the path absolute against the current directory and resolves "." and ".." lexically, then
// strips trailing slashes, so "/a/b/../c/" and "/a/c" give the same key. "/" stays as it is.
std::string normalized(const std::string& path) {
    std::error_code ignored;
    std::string out = fs::absolute(path, ignored).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// Makes the folder and its parents once per process and path; later calls only look it up.
void ensureFolders(const std::string& root, std::initializer_list<const char*> children, fs::perms perms) {
    struct Made {
        ns::Lock mutex;
        std::set<std::string> roots KX_GUARDED_BY(mutex);
    };
    static kx::NoDestructor<Made> made;
    ns::Locker lock(made->mutex);
    if (made->roots.count(root)) return;
    std::error_code ignored;
    // Only a root this call creates gets `perms`; an existing folder keeps its mode. Errors are
    // ignored, and the root is recorded even when making it failed, so it is not tried again in
    // this process.
    bool existed = fs::exists(root, ignored);
    fs::create_directories(root, ignored);
    if (!existed) fs::permissions(root, perms, ignored);
    for (const char* child : children) fs::create_directories(fs::path(root) / child, ignored);
    made->roots.insert(root);
}

}  // namespace

std::string HomeDirectory() {
    std::string home = environmentValueOrEmpty("KX_HOME");
    home = normalized(home.empty() ? defaultHome() : home);
    ensureFolders(home, {"Documents", "Library/Caches", "Library/Preferences", "tmp"}, fs::perms::owner_all);
    return home;
}

std::string TemporaryDirectory() {
    return HomeDirectory() + "/tmp/";
}

std::vector<std::string> SearchPathForDirectoriesInDomains(SearchPathDirectory directory, unsigned domainMask,
                                                           bool expandTilde) {
    // A mask without the user bit answers empty, e.g. LocalDomainMask alone; AllDomainsMask
    // includes the user bit.
    if (!(domainMask & UserDomainMask)) return {};
    const char* relative = nullptr;
    switch (directory) {
        case ApplicationDirectory:
            relative = "Applications";
            break;
        case LibraryDirectory:
            relative = "Library";
            break;
        case DocumentationDirectory:
            relative = "Library/Documentation";
            break;
        case DocumentDirectory:
            relative = "Documents";
            break;
        case AutosavedInformationDirectory:
            relative = "Library/Autosave Information";
            break;
        case DesktopDirectory:
            relative = "Desktop";
            break;
        case CachesDirectory:
            relative = "Library/Caches";
            break;
        case ApplicationSupportDirectory:
            relative = "Library/Application Support";
            break;
        case DownloadsDirectory:
            relative = "Downloads";
            break;
    }
    // A value outside the listed cases leaves `relative` null and answers empty.
    if (!relative) return {};
    // DocumentDirectory without expandTilde gives "~/Documents". With it, HomeDirectory runs and
    // may make the home's folders.
    return {(expandTilde ? HomeDirectory() : std::string("~")) + "/" + relative};
}

std::string DeviceDirectory() {
    std::string device = environmentValueOrEmpty("KX_DEVICE");
    // By default the device folder is a sibling of the home: the home "/d/kx/home" gives
    // "/d/kx/.kx-device".
    if (device.empty()) device = (fs::path(HomeDirectory()).parent_path() / ".kx-device").string();
    device = normalized(device);
    // The device's stores and the app's would share folders (and their locks): refuse to start.
    const std::string home = HomeDirectory();
    // The "/" appended to the home keeps a sibling such as "/h/home2" from counting as inside
    // "/h/home".
    if (device == home || device.rfind(home + "/", 0) == 0)
        throw Exception(InvalidArgumentException, "The device folder " + device + " lies inside the home " +
                                                      home + "; point KX_DEVICE outside the home.");
    ensureFolders(device, {}, fs::perms::owner_all);
    return device;
}

}  // namespace ns
