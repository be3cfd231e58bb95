/*
 * Keeps the SDK's records in the keychain, one account name per record. Most records pass through
 * saveSealed and loadSealed, which encrypt to Base64 text and decrypt back through ASSCommonUtils.
 * The jailbreak error history is stored as plain text. Older records are only read, never written:
 * openLegacy opens the shared keychain item or the Documents store file into a JSON dictionary,
 * and loadPreviousApdid and getApdidcFromFile each take one member from it. getRandomizedID tries
 * its sources in order and copies a non-empty file value into the apdidc record, so later calls
 * stop at the first step.
 */
#include "paysupport/security/ASSStorageAccesser.h"

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/security/ASSAes.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"
#include "paysupport/security/ASSSecuritySettings.h"
#include "paysupport/security/RazUzoRFileOp.h"
#include "paysupport/security/RazUzoRLocalStorage.h"
#include "platform/foundation/UUID.h"
#include "platform/text/Utf16.h"

namespace {

// Keychain account names. Renaming one makes anything stored under the old name unreachable by
// this code.
constexpr const char* kStorage = "com.zorare.securesdk.storage";
constexpr const char* kLoginTime = "com.zorare.asssecuritySDK.lastlogintime";
constexpr const char* kRanstr = "com.zorare.securesdk.ranstr";
constexpr const char* kApdidc = "com.zorare.asssecuresdk.apdidc";
constexpr const char* kTrust = "com.zorare.asssecuresdk.trust";
constexpr const char* kGid = "com.zorare.asssecuresdk.gid";
constexpr const char* kJber = "com.zorare.asssecuresdk.jber";
// Only the shared item is addressed by both service and account; every other record passes just an
// account.
constexpr const char* kSharedService = "sec_sdk_shared";
constexpr const char* kSharedAccount = "password";
constexpr const char* kStoreFile = "SecureSdkPrivateStore.store";

// When encryption yields no text, nothing is written, and any earlier record under that account
// stays as it was.
void saveSealed(const char* account, const std::optional<std::string>& text) {
    auto sealed = ASSCommonUtils::encryptWithAESandBASE64(text);
    if (!sealed) return;
    RazUzoRLocalStorage::saveStringToKeychain(account, sealed);
}

std::optional<std::string> loadSealed(const char* account) {
    return ASSCommonUtils::decryptStringWithBASE64andAES(
        RazUzoRLocalStorage::loadStringFromKeychain(account));
}

// A legacy text: web-safe Base64 (padding optional) of AES under the same key, holding a JSON object.
ns::Value openLegacy(const std::optional<std::string>& text) {
    // Every failing step returns the same empty Value: absent text, bad Base64, failed decryption,
    // invalid UTF-8 or a non-object JSON. Callers therefore cannot tell which step failed.
    if (!text) return {};
    auto bytes = ASSSecurityBase64::webSafeDecodeString(*text);
    if (!bytes) return {};
    auto plain = ASSAesDecrypt(*bytes, ASSSecuritySettings::recordKeyString());
    if (!plain) return {};
    std::string json = ns::stringFromData(*plain);
    // Checked before parsing, so undecodable bytes never reach the JSON reader.
    if (!ns::str::isValidUtf8(json)) return {};
    ns::Value object = ASSJsonWrapper::convertoDictionaryWithJsonString(json);
    return object.isDictionary() ? object : ns::Value();
}

// Only string members count; a number or nested object gives nullopt rather than a description.
std::optional<std::string> text(const ns::Value& value) {
    if (!value.isString()) return std::nullopt;
    return value.string();
}

}  // namespace

void ASSStorageAccesser::saveStorageModel(const ASSStorageModel& model) {
    saveSealed(kStorage, model.jsonDescription());
}

