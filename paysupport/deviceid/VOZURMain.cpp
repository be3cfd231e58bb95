/*
 * Produces the device identifier, 18 bytes shown as Base64, and keeps it across launches inside an
 * encrypted envelope. value works under a named process-wide lock and caches the result for the
 * process. It checks an older user-defaults entry, then the persistent configuration, then a named
 * persistent pasteboard. A pasteboard envelope must also carry a valid check field, and is copied
 * into the configuration. With nothing found, a new identifier is generated, packed, verified and
 * saved.
 */
#include "paysupport/deviceid/VOZURMain.h"

#include "paysupport/deviceid/VOZURSettings.h"
#include "paysupport/deviceid/VOZURUtils.h"
#include "platform/base/NoDestructor.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/UUID.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/Lock.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Pasteboard.h"

namespace {

constexpr const char* kLockName = "S_VOZUR_OPT_LOCK";
constexpr const char* kConfigurationName = "Varno";
constexpr const char* kConfigurationKey = "c";
constexpr const char* kOldDefaultsKey = "PK_455469921";
constexpr const char* kOldPasteboardName = "D_518825059";
constexpr const char* kOldPasteboardType = "K_1427156438";
constexpr const char* kUnopened = "dddddddddddddddddddddddd";
constexpr const char* kUnreadable = "eeeeeeeeee";
// The first 14 identifier bytes are covered by the check field that fills the last 4.
constexpr std::size_t kSignedLength = 14;

// The identifier last answered in this process; guarded by kLockName.
std::optional<std::string>& cachedIdentifier() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<std::optional<std::string>> cached;
    return *cached;
}

void append(ns::Data& out, const ns::Data& more) {
    out.insert(out.end(), more.begin(), more.end());
}

// Absent without a valid identifier key (the settings log it).
std::optional<ns::Data> checkField(const ns::Data& signedPart) {
    const auto key = VOZURSettings::identifierKey();
    if (!key) return std::nullopt;
    const std::string mac = VOZURBaseUtils::hmacBase64Value(signedPart, *key);
    // The check field is the 32-bit hash of the HMAC's Base64 text, as 4 bytes.
    return VOZURIntUtils::bytes(static_cast<std::uint32_t>(VOZURStringUtils::hashCode(mac)));
}

std::string text(const ns::Data& identifier) {
    return VOZURTypeConvert::NSData2Base64(identifier).value_or(std::string());
}

}  // namespace

std::optional<std::string> VOZURMain::value() {
    ns::SynchronizedSection section(kLockName);
    // Later calls in the process return the same text without touching the stores, until
    // removeVozur clears the cache.
    if (cachedIdentifier()) return cachedIdentifier();
    preInit();

    enum class Store { None, Defaults, Configuration, Pasteboard };
    Store store = Store::None;
    std::optional<ns::Data> packed;
    // Envelopes from user defaults and the configuration only need to open; their check field is
    // not verified.
    if (auto fromOld = fromDefaults(); fromOld && mVozurHelper->dePack(*fromOld)) {
        store = Store::Defaults;
        packed = fromOld;
    } else if (auto fromConf = fromConfiguration(); fromConf && mVozurHelper->dePack(*fromConf)) {
        store = Store::Configuration;
        packed = fromConf;
    } else if (auto fromBoard = fromPasteboard()) {
        // Any application can write this pasteboard: its value is taken only when it is ours.
        auto opened = mVozurHelper->dePack(*fromBoard);
        if (opened && isAuthentic(*opened)) {
            store = Store::Pasteboard;
            packed = fromBoard;
        }
    }

    if (store == Store::None) {
        auto identifier = generateVozurAndSave();
        if (!identifier) return std::nullopt;
        cachedIdentifier() = text(*identifier);
        return cachedIdentifier();
    }
    // A pasteboard envelope is copied into the configuration, so later launches find it at the
    // second step; a user-defaults envelope is not copied.
    if (store == Store::Pasteboard) saveVozur(*packed);
    auto identifier = mVozurHelper->dePack(*packed);
    // The chosen envelope is opened once more; if that fails, the all-d text is returned and not
    // cached.
    if (!identifier) return std::string(kUnopened);
    cachedIdentifier() = text(*identifier);
    return cachedIdentifier();
}

void VOZURMain::preInit() {
    // The guard tests only the pasteboard, so when no pasteboard can be opened each call creates
    // the configuration and helper again.
    if (mUIPasteBoard) return;
    mDevicePersistentConfig = VOZURPersistentConf::initWithIdentifier(kConfigurationName);
    mUIPasteBoard = ui::Pasteboard::pasteboardWithName(kOldPasteboardName, true);
    if (mUIPasteBoard) mUIPasteBoard->setPersistent(true);
    mVozurHelper = std::make_unique<VOZURHelper>();
}

void VOZURMain::testInit() {
    if (!mDevicePersistentConfig)
        mDevicePersistentConfig = VOZURPersistentConf::initWithIdentifier(kConfigurationName);
    if (!mUIPasteBoard) {
        mUIPasteBoard = ui::Pasteboard::pasteboardWithName(kOldPasteboardName, true);
        if (mUIPasteBoard) mUIPasteBoard->setPersistent(true);
    }
    // Unlike preInit, each missing member is created separately and existing ones are kept.
    if (!mVozurHelper) mVozurHelper = std::make_unique<VOZURHelper>();
}

