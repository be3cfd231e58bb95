// Sealed records: golden vectors made outside our code, the legacy shared item and store file, the
// randomized ID order, and what clearing leaves.
//
// The golden vectors come from OpenSSL with the key = the first 16 bytes of the record key string
// ("Tg5!wQ8(rK2)mZ7*" = 5467352177513828724b32296d5a372a) and a zero IV:
//   printf '%s' 'hello' | openssl enc -aes-128-cbc -K 5467352177513828724b32296d5a372a
//       -iv 00000000000000000000000000000000 | base64 -w0      (one command line)
// and for the legacy texts the same, piped through `tr '+/' '-_' | tr -d '='`.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/security/ASSAes.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSSecuritySettings.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/RazUzoRKeychain.h"
#include "paysupport/security/RazUzoRLocalStorage.h"
#include "platform/crypto/Cryptor.h"
#include "platform/foundation/Log.h"
#include "platform/storage/Sandbox.h"
#include "tests/paysupport/SettingsBundle.h"

namespace {

// Five bytes of "hello" pad to one 16-byte block, which base64 writes as 24 characters ending in
// "==".
constexpr const char* kHelloSealed = "Rot1LWQbF4t1gb3AoJkmcA==";
// {"apdid":{"value":"prev-apdid-1"}}, web-safe without padding.
constexpr const char* kLegacyStoredItem = "ohoXrzwXWMM-Xd4KvV801UVtlvdiUmXiKRrl0m0-_1UmmvutMMOZQREYDZr6N8Z4";
// {"apdidc":"file-apdidc-7"}, web-safe without padding.
constexpr const char* kLegacyStoreFile = "zKq4ESB5CVNcLz1dmj3dz7FVZxM8O_bLGA1kxvHgcEA";

// Writes to the first Documents path returned by the search. ofstream truncates the file, so each
// call replaces the whole file, and empty text leaves an empty file.
void writeStoreFile(const std::string& text) {
    const std::string documents =
        ns::SearchPathForDirectoriesInDomains(ns::DocumentDirectory, ns::UserDomainMask, true).front();
    std::ofstream(documents + "/SecureSdkPrivateStore.store") << text;
}

// ASSERT inside a void helper only returns from the helper, so a failed write is reported but the
// calling test keeps running.
void putSharedItem(const std::string& text) {
    ASSERT_TRUE(RazUzoRKeychain::setPassword(text, "sec_sdk_shared", "password"));
}

// Sealing the same text gives the same output each time, which is what lets the result be compared
// to a fixed vector.
TEST(ASSRecordEnvelope, SealsToTheGoldenVectorAndOpensIt) {
    EXPECT_EQ(ASSCommonUtils::encryptWithAESandBASE64(std::string("hello")), kHelloSealed);
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(std::string(kHelloSealed)), "hello");
    // This is kLegacyStoredItem written in the standard alphabet. Its 64 characters are a multiple
    // of four, so it needs no '=' and opens through the ordinary path.
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(
                  std::string("ohoXrzwXWMM+Xd4KvV801UVtlvdiUmXiKRrl0m0+/1UmmvutMMOZQREYDZr6N8Z4")),
              "{\"apdid\":{\"value\":\"prev-apdid-1\"}}");
}

// Every result must be whole 16-byte blocks. For example, one byte seals to 16 bytes, and the
// 16-byte "exactly sixteen!" seals to 32 because a full padding block is added. Empty text gives
// nullopt instead of a padding-only block.
TEST(ASSRecordEnvelope, RoundTripsAnyTextInWholeBlocks) {
    for (const std::string text : {"a", "exactly sixteen!", "中文 and more text than one block"}) {
        auto sealed = ASSCommonUtils::encryptWithAESandBASE64(text);
        ASSERT_TRUE(sealed);
        auto bytes = ASSSecurityBase64::decodeString(*sealed);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(bytes->size() % 16, 0u);
        EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(sealed), text);
    }
    EXPECT_EQ(ASSCommonUtils::encryptWithAESandBASE64(std::string("")), std::nullopt);
}

// Each case must read as absent rather than fail: nil, empty text, missing '=', a changed last
// character, the web-safe alphabet, and a block whose padding is wrong after decryption.
TEST(ASSRecordEnvelope, UnopenableTextsReadAsAbsent) {
    const std::optional<std::string> cases[] = {
        std::nullopt,
        "",
        "Rot1LWQbF4t1gb3AoJkmcA",                        // padding missing
        "Rot1LWQbF4t1gb3AoJkmcB==",                      // wrong left-over bits or block
        "zKq4ESB5CVNcLz1dmj3dz7FVZxM8O_bLGA1kxvHgcEA=",  // web-safe alphabet in an own record
        "AAAAAAAAAAAAAAAAAAAAAA==",                      // bad padding after decryption
    };
    for (const auto& text : cases)
        EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(text), std::nullopt)
            << text.value_or("(nil)");
}