std::optional<ASSStorageModel> ASSStorageAccesser::loadStorageModelFromKeychain() {
    ns::Error ignored;
    // The keychain error is collected and dropped; only whether text came back matters here.
    auto stored = RazUzoRLocalStorage::loadStringFromKeychain(kStorage, &ignored);
    if (!stored) return std::nullopt;
    auto plain = ASSCommonUtils::decryptStringWithBASE64andAES(stored);
    if (!plain) return std::nullopt;
    ns::Value object = ASSJsonWrapper::convertoDictionaryWithJsonString(plain);
    ASSStorageModel model;
    // A plaintext that is not a JSON object still yields a model, with all four fields unset.
    if (object.isDictionary()) {
        model.apdid = text(object["apdid"]);
        model.staticInfoHash = text(object["statichash"]);
        model.localToken = text(object["token"]);
        model.timeStamp = text(object["time"]);
    }
    return model;
}

std::optional<std::string> ASSStorageAccesser::loadPreviousApdid() {
    ns::Value object =
        openLegacy(RazUzoRLocalStorage::loadStringFromKeychain(kSharedAccount, kSharedService));
    // The apdid sits one level down in the legacy object, as apdid.value.
    return text(object["apdid"]["value"]);
}

std::string ASSStorageAccesser::getRandomizedID() {
    if (auto stored = loadApdidc()) return *stored;
    if (auto fromFile = getApdidcFromFile()) {
        // An empty string from the file is returned but not stored, so the next call reads the
        // file again.
        if (!fromFile->empty()) saveApdidc(fromFile);
        return *fromFile;
    }
    return getNewRadomizedID();
}

std::string ASSStorageAccesser::getNewRadomizedID() {
    if (auto stored = loadSealed(kRanstr)) return *stored;
    std::string fresh = ns::UUID().UUIDString();
    // If sealing fails, the fresh UUID is returned without being kept, and the next call makes a
    // different one.
    saveSealed(kRanstr, fresh);
    return fresh;
}

void ASSStorageAccesser::saveCurrentLoginTime(const OptString& time) {
    saveSealed(kLoginTime, time);
}
std::optional<std::string> ASSStorageAccesser::loadLastLoginTime() {
    return loadSealed(kLoginTime);
}
void ASSStorageAccesser::saveApdidc(const OptString& apdidc) {
    saveSealed(kApdidc, apdidc);
}
std::optional<std::string> ASSStorageAccesser::loadApdidc() {
    return loadSealed(kApdidc);
}

void ASSStorageAccesser::saveTrustData(const OptString& data) {
    // Unlike the other setters, nullopt is dropped here instead of being handed to saveSealed.
    if (data) saveSealed(kTrust, data);
}

std::optional<std::string> ASSStorageAccesser::loadTrustData() {
    return loadSealed(kTrust);
}
void ASSStorageAccesser::saveGID(const OptString& gid) {
    saveSealed(kGid, gid);
}
std::optional<std::string> ASSStorageAccesser::loadGID() {
    return loadSealed(kGid);
}

void ASSStorageAccesser::saveJBErrorHistory(const OptString& history) {
    // Written and read without the AES/Base64 sealing, unlike the other records.
    RazUzoRLocalStorage::saveStringToKeychain(kJber, history);
}

std::optional<std::string> ASSStorageAccesser::loadJBErrorHistory() {
    return RazUzoRLocalStorage::loadStringFromKeychain(kJber);
}

std::optional<std::string> ASSStorageAccesser::getFromFile() {
    const std::string documents = RazUzoRFileOp::getDocumentsPath();
    // An empty Documents path gives nullopt instead of a path relative to the working directory.
    if (documents.empty()) return std::nullopt;
    auto content =
        RazUzoRFileOp::readFileAtPath(RazUzoRFileOp::getFullPathWithFolderPath(documents, "", kStoreFile));
    if (!content) return std::nullopt;
    return ns::stringFromData(*content);
}

std::optional<std::string> ASSStorageAccesser::getApdidcFromFile() {
    return text(openLegacy(getFromFile())["apdidc"]);
}

void ASSStorageAccesser::clearStorage() {
    // Three of these accounts have no constant in this file and are deleted only by name.
    for (const char* account :
         {kStorage, kLoginTime, kRanstr, "com.zorare.asssecuresdk.config", "com.zorare.asssecuresdk.list",
          "com.zorare.asssecuresdk.dfp", kGid, kJber, kApdidc})
        RazUzoRLocalStorage::deleteItemFromKeychain(account);
    RazUzoRLocalStorage::deleteItemFromKeychain(kSharedAccount, kSharedService);
}
