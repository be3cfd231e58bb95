// VOZURAES: the identifier envelope's cipher, AES-128 in ECB mode with PKCS#7 padding. The key is the
// first 16 bytes of the key string's UTF-8 form (zero-filled when shorter), whatever the names say.
#pragma once

#include <optional>
#include <string_view>

#include "platform/foundation/Value.h"

class VOZURAES {
public:
    static std::optional<ns::Data> AES256EncryptWithKey(const ns::Data& data, std::string_view key);
    static std::optional<ns::Data> AES256DecryptWithKey(const ns::Data& data, std::string_view key);
    VOZURAES() = delete;
};