// Nothing is stored at first. The sealed JSON lists apdid, statichash, token and time in that
// order, and the unset hash is written as "". It therefore reads back as "", not nullopt.
TEST(ASSStorageAccesser, TheTokenRecordIsSealedAndReadBack) {
    EXPECT_EQ(ASSStorageAccesser::loadStorageModelFromKeychain(), std::nullopt);
    ASSStorageModel model;
    model.apdid = "apdid-1";
    model.localToken = "token-1";
    model.timeStamp = "1700000000";
    ASSStorageAccesser::saveStorageModel(model);

    auto stored = RazUzoRLocalStorage::loadStringFromKeychain(std::string("com.zorare.securesdk.storage"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(stored),
              "{\"apdid\":\"apdid-1\",\"statichash\":\"\",\"token\":\"token-1\",\"time\":\"1700000000\"}");
    auto loaded = ASSStorageAccesser::loadStorageModelFromKeychain();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->apdid, "apdid-1");
    EXPECT_EQ(loaded->staticInfoHash, "");
    EXPECT_EQ(loaded->localToken, "token-1");
    EXPECT_EQ(loaded->timeStamp, "1700000000");
}

// A login time is sealed under the shipped key before any case changes the settings. Each case
// must make sealing, opening, the model save and the login-time load all fail. Across those four
// calls the fault must be logged exactly once, and no log line may contain the start of the key.
TEST(ASSStorageAccesser, WithoutAUsableRecordKeyNothingIsSealedOrOpenedAndTheFaultIsReportedOnce) {
    ASSStorageAccesser::saveCurrentLoginTime(std::string("12.5"));
    const paysupporttest::KeyCase cases[] = {
        {"no key", [](ns::Dictionary& d) { d.remove("ASSRecordKeyString"); },
         "the key setting ASSRecordKeyString is missing"},
        {"short key", [](ns::Dictionary& d) { d.set("ASSRecordKeyString", std::string("Tg5!wQ8(rK2)mZ7*")); },
         "the key setting ASSRecordKeyString is malformed"},
        {"key with a line break",
         [](ns::Dictionary& d) { d.set("ASSRecordKeyString", std::string(63, 'k') + "\n"); },
         "the key setting ASSRecordKeyString is malformed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The bundle and the log capture are local to one iteration, so the count of 1 covers only
        // that case's calls.
        paysupporttest::SettingsBundle bundle(c.change);
        ns::LogCapture log(true);
        EXPECT_EQ(ASSCommonUtils::encryptWithAESandBASE64(std::string("hello")), std::nullopt);
        EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(std::string(kHelloSealed)), std::nullopt);
        ASSStorageModel model;
        model.apdid = "apdid-1";
        ASSStorageAccesser::saveStorageModel(model);
        EXPECT_FALSE(
            RazUzoRLocalStorage::loadStringFromKeychain(std::string("com.zorare.securesdk.storage")));
        EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), std::nullopt);
        const auto lines = log.lines();
        EXPECT_EQ(paysupporttest::linesContaining(log, c.reported), 1) << testing::PrintToString(lines);
        for (const auto& line : lines) EXPECT_EQ(line.find("Tg5!"), std::string::npos) << "no key in the log";
    }
    // The record sealed under the shipped key is still there and opens with it.
    EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), "12.5");
}

// The record key is 64 printable characters: a space is one of them; a control character or DEL
// just outside the range is not.
TEST(ASSSecuritySettings, TheRecordKeyIsPrintableAscii) {
    // Each key is 32 + 1 + 31 = 64 characters, and only the middle character varies. Space (0x20)
    // and '~' (0x7e) are the two ends of the printable range; 0x1f and 0x7f sit just outside it.
    const struct {
        char middle;
        bool usable;
    } cases[] = {{' ', true}, {'~', true}, {'\x1f', false}, {'\x7f', false}};
    for (const auto& c : cases) {
        const std::string key = std::string(32, 'k') + c.middle + std::string(31, 'k');
        paysupporttest::SettingsBundle bundle([&](ns::Dictionary& d) { d.set("ASSRecordKeyString", key); });
        ns::LogCapture log(true);
        EXPECT_EQ(ASSSecuritySettings::recordKeyString(),
                  c.usable ? std::optional<std::string>(key) : std::nullopt)
            << int(c.middle);
        if (!c.usable) EXPECT_EQ(paysupporttest::linesContaining(log, "ASSRecordKeyString is malformed"), 1);
    }
}

