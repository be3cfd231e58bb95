#include "platform/security/KeychainStores.h"

#include <sys/file.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/security/SecItem.h"
#include "platform/storage/FileLock.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/SharedPropertyListFile.h"

namespace sec::stores {

namespace {

using ns::Array;
using ns::SharedPropertyListFile;
using ns::Value;

namespace fs = std::filesystem;

constexpr const char* kItemsKey = "items";
constexpr const char* kLockName = "keychain.lock";
constexpr const char* kIntentName = "move.plist";
// The intent record's keys: both stores' new contents and where the app's store is.
constexpr const char* kIntentDevice = "device";
constexpr const char* kIntentApp = "app";
constexpr const char* kIntentAppStore = "appStore";

std::string keychainFolder() {
    return fs::path(Keychain::deviceStorePath()).parent_path().string();
}

// The lock every keychain call of the device takes before the stores' own folder locks, so that no
// two calls interleave; the folder is made owner-only on first use.
std::string lockPath() {
    const std::string folder = keychainFolder();
    std::error_code ec;
    if (!fs::exists(folder, ec)) {
        fs::create_directories(folder, ec);
        ::chmod(folder.c_str(), 0700);
    }
    return folder + "/" + kLockName;
}

// The files one call works on.
struct Files {
    SharedPropertyListFile app{Keychain::appStorePath(), 0600};
    SharedPropertyListFile device{Keychain::deviceStorePath(), 0600};
    SharedPropertyListFile record{keychainFolder() + "/" + kIntentName, 0600};
};

OSStatus storeError(const ns::Error& error, const std::string& path) {
    ns::Log("Keychain store " + path + " unusable: " + error.localizedDescription());
    return error.code == ns::PropertyListReadCorruptError ? errSecDecode : errSecNotAvailable;
}

Array itemsIn(const Value& contents) {
    return contents[kItemsKey].array();
}

OSStatus readFile(const SharedPropertyListFile& file, Value& contents) {
    ns::Error error;
    contents = file.read(&error);
    return error.domain.empty() ? errSecSuccess : storeError(error, file.path());
}

OSStatus writeFile(SharedPropertyListFile& file, const Value& contents) {
    ns::Error error;
    bool ok = file.update(
        [&](Value& current) {
            current = contents;
            return true;
        },
        &error);
    return ok ? errSecSuccess : storeError(error, file.path());
}

// Commits both stores from an intent record and then removes it. Repeating it is harmless, so a
// caller that dies here leaves the record for the next one. An app whose home is gone keeps nothing.
OSStatus rollForward(const Value& intent) {
    SharedPropertyListFile device(Keychain::deviceStorePath(), 0600);
    if (OSStatus status = writeFile(device, intent[kIntentDevice]); status != errSecSuccess) return status;
    const std::string appStore = intent[kIntentAppStore].string();
    std::error_code ec;
    if (!appStore.empty() && fs::exists(fs::path(appStore).parent_path(), ec)) {
        SharedPropertyListFile app(appStore, 0600);
        if (OSStatus status = writeFile(app, intent[kIntentApp]); status != errSecSuccess) return status;
    }
    SharedPropertyListFile record(keychainFolder() + "/" + kIntentName, 0600);
    return writeFile(record, Value());
}

}  // namespace

OSStatus read(Array& appItems, Array& deviceItems) {
    const std::string path = lockPath();
    ns::FileLock lock(path, LOCK_SH, 0600);
    if (!lock.held()) return storeError(ns::fileError(lock.error(), path, false), path);
    auto [app, device, record] = Files();
    Value intent, appContents, deviceContents;
    if (OSStatus status = readFile(record, intent); status != errSecSuccess) return status;
    // Under the shared lock no change is under way: a record left behind holds the stores' state.
    if (!intent.isNil()) {
        deviceContents = intent[kIntentDevice];
        if (intent[kIntentAppStore].string() == app.path())
            appContents = intent[kIntentApp];
        else if (OSStatus status = readFile(app, appContents); status != errSecSuccess)
            return status;
    } else {
        if (OSStatus status = readFile(app, appContents); status != errSecSuccess) return status;
        if (OSStatus status = readFile(device, deviceContents); status != errSecSuccess) return status;
    }
    appItems = itemsIn(appContents);
    deviceItems = itemsIn(deviceContents);
    return errSecSuccess;
}

OSStatus change(const std::function<OSStatus(Array& appItems, Array& deviceItems)>& change) {
    const std::string path = lockPath();
    ns::FileLock lock(path, LOCK_EX, 0600);
    if (!lock.held()) return storeError(ns::fileError(lock.error(), path, true), path);
    auto [app, device, record] = Files();
    Value intent, appContents, deviceContents;
    if (OSStatus status = readFile(record, intent); status != errSecSuccess) return status;
    if (!intent.isNil())
        if (OSStatus status = rollForward(intent); status != errSecSuccess) return status;
    if (OSStatus status = readFile(app, appContents); status != errSecSuccess) return status;
    if (OSStatus status = readFile(device, deviceContents); status != errSecSuccess) return status;

    const Array oldApp = itemsIn(appContents), oldDevice = itemsIn(deviceContents);
    Array newApp = oldApp, newDevice = oldDevice;
    if (OSStatus status = change(newApp, newDevice); status != errSecSuccess) return status;
    const bool appChanged = newApp != oldApp, deviceChanged = newDevice != oldDevice;
    if (appChanged) appContents.mutableDictionary().set(kItemsKey, Value(std::move(newApp)));
    if (deviceChanged) deviceContents.mutableDictionary().set(kItemsKey, Value(std::move(newDevice)));

    if (appChanged && deviceChanged) {
        // The record reaches the disk before either store changes.
        Value next = Value::dictionary(
            {{kIntentDevice, deviceContents}, {kIntentApp, appContents}, {kIntentAppStore, app.path()}});
        if (OSStatus status = writeFile(record, next); status != errSecSuccess) return status;
        return rollForward(next);
    }
    if (appChanged) return writeFile(app, appContents);
    if (deviceChanged) return writeFile(device, deviceContents);
    return errSecSuccess;
}

}  // namespace sec::stores
