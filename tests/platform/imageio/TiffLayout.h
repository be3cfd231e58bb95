// TIFF files laid out byte by byte in tests, so that each case states its bytes independently of any
// writer: numbers in either byte order, and little-endian pages of single-valued entries.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/foundation/Value.h"

namespace tifflayout {

inline void put16(ns::Data& d, unsigned v, bool big) {
    if (big)
        d.insert(d.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
    else
        d.insert(d.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
}
inline void put32(ns::Data& d, std::uint32_t v, bool big) {
    put16(d, big ? v >> 16 : v & 0xFFFF, big);
    put16(d, big ? v & 0xFFFF : v >> 16, big);
}

// A little-endian file of `count` pages, each a directory of the same single-valued entries (tag,
// type, value), after `head` (which names the first directory, placed right after it).
inline ns::Data pages(ns::Data head, const std::vector<std::array<std::uint32_t, 3>>& entries,
                      std::size_t count) {
    ns::Data d{'I', 'I', 42, 0};
    put32(d, static_cast<std::uint32_t>(8 + head.size()), false);
    d.insert(d.end(), head.begin(), head.end());
    for (std::size_t page = 0; page < count; ++page) {
        put16(d, static_cast<unsigned>(entries.size()), false);
        for (const auto& [tag, type, value] : entries) {
            put16(d, tag, false);
            put16(d, type, false);
            put32(d, 1, false);
            put32(d, value, false);  // little-endian: a SHORT sits in the first two bytes
        }
        put32(d, page + 1 < count ? static_cast<std::uint32_t>(d.size() + 4) : 0, false);
    }
    return d;
}

// An entry of several values: bytes (type 7, UNDEFINED), SHORTs (type 3) or LONGs (type 4).
struct Field {
    std::uint32_t tag, type;
    std::vector<std::uint32_t> values;
};

// A little-endian file of one page after `head` (at offset 8), the directory next; values longer than
// four bytes follow the directory, in the order of their entries.
inline ns::Data page(const ns::Data& head, const std::vector<Field>& fields) {
    ns::Data d{'I', 'I', 42, 0};
    put32(d, static_cast<std::uint32_t>(8 + head.size()), false);
    d.insert(d.end(), head.begin(), head.end());
    auto after = static_cast<std::uint32_t>(d.size() + 2 + 12 * fields.size() + 4);
    ns::Data values;
    put16(d, static_cast<unsigned>(fields.size()), false);
    for (const Field& f : fields) {
        put16(d, f.tag, false);
        put16(d, f.type, false);
        put32(d, static_cast<std::uint32_t>(f.values.size()), false);
        ns::Data bytes;
        for (std::uint32_t v : f.values) {
            if (f.type == 7)
                bytes.push_back(static_cast<std::uint8_t>(v));
            else
                f.type == 3 ? put16(bytes, v, false) : put32(bytes, v, false);
        }
        if (bytes.size() <= 4) {
            bytes.resize(4);
            d.insert(d.end(), bytes.begin(), bytes.end());
        } else {
            put32(d, after + static_cast<std::uint32_t>(values.size()), false);
            values.insert(values.end(), bytes.begin(), bytes.end());
        }
    }
    put32(d, 0, false);
    d.insert(d.end(), values.begin(), values.end());
    return d;
}

}  // namespace tifflayout