// A record that opens but is not JSON still yields a model, with every member absent. A record
// that does not open at all yields no model.
TEST(ASSStorageAccesser, ARecordThatIsNotJsonLoadsAsAnEmptyModel) {
    RazUzoRLocalStorage::saveStringToKeychain(
        std::string("com.zorare.securesdk.storage"),
        ASSCommonUtils::encryptWithAESandBASE64(std::string("not json")));
    auto loaded = ASSStorageAccesser::loadStorageModelFromKeychain();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->apdid, std::nullopt);
    EXPECT_EQ(loaded->localToken, std::nullopt);
}

// After decryption, members are kept only when they are strings. The number 5, null and an array
// all load as absent, while "t" is kept.
TEST(ASSStorageAccesser, ARecordThatDoesNotOpenIsNoneAndMembersThatAreNoTextAreAbsent) {
    const std::string account = "com.zorare.securesdk.storage";
    RazUzoRLocalStorage::saveStringToKeychain(account, std::string("garbage"));
    EXPECT_EQ(ASSStorageAccesser::loadStorageModelFromKeychain(), std::nullopt);

    RazUzoRLocalStorage::saveStringToKeychain(
        account, ASSCommonUtils::encryptWithAESandBASE64(
                     std::string(R"({"apdid":5,"token":"t","statichash":null,"time":["1"]})")));
    auto loaded = ASSStorageAccesser::loadStorageModelFromKeychain();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->apdid, std::nullopt);
    EXPECT_EQ(loaded->localToken, "t");
    EXPECT_EQ(loaded->staticInfoHash, std::nullopt);
    EXPECT_EQ(loaded->timeStamp, std::nullopt);
}

// Saving empty text stores nothing, so the earlier "12.5" is still read back.
TEST(ASSStorageAccesser, AnEmptySaveLeavesThePreviousRecord) {
    ASSStorageAccesser::saveCurrentLoginTime(std::string("12.5"));
    ASSStorageAccesser::saveCurrentLoginTime(std::string(""));
    EXPECT_EQ(ASSStorageAccesser::loadLastLoginTime(), "12.5");
}

// A record whose one block holds padding alone opens to nothing, which reads as absent.
TEST(ASSRecordEnvelope, ARecordThatOpensToNothingIsAbsent) {
    // value() throws if the key is unusable, so this test depends on the shipped key. Encrypting
    // empty data gives one 16-byte block of padding alone. ASSAesDecrypt opens it to empty data,
    // so the absent result comes from the empty text, not from a decryption failure.
    const std::string key = ASSSecuritySettings::recordKeyString().value();
    const ns::Data keyBytes(key.begin(), key.begin() + cc::kCCKeySizeAES128);
    const auto paddingOnly = cc::crypt(cc::kCCEncrypt, cc::kCCAlgorithmAES128, cc::kCCOptionPKCS7Padding,
                                       keyBytes, {}, ns::Data{});
    ASSERT_TRUE(paddingOnly);
    ASSERT_EQ(paddingOnly->size(), 16u);
    ASSERT_EQ(ASSAesDecrypt(paddingOnly, key), ns::Data{});
    const auto sealed = ASSSecurityBase64::stringByEncodingData(*paddingOnly);
    ASSERT_TRUE(sealed);
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(sealed), std::nullopt);
}

// A legacy store file that opens to bytes that are no text gives no randomized ID.
TEST(ASSStorageAccesser, AStoreFileThatOpensToNoTextIsAbsent) {
    // Seals the way kLegacyStoreFile is stored: web-safe, with the trailing '=' dropped by passing
    // false.
    const std::string key = ASSSecuritySettings::recordKeyString().value();
    const auto seal = [&](const std::string& json) {
        return ASSSecurityBase64::stringByWebSafeEncodingData(*ASSAesEncrypt(ns::dataFromString(json), key),
                                                              false)
            .value();
    };
    // 0xFF is never valid UTF-8, and 0xC3 followed by 0x28 lacks a continuation byte. Either one
    // makes the whole file give no ID, even though the JSON around them is well formed.
    writeStoreFile(seal("{\"apdidc\":\"file-apdidc-8\"}"));
    EXPECT_EQ(ASSStorageAccesser::getApdidcFromFile(), "file-apdidc-8");
    writeStoreFile(seal("{\"apdidc\":\"file-apdidc-\xFF\"}"));
    EXPECT_EQ(ASSStorageAccesser::getApdidcFromFile(), std::nullopt);
    writeStoreFile(seal("{\"apdidc\":\"file-\xC3\x28\"}"));
    EXPECT_EQ(ASSStorageAccesser::getApdidcFromFile(), std::nullopt);
    // ... also when the bytes that are no text come after a NUL that would end the JSON.
    writeStoreFile(seal(std::string("{\"apdidc\":\"file-apdidc-9\"}") + '\0' + '\xFF'));
    EXPECT_EQ(ASSStorageAccesser::getApdidcFromFile(), std::nullopt);
}

