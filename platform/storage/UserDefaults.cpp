/*
 * Implements the preferences store with three domains: a process-wide global dictionary behind its
 * own lock, the in-memory registration dictionary, and the app domain. The app domain is a
 * property-list file handled through SharedPropertyListFile and cached together with the file's
 * version. objectForKey looks in the app domain, then the global domain, then the registration
 * domain. Writes validate the value first; changeAppDomain then rewrites the file inside
 * file.update and refreshes the cache. mutex_ is recursive because public methods that hold it
 * call appDomain or changeAppDomain, which lock it again.
 */
#include "platform/storage/UserDefaults.h"

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Utf16.h"

namespace ns {

namespace {

struct Global {
    ns::Lock mutex;
    Dictionary domain KX_GUARDED_BY(mutex){{"AppleLanguages", Value::array({"en-US"})},
                                           {"AppleLocale", "en_US"}};
};

Global& global() {
    static kx::NoDestructor<Global> g;
    return *g;
}

// Nil and any kind not listed is rejected, and one bad element rejects the whole container: an
// array holding a non-UTF-8 string, or a dictionary with a non-UTF-8 key, fails.
bool isPropertyListValue(const Value& value) {
    switch (value.kind()) {
        case Value::Kind::String:
            return str::isValidUtf8(value.string());  // other bytes would make the file unreadable
        case Value::Kind::Bool:
        case Value::Kind::Integer:
        case Value::Kind::Double:
        case Value::Kind::Data:
        case Value::Kind::Date:
            return true;
        case Value::Kind::Array:
            for (const Value& item : value.array())
                if (!isPropertyListValue(item)) return false;
            return true;
        case Value::Kind::Dictionary:
            for (const auto& [key, item] : value.dictionary())
                if (!str::isValidUtf8(key) || !isPropertyListValue(item)) return false;
            return true;
        default:
            return false;
    }
}

// Falls back to "kx" when the identifier is missing, empty, contains '/' or starts with '.', so
// the name stays a single, non-dot file name inside Preferences.
std::string appDomainName() {
    std::string identifier = Bundle::main()->bundleIdentifier().value_or("");
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier[0] == '.') return "kx";
    return identifier;
}

}  // namespace

Dictionary globalDomain() {
    ns::Locker lock(global().mutex);
    return global().domain;
}

void setGlobalDomainValue(std::string_view key, const Value& value) {
    ns::Locker lock(global().mutex);
    global().domain.set(std::string(key), value);
}

UserDefaults& UserDefaults::standardUserDefaults() {
    static kx::NoDestructor<UserDefaults> defaults;
    return *defaults;
}

void UserDefaults::resetStandardUserDefaults() {
    UserDefaults& d = standardUserDefaults();
    ns::Locker lock(d.mutex_);
    d.registration_.clear();
    d.cached_.clear();
    d.cachedPath_.clear();
    d.cachedVersion_.reset();
}

std::string UserDefaults::preferencesFilePath() const {
    return HomeDirectory() + "/Library/Preferences/" + appDomainName() + ".plist";
}

bool UserDefaults::isAppDomainName(std::string_view domainName) const {
    return domainName == appDomainName();
}

// Answers from the cache when both the path and the file's version match the last read or write;
// otherwise it reads the file again.
Dictionary UserDefaults::appDomain(Error* readError) const {
    ns::Locker lock(mutex_);
    std::string path = preferencesFilePath();
    SharedPropertyListFile file(path, 0600);
    auto version = file.version();
    // The path is compared as well because it depends on the home directory and bundle identifier
    // at call time.
    if (path == cachedPath_ && version == cachedVersion_) return cached_;
    Error error;
    Value contents = file.read(&error);
    // A read failure is a nil result with a non-empty error domain; contents that are simply
    // absent are not logged.
    if (contents.isNil() && !error.domain.empty()) {
        Log("UserDefaults could not read " + path + ": " + error.localizedDescription());
        if (readError) *readError = error;
        // A damaged file would refuse every later write: keep it aside and start afresh.
        if (auto aside = file.keepAsideIfUnreadable()) {
            Log("UserDefaults kept the unreadable " + path + " as " + *aside);
            // After the file is moved aside, the version is read again so the cache matches the
            // file's new state, and the next call does not read again.
            version = file.version();
        }
    }
    // Unreadable or non-dictionary contents are cached as an empty domain.
    cached_ = contents.isDictionary() ? contents.dictionary() : Dictionary();
    cachedPath_ = path;
    cachedVersion_ = version;
    return cached_;
}

// file.update hands the closure the file's current contents, which may hold other processes'
// changes, so change applies to those rather than to cached_. On failure the change is only logged
// and the cache is left alone.
void UserDefaults::changeAppDomain(const std::function<void(Dictionary&)>& change) {
    ns::Locker lock(mutex_);
    std::string path = preferencesFilePath();
    SharedPropertyListFile file(path, 0600);
    Dictionary written;
    Error error;
    bool ok = file.update(
        [&](Value& contents) {
            written = contents.isDictionary() ? contents.dictionary() : Dictionary();
            change(written);
            contents = Value(written);
            return true;
        },
        &error);
    if (!ok) {
        Log("UserDefaults could not write " + path + ": " + error.localizedDescription());
        return;
    }
    cached_ = std::move(written);
    cachedPath_ = path;
    // Recording the version after the write lets the next appDomain call answer from the cache.
    cachedVersion_ = file.version();
}

