/*
 * Hands out the device identifier string and the server-issued aid built on it. vozur initialises
 * a VOZURMain and reads the shared identifier. Under a process-wide lock, only the first call
 * validates that value; a missing, wrong-length or non-Base64 one causes one reset and reread.
 * Exceptions become fixed texts, so callers always get a string. The aid calls pass the identifier
 * to AidManager, either synchronously or with a delegate.
 */
#include "paysupport/deviceid/RAVarida.h"

#include "paysupport/deviceid/AidManager.h"
#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/deviceid/VOZURMain.h"
#include "paysupport/deviceid/VOZURSharedUDID.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/crypto/Base64.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Log.h"
#include "platform/security/SecItem.h"
#include "platform/text/Format.h"

namespace {

constexpr const char* kNoValue = "ffffffffffffffffffffffff";
constexpr const char* kFailed = "eeeeeeeeeeeeeeeeeeeeeeee";
constexpr std::size_t kLength = 24;
// From this Foundation version on the platform's own Base64 decoder checks the value.
constexpr double kPlatformDecoderVersion = 1047.2;

// Picks the decoder by the running Foundation version: the platform one from 1047.2 on,
// VOZURBase64 before that. Either way only success is reported and the bytes are discarded.
bool decodes(const std::string& value) {
    if (dev::DeviceProfile::current().foundationVersionNumber >= kPlatformDecoderVersion)
        return cc::base64Decode(value).has_value();
    return VOZURBase64::decodeString(value).has_value();
}

// The first call of the process checks its value; concurrent first calls wait for that check.
struct FirstCheck {
    ns::Lock mutex;
    bool done KX_GUARDED_BY(mutex) = false;
};
FirstCheck& firstCheck() {
    // Never destroyed: background work may still reach it while the process exits.
    static kx::NoDestructor<FirstCheck> check;
    return *check;
}

}  // namespace

std::string RAVarida::vozur() {
    try {
        VOZURMain().testInit();
        std::optional<std::string> result = VOZURSharedUDID::value();
        // The lock is taken after value(), so only the check and reset are serialised; later calls
        // skip the block and return what value() gave.
        ns::Locker lock(firstCheck().mutex);
        if (!firstCheck().done) {
            // done is set before the check, so a reset that throws still counts as the one attempt
            // and is not retried.
            firstCheck().done = true;
            // 24 Base64 characters decode to 18 bytes, the identifier's length, so both the size
            // and the decode must pass.
            if (!(result && result->size() == kLength && decodes(*result))) {
                VOZURSharedUDID::reset();
                result = VOZURSharedUDID::value();
            }
        }
        return result.value_or(kNoValue);
    } catch (const std::exception&) {
        return kFailed;
    }
}

std::optional<std::string> RAVarida::bundleSeedID() {
    const ns::Dictionary item{{sec::kSecClass, sec::kSecClassGenericPassword},
                              {sec::kSecAttrAccount, "bundleSeedID"},
                              {sec::kSecAttrService, ""},
                              {sec::kSecReturnAttributes, true}};
    ns::Value attributes;
    sec::OSStatus status = sec::SecItemCopyMatching(item, &attributes);
    // A missing item is created with the same attributes so that its attributes, including the
    // access group, are still returned.
    if (status == sec::errSecItemNotFound) status = sec::SecItemAdd(item, &attributes);
    if (status != sec::errSecSuccess) return std::nullopt;
    const std::string group = attributes[sec::kSecAttrAccessGroup].string();
    // The part before the first dot is kept, e.g. "AB12.com.x" gives "AB12"; a group without a dot
    // is returned whole, since find gives npos.
    return group.substr(0, group.find('.'));
}

std::string RAVarida::aid(const std::string& appName, const std::string& token) {
    try {
        // vozur() runs first, and its fixed all-f or all-e texts are passed on like a real
        // identifier.
        return AidManager::instance().value(appName, token, vozur());
    } catch (const std::exception&) {
        return "";
    }
}

void RAVarida::aidAsync(const std::string& appName, const std::string& token,
                        const std::shared_ptr<AidProtocolDelegate>& aidDelegate) {
    try {
        AidManager::instance().requestAid(appName, token, vozur(), aidDelegate);
    } catch (const std::exception& failure) {
        // Failures are only logged; nothing here calls the delegate.
        ns::Log(ns::format("%@", failure.what()));
    }
}