std::optional<ns::Data> VOZURMain::generateVozurAndSave() {
    testInit();
    const auto identifier = generateVozur();
    if (!identifier) return std::nullopt;
    auto packed = mVozurHelper->pack(*identifier);
    // The fresh envelope must open before it is saved, so an envelope that cannot be read back is
    // never stored.
    if (!isVozurValid(packed)) return std::nullopt;
    saveVozur(*packed);
    return identifier;
}

bool VOZURMain::isVozurValid(const std::optional<ns::Data>& packed) const {
    return packed && mVozurHelper && mVozurHelper->dePack(*packed).has_value();
}

void VOZURMain::saveVozur(const ns::Data& packed) {
    if (!mDevicePersistentConfig) return;
    // Only the envelope is stored, not the plain identifier.
    mDevicePersistentConfig->setObject(ns::Value(packed), kConfigurationKey);
    mDevicePersistentConfig->commit();
}

void VOZURMain::removeVozur() {
    ns::SynchronizedSection section(kLockName);
    if (mDevicePersistentConfig) {
        mDevicePersistentConfig->removeObjectForKey(kConfigurationKey);
        mDevicePersistentConfig->commit();
    }
    // Clearing the cache makes the next value() search the stores again; user defaults and the
    // pasteboard are left untouched.
    cachedIdentifier().reset();
}

// Layout of the 18 bytes: 4 bytes of the current time in seconds, 4 random bytes, the fixed bytes
// 3 and 0, 4 bytes of a UUID string's hash, then 4 check bytes over the first 14.
std::optional<ns::Data> VOZURMain::generateVozur() {
    ns::Data identifier =
        VOZURIntUtils::bytes(static_cast<std::uint32_t>(static_cast<std::int64_t>(ns::Clock::now())));
    // The remainder maps the largest random value to 0, so these 4 bytes never hold 4294967295.
    append(identifier, VOZURIntUtils::bytes(cc::arc4random() % 4294967295u));
    identifier.push_back(3);
    identifier.push_back(0);
    append(identifier, VOZURIntUtils::bytes(static_cast<std::uint32_t>(
                           VOZURStringUtils::hashCode(uniqueGlobalDeviceIdentifier()))));
    const auto check = checkField(identifier);
    if (!check) return std::nullopt;
    append(identifier, *check);
    return identifier;
}

std::string VOZURMain::uniqueGlobalDeviceIdentifier() {
    std::string uuid = ns::UUID().UUIDString();
    // The fallback from VOZURBaseUtils is used only when the UUID string comes back empty.
    return uuid.empty() ? VOZURBaseUtils::uniqueID() : uuid;
}

bool VOZURMain::isAuthentic(const ns::Data& identifier) {
    // A wrong length fails at once; otherwise the 4 bytes after the first 14 must equal the check
    // field recomputed from those 14.
    if (identifier.size() != kIdentifierLength) return false;
    const ns::Data signedPart(identifier.begin(), identifier.begin() + kSignedLength);
    const auto check = checkField(signedPart);
    return check && ns::Data(identifier.begin() + kSignedLength, identifier.end()) == *check;
}

// The three getters each read one store without the lock or cache: an envelope that does not open
// gives the 10-character all-e text, and no envelope gives nothing.
std::optional<std::string> VOZURMain::getVOZURFromOldNSUserDefaults() {
    testInit();
    return readOne(fromDefaults());
}

std::optional<std::string> VOZURMain::getVOZURFromOldUIPasteboard() {
    testInit();
    return readOne(fromPasteboard());
}

std::optional<std::string> VOZURMain::getVOZURFromOldKeyChain() {
    testInit();
    return readOne(fromConfiguration());
}

std::string VOZURMain::NSData2Str(const ns::Data& packed) const {
    auto identifier = mVozurHelper ? mVozurHelper->dePack(packed) : std::nullopt;
    // Opens like readOne, but a failed or missing helper gives the 24-character all-d text.
    return identifier ? text(*identifier) : std::string(kUnopened);
}

std::optional<ns::Data> VOZURMain::fromDefaults() const {
    return ns::UserDefaults::standardUserDefaults().dataForKey(kOldDefaultsKey);
}

std::optional<ns::Data> VOZURMain::fromConfiguration() {
    if (!mDevicePersistentConfig) return std::nullopt;
    ns::Value stored = mDevicePersistentConfig->objectForKey(kConfigurationKey);
    // Only a data value counts; anything else stored under the key reads as absent.
    if (!stored.isData()) return std::nullopt;
    return stored.data();
}

std::optional<ns::Data> VOZURMain::fromPasteboard() const {
    if (!mUIPasteBoard) return std::nullopt;
    return mUIPasteBoard->dataForPasteboardType(kOldPasteboardType);
}

std::optional<std::string> VOZURMain::readOne(const std::optional<ns::Data>& packed) {
    if (!packed) return std::nullopt;
    // The helper is dereferenced without a check; the public getters call testInit first so that
    // it exists.
    auto identifier = mVozurHelper->dePack(*packed);
    return identifier ? text(*identifier) : std::string(kUnreadable);
}
