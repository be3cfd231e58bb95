/*
 * Settles this application's shared device identifier and caches it for the process. A call first
 * uses the cache, then the preferences record. Without an identifier in the record, it walks the
 * 100 named pasteboard slots and takes the value most of them hold, counting only values that pass
 * the authenticity check. Failing that it falls back to VOZURMain, then writes a new record and,
 * when possible, a copy into a free slot. An opt-out date replaces the answer with forty zeros;
 * reset and setOptOut clear the cache so the next call recomputes.
 */
#include "paysupport/deviceid/VOZURSharedUDID.h"

#include <algorithm>
#include <map>
#include <vector>

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/deviceid/VOZURMain.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/crypto/Digest.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/UUID.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/ui/Pasteboard.h"

namespace {

constexpr const char* kRecordKey = "VOZUR";
constexpr const char* kAppUIDKey = "VOZUR_appUID";
constexpr const char* kCreatedKey = "VOZUR_createdTS";
constexpr const char* kSlotKey = "VOZUR_slot";
constexpr const char* kOptOutKey = "VOZUR_optOutTS";
constexpr const char* kSlotPrefix = "com.VOZUR.";
constexpr const char* kPasteboardType = "com.VOZUR";
// This value is answered and cached in place of the identifier while an opt-out date is recorded.
constexpr const char* kOptedOutValue = "0000000000000000000000000000000000000000";

// The identifier this layer last settled on in this process.
struct Cache {
    ns::Lock mutex;
    std::optional<std::string> value KX_GUARDED_BY(mutex);
};
Cache& cache() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<Cache> c;
    return *c;
}
std::optional<std::string> cached() {
    ns::Locker lock(cache().mutex);
    return cache().value;
}
void setCached(std::optional<std::string> value) {
    ns::Locker lock(cache().mutex);
    cache().value = std::move(value);
}

ns::UserDefaults& defaults() {
    return ns::UserDefaults::standardUserDefaults();
}

std::optional<ns::Dictionary> localRecord() {
    return defaults().dictionaryForKey(kRecordKey);
}

std::optional<std::string> stringIn(const ns::Dictionary& dictionary, const char* key) {
    const ns::Value& v = dictionary[key];
    // Empty text is treated like a missing entry, so an empty identifier is never counted or
    // adopted.
    if (!v.isString() || v.string().empty()) return std::nullopt;
    return v.string();
}

// A value that another application wrote is adopted only when it is an identifier made under this
// system's key.
bool isAdoptable(const std::string& identifier) {
    // Text that is not valid Base64 fails here, before the authenticity check runs.
    auto bytes = VOZURBase64::decodeString(identifier);
    return bytes && VOZURMain::isAuthentic(*bytes);
}

void setError(ns::Error* error, long code, std::string description) {
    if (error)
        *error = ns::Error(VOZURSharedUDID::kErrorDomain, code, {{"description", std::move(description)}});
}

// What a walk over the slots found.
struct SlotScan {
    std::map<std::string, int> counts;
    std::map<std::string, int> firstSeen;  // slot where each value first appeared
    std::optional<int> freeSlot;
    std::optional<int> ownSlot;
    std::optional<ns::Value> ownOptOut;  // the own slot's opt-out date (nil when it has none)

    // The value most slots hold; among equal counts, the one met first.
    std::optional<std::string> mostFrequent() const {
        std::optional<std::string> best;
        // counts is ordered by value, so ties are settled by the lowest first slot. Example: A in
        // slots 3 and 7 and B in slots 1 and 9 are both counted twice, and B wins because 1 < 3.
        for (const auto& [value, count] : counts) {
            if (!best || count > counts.at(*best) ||
                (count == counts.at(*best) && firstSeen.at(value) < firstSeen.at(*best)))
                best = value;
        }
        return best;
    }
};

