// ns::UserDefaults: the app's preferences. Reads look in the app's persistent domain, then the
// global domain (the device's language and locale settings), then the registration domain. The app
// domain is the property list Library/Preferences/<bundle identifier, or "kx">.plist in the home;
// every change is written through at once (atomically, merged with changes other processes made),
// and reads notice when another process changed the file.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"
#include "platform/storage/SharedPropertyListFile.h"

namespace ns {

inline constexpr const char* GlobalDomain = "NSGlobalDomain";
inline constexpr const char* RegistrationDomain = "NSRegistrationDomain";

class UserDefaults {
public:
    static UserDefaults& standardUserDefaults();
    // Forgets the registration domain and cached values, as a relaunch would; the next read loads
    // the file again.
    static void resetStandardUserDefaults();

    Value objectForKey(std::string_view key) const;
    // Nil removes the key. Values must be property-list values (no null, no objects, text and keys
    // in UTF-8): anything else raises InvalidArgumentException, as on the platform.
    void setObject(const Value& value, std::string_view key);
    void removeObjectForKey(std::string_view key);

    // Typed reads. Strings answer for strings (and numbers, as their text); the number reads accept
    // numbers and numeric text and answer 0 / NO otherwise.
    std::optional<std::string> stringForKey(std::string_view key) const;
    std::optional<Array> arrayForKey(std::string_view key) const;
    std::optional<Dictionary> dictionaryForKey(std::string_view key) const;
    std::optional<Data> dataForKey(std::string_view key) const;
    std::optional<Date> dateForKey(std::string_view key) const;
    // nullopt unless the value is an array of strings only.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;
    long integerForKey(std::string_view key) const;
    double doubleForKey(std::string_view key) const;
    float floatForKey(std::string_view key) const;
    bool boolForKey(std::string_view key) const;

    void setInteger(long value, std::string_view key);
    void setDouble(double value, std::string_view key);
    void setFloat(float value, std::string_view key);
    void setBool(bool value, std::string_view key);

    // Adds to the registration domain (not persisted).
    void registerDefaults(const Dictionary& registration);
    Dictionary volatileDomainForName(std::string_view domainName) const;  // RegistrationDomain

    // Writes are already on disk; this picks up other processes' changes. NO when the file cannot be
    // read; a file that does not parse is then kept aside as "<file>.unreadable-<n>" and the domain
    // starts empty, so later writes are kept again.
    bool synchronize();

    // The app domain (its bundle identifier or "kx") or the global domain.
    std::optional<Dictionary> persistentDomainForName(std::string_view domainName) const;
    void setPersistentDomain(const Dictionary& domain, std::string_view domainName);
    void removePersistentDomainForName(std::string_view domainName);

    // Every visible key, with the value a read would answer.
    Dictionary dictionaryRepresentation() const;

    // The app domain's file.
    std::string preferencesFilePath() const;

private:
    friend class kx::NoDestructor<UserDefaults>;  // the process-wide instance
    UserDefaults() = default;
    Dictionary appDomain(Error* readError = nullptr) const;  // refreshed from the file when it changed
    void changeAppDomain(const std::function<void(Dictionary&)>& change);
    bool isAppDomainName(std::string_view domainName) const;

    mutable ns::RecursiveLock mutex_;
    Dictionary registration_ KX_GUARDED_BY(mutex_);
    mutable Dictionary cached_ KX_GUARDED_BY(mutex_);  // the app domain as last read or written
    mutable std::string cachedPath_ KX_GUARDED_BY(mutex_);
    mutable std::optional<SharedPropertyListFile::Version> cachedVersion_ KX_GUARDED_BY(mutex_);
};

// Reading the global domain is cheap and process-wide: the device profile sets "AppleLanguages"
// and "AppleLocale" there, and the locale and bundles read them.
Dictionary globalDomain();
void setGlobalDomainValue(std::string_view key, const Value& value);

}  // namespace ns
