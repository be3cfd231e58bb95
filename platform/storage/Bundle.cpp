/*
 * Resolves resource files inside a bundle folder and caches what it reads. A process-wide registry
 * maps each normalized path to one shared Bundle and remembers the main bundle, while each Bundle
 * lazily loads its Info.plist and parsed strings tables under its own mutex. Lookups build an
 * ordered list of folders, the top folder (or a subpath of it) and then the .lproj folders from
 * preferredLocalizations, and take the first match. preferredLocalizations lists the bundle folder
 * on each call, so every localized lookup reads the directory anew. Path pieces pass isConfined
 * before any joining.
 */
#include "platform/storage/Bundle.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Locale.h"
#include "platform/storage/StringsTable.h"

#ifndef KX_DEFAULT_BUNDLE_DIR
#error "KX_DEFAULT_BUNDLE_DIR must name the resources folder"
#endif

namespace ns {

namespace {

namespace fs = std::filesystem;

// Used as the registry key, so "res", "./res" and "res/" reach the same Bundle. The trailing-slash
// loop stops at one character so the root stays "/". The error from fs::absolute is ignored.
std::string normalizedPath(const std::string& path) {
    std::error_code ignored;
    std::string out = fs::absolute(path, ignored).lexically_normal().string();
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

// stat follows symbolic links, so a link to a folder counts as a folder.
bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True for folders too, which lets pathForResource find nested bundle folders by name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// A relative path that stays inside the folder it is joined to ("a/b.png", not "../x" or "/etc").
bool isConfined(std::string_view relative) {
    if (!relative.empty() && relative.front() == '/') return false;
    // Any ".." component is refused, even in "a/../b"; an empty string passes.
    for (const auto& part : fs::path(relative))
        if (part == "..") return false;
    return true;
}

std::string join(const std::string& folder, std::string_view relative) {
    // An empty subpath leaves the folder as it is, with no trailing slash.
    if (relative.empty()) return folder;
    return folder + "/" + std::string(relative);
}

std::string fileName(std::string_view name, std::string_view type) {
    // One leading dot is dropped, so "png" and ".png" both give "icon.png"; an empty type uses
    // name as the whole file name.
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    if (type.empty()) return std::string(name);
    return std::string(name) + "." + std::string(type);
}

bool hasExtension(const std::string& name, std::string_view type) {
    if (!type.empty() && type.front() == '.') type.remove_prefix(1);
    // An empty type matches every name.
    if (type.empty()) return true;
    // Needs at least one character before the dot: "a.png" matches "png", but ".png" and "png" do
    // not.
    return name.size() > type.size() + 1 && name.compare(name.size() - type.size(), type.size(), type) == 0 &&
           name[name.size() - type.size() - 1] == '.';
}

// Names come sorted from contentsOfDirectoryAtPath, so the first file of a type is the first in
// byte order. Subfolders are dropped, and an unlistable folder yields nothing.
std::vector<std::string> filesOfType(const std::string& folder, std::string_view type) {
    std::vector<std::string> out;
    auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(folder);
    if (!names) return out;
    for (const auto& name : *names) {
        std::string path = folder + "/" + name;
        if (hasExtension(name, type) && !isFolder(path)) out.push_back(path);
    }
    return out;
}

// "zh-Hans-CN" -> "zh-Hans-CN", "zh_Hans_CN", "zh-Hans", "zh_Hans", "zh"; a Chinese tag without a
// script also tries the script its region writes.
std::vector<std::string> candidatesFor(const std::string& language) {
    const std::vector<std::string> fields = Locale(language).fields();
    std::vector<std::string> out;
    // n counts down so longer forms come first; when fields is empty the body never runs and no
    // candidate is produced.
    for (std::size_t n = fields.size(); n >= 1; --n) {
        std::string dashed = fields[0], underscored = fields[0];
        for (std::size_t i = 1; i < n; ++i) {
            dashed += "-" + fields[i];
            underscored += "_" + fields[i];
        }
        out.push_back(dashed);
        // A single field has no separator, so its underscored form equals the dashed one and is
        // not added twice.
        if (underscored != dashed) out.push_back(underscored);
        // Example: fields {"zh","TW"} give "zh-TW", "zh_TW", "zh-Hant", then "zh" on the last
        // pass; any two-letter second field is taken as a region.
        if (n == 2 && fields[0] == "zh" && fields[1].size() == 2) {
            const std::string& region = fields[1];
            out.push_back(region == "TW" || region == "HK" || region == "MO" ? "zh-Hant" : "zh-Hans");
        }
    }
    return out;
}

// Holds one Bundle per normalized path for the life of the process; main caches the main bundle
// and mainOverride holds the path given to setMainBundlePath.
struct Registry {
    ns::Lock mutex;
    std::map<std::string, std::shared_ptr<Bundle>> byPath KX_GUARDED_BY(mutex);
    std::optional<std::string> mainOverride KX_GUARDED_BY(mutex);
    std::shared_ptr<Bundle> main KX_GUARDED_BY(mutex);
};

Registry& registry() {
    static kx::NoDestructor<Registry> r;
    return *r;
}

std::shared_ptr<Bundle> bundleFor(Registry& r, const std::string& path) KX_REQUIRES(r.mutex) {
    // operator[] inserts an empty slot for a new path, which is then filled, so later calls for
    // that path answer the same object.
    auto& slot = r.byPath[path];
    if (!slot) slot = std::make_shared<Bundle>(path);
    return slot;
}

}  // namespace

Bundle::Bundle(std::string path) : path_(std::move(path)) {}

std::shared_ptr<Bundle> Bundle::main() {
    Registry& r = registry();
    ns::Locker lock(r.mutex);
    // Resolved once; setMainBundlePath clears main so the next call resolves again. Unlike
    // bundleWithPath, the chosen path is not checked to be a folder.
    if (!r.main) {
        std::string path;
        // An override wins over the KX_BUNDLE environment variable, which wins over the build's
        // KX_DEFAULT_BUNDLE_DIR.
        if (r.mainOverride) {
            path = *r.mainOverride;
        } else {
            path = environmentValueOrEmpty("KX_BUNDLE");
            if (path.empty()) path = KX_DEFAULT_BUNDLE_DIR;
        }
        r.main = bundleFor(r, normalizedPath(path));
    }
    return r.main;
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
    // The folder check uses the path as given, before normalizing.
    if (path.empty() || !isFolder(path)) return nullptr;
    Registry& r = registry();
    ns::Locker lock(r.mutex);
    return bundleFor(r, normalizedPath(path));
}

void Bundle::setMainBundlePath(std::optional<std::string> path) {
    Registry& r = registry();
    ns::Locker lock(r.mutex);
    r.mainOverride = std::move(path);
    // Bundles already handed out stay in byPath with their cached Info and tables; only the choice
    // of main is forgotten.
    r.main.reset();
}

Value Bundle::infoDictionary() const {
    ns::Locker lock(mutex_);
    // Read at most once: a missing or non-dictionary Info.plist is cached as nil and is not read
    // again, though setInfoDictionary can replace it.
    if (!infoLoaded_) {
        Value info = readPlistFile(path_ + "/Info.plist");
        info_ = info.isDictionary() ? info : Value();
        infoLoaded_ = true;
    }
    return info_;
}

Value Bundle::objectForInfoDictionaryKey(std::string_view key) const {
    return infoDictionary()[key];
}

std::optional<std::string> Bundle::bundleIdentifier() const {
    Value identifier = objectForInfoDictionaryKey("CFBundleIdentifier");
    if (!identifier.isString()) return std::nullopt;
    return identifier.string();
}

void Bundle::setInfoDictionary(Value info) {
    ns::Locker lock(mutex_);
    info_ = info.isDictionary() ? std::move(info) : Value();
    // Marking it loaded keeps a later infoDictionary from replacing this value with the file's.
    infoLoaded_ = true;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type) const {
    // An empty subpath makes join answer the top folder itself.
    return pathForResource(name, type, {});
}

namespace {

std::optional<std::string> findIn(const std::vector<std::string>& folders, std::string_view name,
                                  std::string_view type) {
    for (const auto& folder : folders) {
        // An empty name takes the first non-folder file of the type, trying each folder in turn.
        if (name.empty()) {
            auto files = filesOfType(folder, type);
            if (!files.empty()) return files.front();
            continue;
        }
        std::string candidate = folder + "/" + fileName(name, type);
        // exists accepts folders as well as files. name may hold subfolders, such as "img/a",
        // since only ".." and a leading slash are refused.
        if (exists(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subpath) const {
    // type is checked too because fileName joins it into the path. An empty name with an empty
    // type would match any file, so it is refused.
    if (!isConfined(name) || !isConfined(subpath) || !isConfined(type) || (name.empty() && type.empty()))
        return std::nullopt;
    std::vector<std::string> folders{join(path_, subpath)};
    // Each preferred localization adds "<bundle>/<loc>.lproj" (plus subpath) after the top folder.
    for (const auto& localization : preferredLocalizations())
        folders.push_back(join(path_ + "/" + localization + ".lproj", subpath));
    return findIn(folders, name, type);
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view type,
                                                   std::string_view subpath,
                                                   std::string_view localization) const {
    if (!isConfined(name) || !isConfined(subpath) || !isConfined(type) || !isConfined(localization) ||
        (name.empty() && type.empty()))
        return std::nullopt;
    std::vector<std::string> folders{join(path_, subpath)};
    // An empty localization searches only the top folder.
    if (!localization.empty())
        folders.push_back(join(path_ + "/" + std::string(localization) + ".lproj", subpath));
    return findIn(folders, name, type);
}

std::vector<std::string> Bundle::pathsForResourcesOfType(std::string_view type,
                                                         std::string_view subpath) const {
    if (!isConfined(subpath) || !isConfined(type)) return {};
    std::vector<std::string> out = filesOfType(join(path_, subpath), type);
    // Only the first localization folder with any matching files is appended; later ones are
    // skipped even if they hold other names.
    for (const auto& localization : preferredLocalizations()) {
        auto localized = filesOfType(join(path_ + "/" + localization + ".lproj", subpath), type);
        if (localized.empty()) continue;
        out.insert(out.end(), localized.begin(), localized.end());
        break;
    }
    return out;
}

std::optional<Dictionary> Bundle::table(const std::string& path) const {
    ns::Locker lock(mutex_);
    auto it = tables_.find(path);
    // Failed reads and parses are cached as nullopt too, so a broken table is not read again for
    // this Bundle.
    if (it != tables_.end()) return it->second;
    std::optional<Dictionary> parsed;
    if (auto bytes = dataWithContentsOfFile(path)) parsed = parseStringsTable(*bytes);
    tables_.emplace(path, parsed);
    return parsed;
}

std::string Bundle::localizedStringForKey(std::string_view key, std::string_view value,
                                          std::string_view table) const {
    // Only the first table pathForResource finds is consulted. A top-level table shadows localized
    // ones, and a key missing there falls back without trying other folders.
    if (auto path = pathForResource(table.empty() ? "Localizable" : table, "strings")) {
        // this-> is required because the parameter named table hides the member function.
        if (auto entries = this->table(*path)) {
            // Entries that are not strings count as missing.
            if (const Value* text = entries->find(key); text && text->isString()) return text->string();
        }
    }
    return std::string(value.empty() ? key : value);
}

std::vector<std::string> Bundle::localizations() const {
    std::vector<std::string> out;
    auto names = FileManager::defaultManager().contentsOfDirectoryAtPath(path_);
    if (!names) return out;
    for (const auto& name : *names)
        if (hasExtension(name, "lproj") && isFolder(path_ + "/" + name))
            out.push_back(name.substr(0, name.size() - 6));
    return out;
}

std::string Bundle::developmentLocalization() const {
    Value region = objectForInfoDictionaryKey("CFBundleDevelopmentRegion");
    // An empty string also falls back to "en".
    return region.isString() && !region.string().empty() ? region.string() : "en";
}

std::vector<std::string> Bundle::preferredLocalizations() const {
    const std::vector<std::string> present = localizations();
    auto isPresent = [&](const std::string& l) {
        return std::find(present.begin(), present.end(), l) != present.end();
    };
    std::vector<std::string> out;
    auto add = [&](const std::string& l) {
        if (isPresent(l) && std::find(out.begin(), out.end(), l) == out.end()) out.push_back(l);
    };
    for (const auto& language : Locale::preferredLanguages()) {
        // Only the first present candidate for each language, its longest form, is taken. Example:
        // languages "fr-CA" and "en", folders Base, en and fr, and candidates "fr-CA", "fr_CA",
        // "fr" give fr, en, Base; the development "en" is already listed.
        for (const auto& candidate : candidatesFor(language)) {
            if (isPresent(candidate)) {
                add(candidate);
                break;
            }
        }
    }
    // Base and the development localization are added only when their folders exist and are not
    // already listed.
    add("Base");
    add(developmentLocalization());
    return out;
}

std::string Bundle::description() const {
    return "NSBundle <" + path_ + ">";
}

}  // namespace ns