SlotScan scanSlots(const std::string& appUid) {
    SlotScan scan;
    try {
        for (int slot = 0; slot < VOZURSharedUDID::kSlotCount; ++slot) {
            auto pasteboard = ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(slot), false);
            // A slot pasteboard that does not exist yet is free to take, and the first such slot
            // is remembered.
            if (!pasteboard) {
                if (!scan.freeSlot) scan.freeSlot = slot;
                continue;
            }
            const ns::Dictionary record = VOZURSharedUDID::_getDictFromPasteboard(pasteboard);
            if (auto value = stringIn(record, kRecordKey)) {
                // Values that fail the check are not counted, but they still keep the slot from
                // being free, since it holds a value.
                if (isAdoptable(*value)) {
                    ++scan.counts[*value];
                    scan.firstSeen.emplace(*value, slot);
                }
            } else if (!scan.freeSlot) {
                scan.freeSlot = slot;
            }
            // The slot whose record carries this application's uid is remembered, together with
            // that record's opt-out entry.
            if (stringIn(record, kAppUIDKey) == appUid) {
                scan.ownSlot = slot;
                scan.ownOptOut = record[kOptOutKey];
            }
        }
    } catch (const std::exception&) {
        // What was counted before the failure stands.
    }
    return scan;
}

}  // namespace

std::string VOZURSharedUDID::slotName(int slot) {
    // %@ takes the prefix text, so slot 7 is named "com.VOZUR.7".
    return ns::format("%@%d", kSlotPrefix, slot);
}

std::optional<std::string> VOZURSharedUDID::value() {
    return valueWithError(nullptr);
}

std::optional<std::string> VOZURSharedUDID::valueWithError(ns::Error* error) {
    // A cached value, including the opted-out zeros, is returned without touching the preferences
    // or the pasteboards.
    if (auto value = cached()) {
        setError(error, 0, "SharedUDID in cache from first call");
        return value;
    }

    std::optional<ns::Dictionary> record = localRecord();
    std::optional<std::string> identifier;
    std::optional<std::string> ownSlotName;
    ns::Value optOutDate;
    if (record) {
        identifier = stringIn(*record, kRecordKey);
        ownSlotName = stringIn(*record, kSlotKey);
        optOutDate = (*record)[kOptOutKey];
    }
    // Without a stored app uid this is a fresh UUID on each call; it is written into a new record
    // below.
    const std::string uid = appUid();
    const bool hadIdentifier = identifier.has_value();
    SlotScan scan;
    // When the record already has an identifier, no slot is read or written and the record is left
    // unchanged.
    if (!hadIdentifier) {
        scan = scanSlots(uid);
        if (scan.ownSlot && !optOutDate.isNil()) optOutDate = *scan.ownOptOut;
        identifier = scan.mostFrequent();
        // When no slot holds an adoptable value, VOZURMain supplies its stored identifier or a new
        // one.
        if (!identifier) identifier = VOZURMain().value();

        if (!identifier)
            throw ns::Exception("NSInternalInconsistencyException", "no device identifier to share");
        bool save = false;
        if (!record) {
            record =
                ns::Dictionary{{kRecordKey, *identifier}, {kAppUIDKey, uid}, {kCreatedKey, ns::Date::now()}};
            save = true;
        }

        // The copy goes to the first free slot only when this application has no slot yet or its
        // own slot is that free one; with own slot 4 and free slot 2, nothing is written.
        if (scan.freeSlot && (!scan.ownSlot || scan.ownSlot == scan.freeSlot)) {
            auto pasteboard = ui::Pasteboard::pasteboardWithName(slotName(*scan.freeSlot), true);
            if (pasteboard) {
                // The pasteboard is made persistent so the slot outlives this process and other
                // applications can read it.
                pasteboard->setPersistent(true);
                record->set(kSlotKey, slotName(*scan.freeSlot));
                save = true;
                _setDict(*record, pasteboard);
            }
        }
        // The preferences are written only when a record was created or a slot was taken.
        if (save) defaults().setObject(ns::Value(*record), kRecordKey);
    }

    // The opt-out check runs after the lookup, so the record and slot are still set up before the
    // zeros are returned.
    if (!optOutDate.isNil()) {
        setError(error, 1,
                 ns::format("Application with unique id %@ is opted-out from SharedUDID as of %@", uid,
                            optOutDate));
        setCached(std::string(kOptedOutValue));
        return std::string(kOptedOutValue);
    }
    // Code 0 is set only when the slots or VOZURMain were consulted; a hit in the record leaves
    // the error untouched.
    if (!hadIdentifier) setError(error, 0, "SharedUDID succesfully retrieved");
    setCached(identifier);
    return identifier;
}

