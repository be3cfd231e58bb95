/*
 * Builds and opens the encrypted envelope around the device identifier. The constructor derives
 * the key string once from the settings. pack puts a 4-byte hash of VOZURBaseUtils::platform() in
 * front of the identifier and encrypts the result. dePack decrypts, requires a 22-byte plaintext,
 * and compares that prefix with the current hash. Without key material, both return nothing.
 */
#include "paysupport/deviceid/VOZURHelper.h"

#include <algorithm>

#include "paysupport/deviceid/VOZURAES.h"
#include "paysupport/deviceid/VOZURSettings.h"
#include "paysupport/deviceid/VOZURUtils.h"

namespace {

constexpr std::size_t kPlainLength = 22;
constexpr std::size_t kPrefixLength = 4;

std::uint32_t platformHash() {
    auto platform = VOZURBaseUtils::platform();
    // An unknown platform gives a prefix of 0, which dePack accepts for every platform.
    return platform ? static_cast<std::uint32_t>(VOZURStringUtils::hashCode(*platform)) : 0;
}

}  // namespace

VOZURHelper::VOZURHelper() {
    if (auto material = VOZURSettings::envelopeKeyMaterial())
        mAESKey = VOZURTypeConvert::NSData2Base64(ns::dataFromString(*material));
}

std::optional<ns::Data> VOZURHelper::pack(const ns::Data& identifier) const {
    if (!mAESKey) return std::nullopt;
    ns::Data plain = VOZURIntUtils::bytes(platformHash());
    plain.insert(plain.end(), identifier.begin(), identifier.end());
    return VOZURAES::AES256EncryptWithKey(plain, *mAESKey);
}

std::optional<ns::Data> VOZURHelper::dePack(const ns::Data& packed) const {
    if (!mAESKey) return std::nullopt;
    auto plain = VOZURAES::AES256DecryptWithKey(packed, *mAESKey);
    // 22 bytes are the 4-byte prefix plus the 18-byte identifier; under PKCS#7 these encrypt to 32
    // bytes.
    if (!plain || plain->size() != kPlainLength) return std::nullopt;
    // The prefix is compared only while the platform is known, and an all-zero prefix always
    // passes.
    if (VOZURBaseUtils::platform()) {
        const ns::Data prefix(plain->begin(), plain->begin() + kPrefixLength);
        const bool zero = std::all_of(prefix.begin(), prefix.end(), [](std::uint8_t b) { return b == 0; });
        if (!zero && prefix != VOZURIntUtils::bytes(platformHash())) return std::nullopt;
    }
    return ns::Data(plain->begin() + kPrefixLength, plain->end());
}
