// VOZURPersistentConf: a small named dictionary kept twice, as a property list in a keychain item and
// as a property-list file in the documents, so that on opening either copy restores the other.
// Changes stay in memory until commit.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "paysupport/deviceid/VOZURKeychainItemWrapper.h"
#include "paysupport/deviceid/VOZURPersistentFile.h"
#include "platform/foundation/Value.h"

class VOZURPersistentConf {
public:
    // The configuration `name` (keychain item with that generic attribute, file ".UTSystemConfig/<name>"
    // in the documents), opened and repaired; nullptr for an empty name.
    static std::shared_ptr<VOZURPersistentConf> initWithIdentifier(const std::string& name);

    ns::Value objectForKey(std::string_view key);
    // Marks the configuration changed, even for an equal value; nil objects and empty keys change
    // nothing.
    void setObject(const ns::Value& object, std::string_view key);
    void removeObjectForKey(std::string_view key);
    void clear();
    // Writes both copies when something changed (or always-sync is set).
    void commit();
    // Empties the configuration and deletes its keychain item.
    void reset();

    bool alwaysSyncWhenCommit() const { return mAlwaysSyncWhenCommit; }
    void setAlwaysSyncWhenCommit(bool on) { mAlwaysSyncWhenCommit = on; }

    VOZURPersistentConf() = default;  // use initWithIdentifier

private:
    void create(const std::string& name);
    void initData();
    void syncToKC(const ns::Dictionary& dictionary);
    void syncToPF(const ns::Dictionary& dictionary);
    void syncData();

    std::unique_ptr<VOZURKeychainItemWrapper> mKeyChainWrapper;
    std::shared_ptr<VOZURPersistentFile> mPersistentFile;
    ns::Dictionary mDict;
    std::string mIdentifier;
    bool mIsModified = false;
    bool mAlwaysSyncWhenCommit = false;
};
