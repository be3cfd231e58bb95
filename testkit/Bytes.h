// Bytes for tables of cases: from hex (test vectors), from text, or one byte repeated.
#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

namespace testkit {

inline ns::Data hex(std::string_view text) {
    ns::Data out;
    auto nibble = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
    for (std::size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(nibble(text[i]) << 4 | nibble(text[i + 1])));
    return out;
}

inline ns::Data bytes(std::string_view text) {
    return ns::dataFromString(text);
}

inline ns::Data repeated(std::uint8_t byte, std::size_t count) {
    return ns::Data(count, byte);
}

}  // namespace testkit
