// The aggregator's DES codec over data: single DES, ECB mode, PKCS#7 padding, keyed by a key string.
// The servers and the shipped channel configuration depend on exactly this cipher.
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

namespace NSData_Extend {

// The 8-byte key of a key string: its first 8 UTF-8 bytes, zero-filled when shorter.
ns::Data desKey(std::string_view key);

// The enciphered data (one padding block more than whole blocks), or nullopt on a cipher error.
std::optional<ns::Data> des128Encryptt(const ns::Data& data, std::string_view key);
// The deciphered data, or nullopt on a cipher error (wrong padding, input not whole blocks).
std::optional<ns::Data> des128Decryptt(const ns::Data& data, std::string_view key);

}  // namespace NSData_Extend
