// DTMD5Util: the MD5 of bytes or text as 32 lower-case hexadecimal digits.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class DTMD5Util {
public:
    // Nothing for no bytes.
    static std::optional<std::string> MD5StringFromData(const ns::Data& data);
    // The text's UTF-8 bytes up to the first NUL; nothing for an empty text.
    static std::optional<std::string> MD5StringFromString(std::string_view string);

    DTMD5Util() = delete;
};