void VOZURSharedUDID::reset() {
    // The cache is cleared first, so the next value() call recomputes instead of returning the old
    // identifier.
    setCached(std::nullopt);
    const std::optional<ns::Dictionary> record = localRecord();
    std::optional<std::string> ownSlotName;
    // Both the current uid and the one in the record count as this application's, since appUid
    // returns a fresh UUID when none is stored.
    std::vector<std::string> ownIds{appUid()};
    if (record) {
        ownSlotName = stringIn(*record, kSlotKey);
        if (auto recorded = stringIn(*record, kAppUIDKey)) ownIds.push_back(*recorded);
    }
    defaults().removeObjectForKey(kAppUIDKey);
    defaults().removeObjectForKey(kRecordKey);

    // Only this application's own slot goes; the other applications' slots are theirs.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const std::string name = slotName(slot);
        auto pasteboard = ui::Pasteboard::pasteboardWithName(name, false);
        if (!pasteboard) continue;
        auto writer = stringIn(_getDictFromPasteboard(pasteboard), kAppUIDKey);
        // A slot belongs to this application when its name is the one the record points to, or
        // when its writer is one of those uids.
        const bool own = name == ownSlotName ||
                         (writer && std::find(ownIds.begin(), ownIds.end(), *writer) != ownIds.end());
        if (own) ui::Pasteboard::removePasteboardWithName(name);
    }

    // This also drops VOZURMain's stored envelope and cached identifier, so a later value() can
    // end with a new identifier.
    VOZURMain main;
    main.preInit();
    main.removeVozur();
}

void VOZURSharedUDID::setOptOut(bool optOut) {
    // Called first so that a record exists, created if needed, before the opt-out date is set in
    // it.
    value();
    ns::Dictionary record = localRecord().value_or(ns::Dictionary());
    if (optOut)
        record.set(kOptOutKey, ns::Date::now());
    else
        record.remove(kOptOutKey);
    defaults().setObject(ns::Value(record), kRecordKey);
    // Clearing the cache makes the next value() apply or drop the zeros according to the new
    // record.
    setCached(std::nullopt);
}

std::string VOZURSharedUDID::appUid() {
    if (auto stored = defaults().stringForKey(kAppUIDKey)) return *stored;
    return ns::UUID().UUIDString();
}

ns::Dictionary VOZURSharedUDID::_getDictFromPasteboard(const std::shared_ptr<ui::Pasteboard>& pasteboard) {
    if (!pasteboard) return {};
    auto data = pasteboard->dataForPasteboardType(kPasteboardType);
    if (!data) return {};
    ns::Value object = ns::KeyedUnarchiver::unarchiveObjectWithData(*data);
    // Anything other than a dictionary after unarchiving counts as an empty record.
    return object.isDictionary() ? object.dictionary() : ns::Dictionary();
}

void VOZURSharedUDID::_setDict(const ns::Dictionary& dictionary,
                               const std::shared_ptr<ui::Pasteboard>& pasteboard) {
    if (!pasteboard) return;
    auto data = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value(dictionary), nullptr);
    // When archiving fails, the slot is left as it was.
    if (data) pasteboard->setData(*data, kPasteboardType);
}

std::optional<std::string> VOZURSharedUDID::getVOZURFromNSUserDefaults() {
    auto record = localRecord();
    return record ? stringIn(*record, kRecordKey) : std::nullopt;
}

std::optional<std::string> VOZURSharedUDID::getVOZURFromUIPasteboard() {
    // The slots are read with this application's uid, but only the vote is used; the free and own
    // slots are discarded.
    return scanSlots(appUid()).mostFrequent();
}

std::string VOZURSharedUDID::_generateFreshSharedUDID() {
    // The 32 hexadecimal digits of the MD5 digest plus 8 of the random value give the 40
    // characters.
    return cc::md5Hex(ns::UUID().UUIDString()) + ns::format("%08x", cc::arc4random());
}
