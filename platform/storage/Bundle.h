// ns::Bundle: a folder of resources with its Info.plist, localization folders ("<lang>.lproj") and
// strings tables. The main bundle is the folder named by KX_BUNDLE, else the source tree's
// resources/ folder.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"

namespace ns {

class Bundle : public Object {
public:
    static std::shared_ptr<Bundle> main();
    // The bundle of a folder (one object per path); nullptr when the path is not a folder.
    static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);
    // For tests and the demo: makes the folder at `path` the main bundle; nullopt goes back to
    // KX_BUNDLE.
    static void setMainBundlePath(std::optional<std::string> path);

    const std::string& bundlePath() const { return path_; }
    // Resources sit at the top of the bundle folder.
    const std::string& resourcePath() const { return path_; }

    // Info.plist as a dictionary; nil when the bundle has none (or it is not a dictionary).
    Value infoDictionary() const;
    Value objectForInfoDictionaryKey(std::string_view key) const;
    std::optional<std::string> bundleIdentifier() const;  // "CFBundleIdentifier"
    // For tests and the demo: replaces the Info dictionary (nil: the bundle has none).
    void setInfoDictionary(Value info);

    // A file (or folder, such as a nested ".bundle") of the bundle: the top folder (or `subpath`
    // below it) first, then the localization folders in lookup order. `type` is the extension, with
    // or without its dot; an empty `type` takes `name` as the whole file name; an empty `name` takes
    // the first file of that type. Names that would leave the bundle answer nullopt.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type) const;
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view subpath) const;
    // Only the named localization's folder after the top folder.
    std::optional<std::string> pathForResource(std::string_view name, std::string_view type,
                                               std::string_view subpath, std::string_view localization) const;
    // Every file with the extension (all files for an empty type) directly in the top folder (or
    // `subpath`), in name order, then those of the first localization folder that has any.
    std::vector<std::string> pathsForResourcesOfType(std::string_view type,
                                                     std::string_view subpath = {}) const;

    // The text for `key` in the table "<table>.strings" ("Localizable" for an empty table), the file
    // pathForResource finds (the top folder, then the localization folders in lookup order). When
    // that table lacks the key (or there is none): `value` unless it is empty, else the key itself.
    std::string localizedStringForKey(std::string_view key, std::string_view value = {},
                                      std::string_view table = {}) const;

    // The localization folders present, without ".lproj", in name order.
    std::vector<std::string> localizations() const;
    // "CFBundleDevelopmentRegion", else "en".
    std::string developmentLocalization() const;
    // The localizations to look in: the best match for each of the user's preferred languages (a
    // language, then shorter forms of it), then "Base", then the development localization.
    std::vector<std::string> preferredLocalizations() const;

    std::string description() const override;

    explicit Bundle(std::string path);  // use bundleWithPath

private:
    std::optional<Dictionary> table(const std::string& path) const;

    std::string path_;
    mutable ns::Lock mutex_;
    mutable bool infoLoaded_ KX_GUARDED_BY(mutex_) = false;
    mutable Value info_ KX_GUARDED_BY(mutex_);
    mutable std::map<std::string, std::optional<Dictionary>> tables_ KX_GUARDED_BY(mutex_);  // by file path
};

}  // namespace ns
