/*
 * Stores settings dictionaries in the keychain as JSON that is AES-encrypted and then
 * Base64-encoded, and reverses that chain on load; load stops at the first failing step.
 */
#include "paysupport/security/ASSSealedRecord.h"

#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"
#include "paysupport/security/RazUzoRLocalStorage.h"

namespace ASSSealedRecord {

ns::Value load(const std::string& account) {
    ns::Error error;
    // The error is not consulted; any failure just shows as no text.
    auto text = RazUzoRLocalStorage::loadStringFromKeychain(account, &error);
    if (!text) return {};
    auto plain = ASSCommonUtils::decryptStringWithBASE64andAES(text);
    if (!plain) return {};
    ns::Value object = ASSJsonWrapper::convertoDictionaryWithJsonString(plain);
    return object.isDictionary() ? object : ns::Value();
}

void save(const std::string& account, const ns::Value& object) {
    auto json = ASSJsonWrapper::convertToJsonStringWithDictionary(object);
    if (!json) return;
    RazUzoRLocalStorage::saveStringToKeychain(account, ASSCommonUtils::encryptWithAESandBASE64(json));
}

}  // namespace ASSSealedRecord
