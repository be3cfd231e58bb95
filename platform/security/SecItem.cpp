/*
 * Implements the four item calls over one combined list of both stores' items. Each call first
 * answers any forced status, then checks the dictionary's class, keys and value kinds before
 * touching the disk. Lookups read both stores through stores::read; adds, updates and deletes run
 * inside mutate, which wraps stores::change and puts each item back in the store its service
 * selects. The shared-service list and forced status live in one Controls instance, read and
 * written only under its mutex. Items match by attribute equality, with text and bytes compared as
 * bytes and dates within a microsecond.
 */
#include "platform/security/SecItem.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <set>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/security/KeychainStores.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/Sandbox.h"
#include "platform/text/Utf16.h"

namespace sec {

namespace {

using ns::Array;
using ns::Dictionary;
using ns::Value;

// Always shared, whatever the set list or the Info dictionary says.
constexpr const char* kBuiltInSharedService = "sec_sdk_shared";

// One instance per process, reached through controls(); both fields are touched only while mutex
// is held.
struct Controls {
    ns::Lock mutex;
    std::vector<std::string> sharedServices KX_GUARDED_BY(mutex);
    std::optional<OSStatus> forcedStatus KX_GUARDED_BY(mutex);
};

Controls& controls() {
    static kx::NoDestructor<Controls> c;
    return *c;
}

// The only attributes an item may carry or a query may match on; any other key that is neither
// value data nor a control key is refused with errSecParam.
const std::set<std::string, std::less<>>& storedAttributes() {
    static const kx::NoDestructor<std::set<std::string, std::less<>>> keys(std::set<std::string, std::less<>>{
        kSecAttrAccessible,
        kSecAttrAccessGroup,
        kSecAttrCreationDate,
        kSecAttrModificationDate,
        kSecAttrDescription,
        kSecAttrComment,
        kSecAttrCreator,
        kSecAttrType,
        kSecAttrLabel,
        kSecAttrIsInvisible,
        kSecAttrIsNegative,
        kSecAttrAccount,
        kSecAttrService,
        kSecAttrGeneric,
        kSecAttrSynchronizable,
    });
    return *keys;
}

// Only these text values pass; a number or data value is refused.
bool isAccessibleValue(const Value& v) {
    static const kx::NoDestructor<std::set<std::string, std::less<>>> values(
        std::set<std::string, std::less<>>{
            kSecAttrAccessibleWhenUnlocked,
            kSecAttrAccessibleAfterFirstUnlock,
            kSecAttrAccessibleAlways,
            kSecAttrAccessibleWhenPasscodeSetThisDeviceOnly,
            kSecAttrAccessibleWhenUnlockedThisDeviceOnly,
            kSecAttrAccessibleAfterFirstUnlockThisDeviceOnly,
            kSecAttrAccessibleAlwaysThisDeviceOnly,
        });
    return v.isString() && values->count(v.string()) > 0;
}

// Keys that steer a call rather than describe an item ("u_..." use-keys are accepted and ignored).
bool isControlKey(std::string_view key) {
    // rfind(prefix, 0) tests whether the key starts with the prefix, so any unknown "r_" or "m_"
    // key is skipped too. kSecValueData ("v_Data") is not a control key.
    return key == kSecReturnData || key == kSecReturnAttributes || key == kSecMatchLimit ||
           key.rfind("r_", 0) == 0 || key.rfind("m_", 0) == 0 || key.rfind("u_", 0) == 0;
}

// `required` is true for add and query dictionaries and false for an update's attributes. For
// example, "inet" answers errSecUnimplemented, while "xyz" or a non-text class answers
// errSecParam.
OSStatus checkClass(const Dictionary& d, bool required) {
    const Value* c = d.find(kSecClass);
    if (!c) return required ? errSecParam : errSecSuccess;
    if (!c->isString()) return errSecParam;
    const std::string& name = c->string();
    if (name == kSecClassGenericPassword) return errSecSuccess;
    if (name == kSecClassInternetPassword || name == kSecClassCertificate || name == kSecClassKey ||
        name == kSecClassIdentity)
        return errSecUnimplemented;
    return errSecParam;
}

// Numbers, dates and other kinds give nullopt, so sameAttribute falls back to plain Value equality
// for them.
std::optional<std::string> bytesOf(const Value& v) {
    if (v.isString()) return v.string();
    if (v.isData()) return ns::stringFromData(v.data());
    return std::nullopt;
}

// Texts and bytes compare by their bytes (a service given as text finds one stored as data); dates
// within the microsecond the store keeps.
bool sameAttribute(const Value& a, const Value& b) {
    // For example, service text "abc" equals data holding the bytes a, b, c.
    auto x = bytesOf(a), y = bytesOf(b);
    if (x && y) return *x == *y;
    // For example, 1.0000004 and 1.0 differ by 4e-7, which is under 1e-6, so they count as the
    // same date.
    if (a.isDate() && b.isDate())
        return std::fabs(a.date().secondsSince1970 - b.date().secondsSince1970) < 1e-6;
    return a == b;
}

// A query with no stored attributes has an empty match and so matches every item in both stores.
bool matches(const Dictionary& item, const Dictionary& match) {
    for (const auto& [key, value] : match) {
        const Value* mine = item.find(key);
        if (!mine || !sameAttribute(*mine, value)) return false;
    }
    return true;
}

// The attributes that make an item unique.
bool sameIdentity(const Dictionary& a, const Dictionary& b) {
    for (const char* key : {kSecAttrAccount, kSecAttrService, kSecAttrAccessGroup, kSecAttrSynchronizable}) {
        const Value* x = a.find(key);
        const Value* y = b.find(key);
        // A missing attribute counts as empty text, so an item without an account clashes with one
        // whose account is "". A numeric synchronizable value never equals that empty text.
        if (!sameAttribute(x ? *x : Value(""), y ? *y : Value(""))) return false;
    }
    return true;
}

// Checks an attribute value's kind; the service and generic attributes take text or bytes.
bool validAttribute(std::string_view key, const Value& value) {
    // Text must be UTF-8: other bytes would make the store unreadable (bytes go in as data).
    if (value.isString() && !ns::str::isValidUtf8(value.string())) return false;
    if (key == kSecAttrAccessible) return isAccessibleValue(value);
    if (key == kSecAttrService || key == kSecAttrGeneric || key == kSecAttrAccount)
        return bytesOf(value).has_value();
    if (key == kSecAttrCreationDate || key == kSecAttrModificationDate) return value.isDate();
    if (key == kSecAttrIsInvisible || key == kSecAttrIsNegative || key == kSecAttrSynchronizable)
        return value.isNumber();
    // Description, comment, label and access group fall through to the last line and must be text.
    if (key == kSecAttrCreator || key == kSecAttrType) return value.isNumber() || value.isString();
    return value.isString();
}

// `match` holds only stored attributes. When limitAll is false, only the first matching item is
// answered.
struct Query {
    Dictionary match;
    bool returnData = false;
    bool returnAttributes = false;
    bool limitAll = false;
};

// Query values are not kind-checked here, so a wrongly typed attribute simply matches nothing. The
// match limit accepts one, all or the number 1; a limit of 2 answers errSecParam.
OSStatus parseQuery(const Dictionary& query, Query& out) {
    if (OSStatus status = checkClass(query, true); status != errSecSuccess) return status;
    for (const auto& [key, value] : query) {
        if (key == kSecClass) continue;
        if (key == kSecReturnData) {
            out.returnData = value.boolValue();
        } else if (key == kSecReturnAttributes) {
            out.returnAttributes = value.boolValue();
        } else if (key == kSecMatchLimit) {
            if (value.isString() && value.string() == kSecMatchLimitAll) {
                out.limitAll = true;
            } else if (!(value.isString() && value.string() == kSecMatchLimitOne) &&
                       !(value.isNumber() && value.longLongValue() == 1)) {
                return errSecParam;
            }
        } else if (isControlKey(key)) {
            continue;
        } else if (storedAttributes().count(key)) {
            out.match.set(key, value);
        } else {
            return errSecParam;  // values (kSecValueData) and unknown keys do not search
        }
    }
    return errSecSuccess;
}

// Items are stored without their class, so the attribute form puts kSecClassGenericPassword back.
// The data key is copied only when data was asked for.
Value resultFor(const Dictionary& item, bool returnData, bool returnAttributes) {
    const Value* data = item.find(kSecValueData);
    if (!returnAttributes) return returnData && data ? *data : Value();
    Dictionary attributes;
    attributes.set(kSecClass, kSecClassGenericPassword);
    for (const auto& [key, value] : item)
        if (key != kSecValueData) attributes.set(key, value);
    if (returnData && data) attributes.set(kSecValueData, *data);
    return Value(std::move(attributes));
}

ns::Date nowToTheMicrosecond() {
    double now = ns::Date::now().secondsSince1970;
    // Rounding stores the date at the microsecond that sameAttribute compares by. For example,
    // 1.23456789 becomes 1.234568.
    return ns::Date{std::round(now * 1e6) / 1e6};
}

std::vector<std::string> infoSharedServices() {
    std::vector<std::string> out;
    // Read afresh on every call, not cached. Non-text entries are skipped.
    const Value listed = ns::Bundle::main()->objectForInfoDictionaryKey("KXKeychainSharedServices");
    for (const Value& v : listed.array())
        if (v.isString()) out.push_back(v.string());
    return out;
}

std::optional<OSStatus> forcedStatus() {
    // The optional is copied out under the lock, so callers use it after the lock is released.
    ns::Locker lock(controls().mutex);
    return controls().forcedStatus;
}

// Runs `body` on both stores' items as one list (the app's first, so that results come in a stable
// order) and puts each item back in the store its service belongs to: items whose service moved in
// or out of the shared set change stores.
OSStatus mutate(const std::function<OSStatus(Array& items)>& body) {
    // If body fails, its status returns before the lists are refilled, and stores::change commits
    // nothing.
    return stores::change([&](Array& appItems, Array& deviceItems) {
        Array all = std::move(appItems);
        all.insert(all.end(), deviceItems.begin(), deviceItems.end());
        if (OSStatus status = body(all); status != errSecSuccess) return status;
        appItems.clear();
        deviceItems.clear();
        // For example, an app item whose service is now shared moves to the device list. Both
        // lists then differ from before, so stores::change goes through its intent record.
        for (Value& item : all)
            (Keychain::isSharedService(item[kSecAttrService]) ? deviceItems : appItems)
                .push_back(std::move(item));
        return errSecSuccess;
    });
}

// App items come first, in the same order mutate builds, so a limit-one lookup answers the item a
// change would visit first.
OSStatus readAll(Array& items) {
    Array shared;
    if (OSStatus status = stores::read(items, shared); status != errSecSuccess) return status;
    items.insert(items.end(), shared.begin(), shared.end());
    return errSecSuccess;
}

}  // namespace

namespace Keychain {

// Replaces the whole list; an empty vector leaves only the built-in and Info-listed services.
void setSharedServices(std::vector<std::string> services) {
    ns::Locker lock(controls().mutex);
    controls().sharedServices = std::move(services);
}

bool isSharedService(const Value& service) {
    auto bytes = bytesOf(service);
    // A service that is neither text nor data is never shared, so such items stay in the app
    // store.
    if (!bytes) return false;
    if (*bytes == kBuiltInSharedService) return true;
    {
        Controls& c = controls();
        ns::Locker lock(c.mutex);
        if (std::find(c.sharedServices.begin(), c.sharedServices.end(), *bytes) != c.sharedServices.end())
            return true;
    }
    // Read outside the lock, since the list lives in the bundle rather than in Controls.
    auto listed = infoSharedServices();
    return std::find(listed.begin(), listed.end(), *bytes) != listed.end();
}

void setForcedStatus(std::optional<OSStatus> status) {
    ns::Locker lock(controls().mutex);
    controls().forcedStatus = status;
}

std::string defaultAccessGroup() {
    auto bundle = ns::Bundle::main();
    Value prefix = bundle->objectForInfoDictionaryKey("AppIdentifierPrefix");
    // For example, a prefix "ABCDE" and bundle id "app" give "ABCDE.app"; without a bundle id,
    // "ABCDE.kx".
    std::string team = prefix.isString() && !prefix.string().empty() ? prefix.string() : "KXTEAM0000.";
    if (team.back() != '.') team += '.';
    return team + bundle->bundleIdentifier().value_or("kx");
}

std::string appStorePath() {
    return ns::HomeDirectory() + "/Library/Keychains/keychain.plist";
}

std::string deviceStorePath() {
    return ns::DeviceDirectory() + "/Keychains/shared.plist";
}

}  // namespace Keychain

OSStatus SecItemAdd(const Dictionary& attributes, Value* result) {
    // Cleared first, so every failure leaves *result nil.
    if (result) *result = Value();
    if (auto forced = forcedStatus()) return *forced;
    if (OSStatus status = checkClass(attributes, true); status != errSecSuccess) return status;

    Dictionary item;
    bool returnData = false, returnAttributes = false;
    for (const auto& [key, value] : attributes) {
        if (key == kSecClass) continue;
        if (key == kSecReturnData) {
            returnData = value.boolValue();
        } else if (key == kSecReturnAttributes) {
            returnAttributes = value.boolValue();
        } else if (key == kSecValueData) {
            if (!value.isData()) return errSecParam;
            item.set(key, value);
        } else if (isControlKey(key)) {
            continue;
        } else if (storedAttributes().count(key)) {
            if (!validAttribute(key, value)) return errSecParam;
            // Caller-supplied dates are checked but dropped; both dates are set below to the same
            // rounded now.
            if (key != kSecAttrCreationDate && key != kSecAttrModificationDate) item.set(key, value);
        } else {
            return errSecParam;
        }
    }
    if (!item.contains(kSecAttrAccessGroup)) item.set(kSecAttrAccessGroup, Keychain::defaultAccessGroup());
    if (!item.contains(kSecAttrAccessible)) item.set(kSecAttrAccessible, kSecAttrAccessibleWhenUnlocked);
    const ns::Date now = nowToTheMicrosecond();
    item.set(kSecAttrCreationDate, now);
    item.set(kSecAttrModificationDate, now);

    // The duplicate check runs over both stores' items, so an app item and a shared item can never
    // share an identity.
    OSStatus status = mutate([&](Array& items) {
        for (const Value& existing : items)
            if (sameIdentity(existing.dictionary(), item)) return errSecDuplicateItem;
        items.push_back(Value(item));
        return errSecSuccess;
    });
    // Built from the local item, so the answer includes the default access group, accessibility
    // and both dates.
    if (status == errSecSuccess && result) *result = resultFor(item, returnData, returnAttributes);
    return status;
}

OSStatus SecItemCopyMatching(const Dictionary& query, Value* result) {
    if (result) *result = Value();
    if (auto forced = forcedStatus()) return *forced;
    Query q;
    if (OSStatus status = parseQuery(query, q); status != errSecSuccess) return status;
    // A limit-all answer is an array of attribute dictionaries; data alone cannot be returned for
    // several items.
    if (q.limitAll && q.returnData && !q.returnAttributes) return errSecParam;

    Array items;
    if (OSStatus status = readAll(items); status != errSecSuccess) return status;
    Array found;
    for (const Value& item : items) {
        if (!matches(item.dictionary(), q.match)) continue;
        found.push_back(resultFor(item.dictionary(), q.returnData, q.returnAttributes));
        if (!q.limitAll) break;
    }
    if (found.empty()) return errSecItemNotFound;
    if (result) *result = q.limitAll ? Value(std::move(found)) : found.front();
    return errSecSuccess;
}

OSStatus SecItemUpdate(const Dictionary& query, const Dictionary& attributesToUpdate) {
    if (auto forced = forcedStatus()) return *forced;
    Query q;
    if (OSStatus status = parseQuery(query, q); status != errSecSuccess) return status;
    // The class may be absent or generic password; any other class, even an unimplemented one,
    // answers errSecParam here.
    if (checkClass(attributesToUpdate, false) != errSecSuccess)
        return errSecParam;  // an item keeps its class
    Dictionary changes;
    for (const auto& [key, value] : attributesToUpdate) {
        // Dates are silently skipped: the modification date is always set by the update itself.
        if (key == kSecClass || key == kSecAttrCreationDate || key == kSecAttrModificationDate) continue;
        if (key == kSecValueData) {
            if (!value.isData()) return errSecParam;
        } else if (!storedAttributes().count(key) || !validAttribute(key, value)) {
            return errSecParam;
        }
        changes.set(key, value);
    }

    // A changed service can move an item between stores through mutate.
    return mutate([&](Array& items) {
        // Every matched item gets the same timestamp.
        const ns::Date now = nowToTheMicrosecond();
        bool any = false;
        for (Value& item : items) {
            if (!matches(item.dictionary(), q.match)) continue;
            any = true;
            Dictionary& fields = item.mutableDictionary();
            for (const auto& [key, value] : changes) fields.set(key, value);
            fields.set(kSecAttrModificationDate, now);
        }
        if (!any) return errSecItemNotFound;
        // If the update made any two items identical, the whole change is refused and nothing is
        // written, since stores::change returns before committing.
        for (std::size_t i = 0; i < items.size(); ++i)
            for (std::size_t j = i + 1; j < items.size(); ++j)
                if (sameIdentity(items[i].dictionary(), items[j].dictionary())) return errSecDuplicateItem;
        return errSecSuccess;
    });
}

OSStatus SecItemDelete(const Dictionary& query) {
    if (auto forced = forcedStatus()) return *forced;
    Query q;
    if (OSStatus status = parseQuery(query, q); status != errSecSuccess) return status;
    return mutate([&](Array& items) {
        // remove_if keeps the order of surviving items. When nothing matched, `end` is still the
        // list's end.
        auto end = std::remove_if(items.begin(), items.end(),
                                  [&](const Value& item) { return matches(item.dictionary(), q.match); });
        if (end == items.end()) return errSecItemNotFound;
        items.erase(end, items.end());
        return errSecSuccess;
    });
}

}  // namespace sec
