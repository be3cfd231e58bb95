// The values that the crash writer stores and the crash test checks: each one names its key and
// generation and has a length and contents that follow from them, so a cut-short or mixed value shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace crash_values {

inline constexpr int kKeys = 12;

inline std::string keyFor(int index) {
    return "key-" + std::to_string(index);
}

// Small values stay inline, large ones go to a file: a key moves between both over its generations.
inline std::size_t lengthFor(std::uint64_t generation) {
    return (generation / kKeys) % 3 == 0 ? 40 + generation % 500 : 30000 + (generation * 7919) % 90000;
}

inline std::string filenameFor(int index, std::uint64_t generation) {
    return lengthFor(generation) > 20480 ? "file-" + std::to_string(index) : "";
}

// The extended data saved beside a value (an image's scale, say): it must never come back with
// another generation's bytes.
inline ns::Data extendedFor(int index, std::uint64_t generation) {
    return ns::dataFromString(keyFor(index) + " extended " + std::to_string(generation));
}

inline ns::Data valueFor(int index, std::uint64_t generation) {
    std::string header = keyFor(index) + "|" + std::to_string(generation) + "|";
    ns::Data value(header.begin(), header.end());
    // Byte i is (generation * 131 + i * 7) mod 256, which repeats every 256 bytes.
    std::uint8_t period[256];
    for (std::size_t i = 0; i < 256; ++i)
        period[i] = static_cast<std::uint8_t>((generation * 131 + i * 7) & 0xff);
    const std::size_t length = lengthFor(generation);
    value.resize(length);
    for (std::size_t i = header.size(); i < length;) {
        std::size_t run = std::min<std::size_t>(256 - i % 256, length - i);
        std::memcpy(value.data() + i, period + i % 256, run);
        i += run;
    }
    return value;
}

// The generation of a whole value stored under the key; nothing when it is damaged.
inline std::optional<std::uint64_t> generationOf(int index, const ns::Data& value) {
    std::string text(value.begin(), value.begin() + std::min<std::size_t>(value.size(), 64));
    std::string prefix = keyFor(index) + "|";
    if (text.rfind(prefix, 0) != 0) return std::nullopt;
    std::size_t bar = text.find('|', prefix.size());
    if (bar == std::string::npos) return std::nullopt;
    std::uint64_t generation = std::stoull(text.substr(prefix.size(), bar - prefix.size()));
    if (valueFor(index, generation) != value) return std::nullopt;
    return generation;
}

}  // namespace crash_values