// Example: a key present in both the app and registration domains answers the app value.
Value UserDefaults::objectForKey(std::string_view key) const {
    ns::Locker lock(mutex_);
    Dictionary app = appDomain();
    if (const Value* v = app.find(key)) return *v;
    {
        ns::Locker globalLock(global().mutex);
        if (const Value* v = global().domain.find(key)) return *v;
    }
    if (const Value* v = registration_.find(key)) return *v;
    return {};
}

void UserDefaults::setObject(const Value& value, std::string_view key) {
    // A nil value deletes the key rather than storing nil.
    if (value.isNil()) return removeObjectForKey(key);
    if (!isPropertyListValue(value))
        throw Exception(InvalidArgumentException, "Attempt to insert non-property list object " +
                                                      value.description() + " for key " + std::string(key));
    changeAppDomain([&](Dictionary& d) { d.set(std::string(key), value); });
}

void UserDefaults::removeObjectForKey(std::string_view key) {
    // An absent key causes no file write.
    if (!appDomain().contains(key)) return;
    changeAppDomain([&](Dictionary& d) { d.remove(key); });
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (v.isString()) return v.string();
    // A number answers with its text form.
    if (v.isNumber()) return v.stringValue();
    return std::nullopt;
}

std::optional<Array> UserDefaults::arrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    return v.array();
}

std::optional<Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isDictionary()) return std::nullopt;
    return v.dictionary();
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isData()) return std::nullopt;
    return v.data();
}

std::optional<Date> UserDefaults::dateForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isDate()) return std::nullopt;
    return v.date();
}

std::optional<std::vector<std::string>> UserDefaults::stringArrayForKey(std::string_view key) const {
    Value v = objectForKey(key);
    if (!v.isArray()) return std::nullopt;
    std::vector<std::string> out;
    for (const Value& item : v.array()) {
        // Any non-string element makes the whole answer nullopt, e.g. ["a", 1].
        if (!item.isString()) return std::nullopt;
        out.push_back(item.string());
    }
    return out;
}

long UserDefaults::integerForKey(std::string_view key) const {
    Value v = objectForKey(key);
    // Any kind other than numbers and strings answers 0.
    return v.isNumber() || v.isString() ? v.integerValue() : 0;
}

double UserDefaults::doubleForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.doubleValue() : 0.0;
}

float UserDefaults::floatForKey(std::string_view key) const {
    // Read as a double, then narrowed to float.
    return static_cast<float>(doubleForKey(key));
}

bool UserDefaults::boolForKey(std::string_view key) const {
    Value v = objectForKey(key);
    return v.isNumber() || v.isString() ? v.boolValue() : false;
}

void UserDefaults::setInteger(long value, std::string_view key) {
    setObject(Value(value), key);
}

void UserDefaults::setDouble(double value, std::string_view key) {
    setObject(Value(value), key);
}

void UserDefaults::setFloat(float value, std::string_view key) {
    setObject(Value(value), key);
}

void UserDefaults::setBool(bool value, std::string_view key) {
    setObject(Value(value), key);
}

void UserDefaults::registerDefaults(const Dictionary& registration) {
    ns::Locker lock(mutex_);
    // Merges key by key into the existing registration domain rather than replacing it.
    for (const auto& [key, value] : registration) registration_.set(key, value);
}

Dictionary UserDefaults::volatileDomainForName(std::string_view domainName) const {
    ns::Locker lock(mutex_);
    // Only RegistrationDomain answers; any other name gets an empty dictionary.
    return domainName == RegistrationDomain ? registration_ : Dictionary();
}

bool UserDefaults::synchronize() {
    ns::Locker lock(mutex_);
    // Clearing the cached path and version forces appDomain to read the file.
    cachedVersion_.reset();
    cachedPath_.clear();
    Error error;
    appDomain(&error);
    // True when the read reported no error.
    return error.domain.empty();
}

std::optional<Dictionary> UserDefaults::persistentDomainForName(std::string_view domainName) const {
    // Only the global and app domain names are known; any other name answers nullopt.
    if (domainName == GlobalDomain) return globalDomain();
    if (isAppDomainName(domainName)) return appDomain();
    return std::nullopt;
}

// The whole domain is validated before anything changes. Replacing the global domain only changes
// memory; a name that is neither global nor the app domain changes nothing.
void UserDefaults::setPersistentDomain(const Dictionary& domain, std::string_view domainName) {
    if (!isPropertyListValue(Value(domain)))
        throw Exception(InvalidArgumentException, "Attempt to set a non-property list domain");
    if (domainName == GlobalDomain) {
        ns::Locker lock(global().mutex);
        global().domain = domain;
    } else if (isAppDomainName(domainName)) {
        changeAppDomain([&](Dictionary& d) { d = domain; });
    }
}

void UserDefaults::removePersistentDomainForName(std::string_view domainName) {
    setPersistentDomain({}, domainName);
}

Dictionary UserDefaults::dictionaryRepresentation() const {
    ns::Locker lock(mutex_);
    // Starts from the lowest-priority domain and overwrites with the global, then the app domain,
    // matching objectForKey's order.
    Dictionary out = registration_;
    for (const auto& [key, value] : globalDomain()) out.set(key, value);
    for (const auto& [key, value] : appDomain()) out.set(key, value);
    return out;
}

}  // namespace ns