// With no item stored the result is nullopt. The legacy item yields the nested value, and text
// that is not base64 overwrites it and gives nullopt again.
TEST(ASSStorageAccesser, ReadsTheEarlierApdidFromTheSharedItem) {
    EXPECT_EQ(ASSStorageAccesser::loadPreviousApdid(), std::nullopt);
    putSharedItem(kLegacyStoredItem);
    EXPECT_EQ(ASSStorageAccesser::loadPreviousApdid(), "prev-apdid-1");
    putSharedItem("not base64 at all!");
    EXPECT_EQ(ASSStorageAccesser::loadPreviousApdid(), std::nullopt);
}

// The file's ID is returned by getRandomizedID and is also stored as apdidc. After the file is
// emptied, the same ID still comes back, now from the stored copy.
TEST(ASSStorageAccesser, TheStoreFileGivesTheRandomizedIdOnceAndTheKeychainKeepsIt) {
    const auto cwd = std::filesystem::current_path();
    writeStoreFile(kLegacyStoreFile);
    EXPECT_EQ(ASSStorageAccesser::getApdidcFromFile(), "file-apdidc-7");
    EXPECT_EQ(std::filesystem::current_path(), cwd);  // reading never moves the working directory
    EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), "file-apdidc-7");
    EXPECT_EQ(ASSStorageAccesser::loadApdidc(), "file-apdidc-7");
    writeStoreFile("");
    EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), "file-apdidc-7");
}

// The ID is an uppercase-hex UUID of 36 characters. A second call returns the same value, and it
// is never saved as apdidc.
TEST(ASSStorageAccesser, WithoutEarlierIdsTheRandomizedIdIsOneKeptUuid) {
    const std::string first = ASSStorageAccesser::getRandomizedID();
    EXPECT_TRUE(
        std::regex_match(first, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}")));
    EXPECT_EQ(ASSStorageAccesser::getRandomizedID(), first);
    EXPECT_EQ(ASSStorageAccesser::loadApdidc(), std::nullopt);  // the new UUID is not kept as apdidc
}

// An unopenable ranstr record is replaced by a new 36-character ID. The second call returns that
// same ID, which shows the replacement was stored.
TEST(ASSStorageAccesser, AnUnopenableRanstrRecordIsReplaced) {
    RazUzoRLocalStorage::saveStringToKeychain(std::string("com.zorare.securesdk.ranstr"),
                                              std::string("garbage"));
    const std::string id = ASSStorageAccesser::getNewRadomizedID();
    EXPECT_EQ(id.size(), 36u);
    EXPECT_EQ(ASSStorageAccesser::getNewRadomizedID(), id);
}

// The jailbreak fingerprint is stored as plain text, not sealed. clearStorage removes it along
// with the GID, apdidc and the shared item, but trust data remains.
TEST(ASSStorageAccesser, TheJailbreakFingerprintIsPlainAndClearingKeepsTrust) {
    ASSStorageAccesser::saveJBErrorHistory(std::string("fingerprint"));
    EXPECT_EQ(RazUzoRLocalStorage::loadStringFromKeychain(std::string("com.zorare.asssecuresdk.jber")),
              "fingerprint");
    ASSStorageAccesser::saveTrustData(std::string("trust"));
    ASSStorageAccesser::saveGID(std::string("gid"));
    ASSStorageAccesser::saveApdidc(std::string("apdidc"));
    putSharedItem(kLegacyStoredItem);
    ASSStorageAccesser::clearStorage();
    EXPECT_EQ(ASSStorageAccesser::loadJBErrorHistory(), std::nullopt);
    EXPECT_EQ(ASSStorageAccesser::loadGID(), std::nullopt);
    EXPECT_EQ(ASSStorageAccesser::loadApdidc(), std::nullopt);
    EXPECT_EQ(ASSStorageAccesser::loadPreviousApdid(), std::nullopt);
    EXPECT_EQ(ASSStorageAccesser::loadTrustData(), "trust");
}

}  // namespace
