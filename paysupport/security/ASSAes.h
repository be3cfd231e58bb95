// ASSAesEncrypt / ASSAesDecrypt: AES-128-CBC with PKCS#7 padding and a zero IV, keyed by the first 16
// bytes of a key string (zero-filled when the string is shorter).
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

// Missing data or a missing or empty key string give nothing; empty data is answered unchanged.
std::optional<ns::Data> ASSAesEncrypt(const std::optional<ns::Data>& data,
                                      const std::optional<std::string>& key);
std::optional<ns::Data> ASSAesDecrypt(const std::optional<ns::Data>& data,
                                      const std::optional<std::string>& key);
