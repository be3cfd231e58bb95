// QVKeyChain: archived values kept as generic-password keychain items whose service and account are
// both the given key, readable after the device's first unlock.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

class QVKeyChain {
public:
    static ns::Dictionary getKeychainQuery(const std::string& key);
    // Replaces any item under the key with the archive of the value.
    static void save(const std::string& key, const ns::Value& data);
    // The unarchived value, or nil when there is no item or it does not unarchive.
    static ns::Value load(const std::string& key);
    static void deleteKeyData(const std::string& key);
    QVKeyChain() = delete;
};
