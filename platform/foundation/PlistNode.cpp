/*
 * Guards libplist parsing and converts between libplist nodes and the platform's scalar values.
 * parse rejects empty or over-32-bit input, then checks binary data with BinaryGuard (trailer,
 * offset table, references, dictionary keys, cycles, depth) or counts XML array and dict nesting,
 * and only after that hands the bytes to plist_from_memory. This keeps libplist's recursive
 * reading and freeing away from cycles and from nesting beyond kMaxDepth. serialize writes a tree
 * back as bytes, dateNode and dateValue convert between seconds since 1970 and libplist's seconds
 * and microseconds since 2001, and the remaining functions read leaf nodes.
 */
#include "platform/foundation/PlistNode.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

#include <unicode/utf8.h>

namespace ns::plistnode {

namespace {

// Big-endian unsigned read of up to 8 bytes: bytes 01 02 give 0x0102 = 258.
std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t size) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v = (v << 8) | p[i];
    return v;
}

// Checks a binary plist's object graph before libplist walks it recursively: offsets in range,
// no container reaching itself, nesting within kMaxDepth. libplist checks the rest.
class BinaryGuard {
public:
    // Holds a reference, so the data must outlive the guard.
    explicit BinaryGuard(const Data& data) : d_(data) {}

    // The trailer must be read first, because it supplies count_, which sizes height_.
    bool check(std::string* why) {
        if (!readTrailer()) return refuse(why, "The binary property list's trailer is damaged.");
        // Each object's entry is kUnknown until visited, kOnPath while on the walk's stack, and
        // its finished height afterwards.
        height_.assign(count_, kUnknown);
        if (!walk(top_)) {
            return refuse(why, tooDeep_ ? "The property list nests too deeply."
                               : cycle_ ? "An array or dictionary in the property list contains itself."
                                        : "The binary property list's objects or keys are damaged.");
        }
        return true;
    }

private:
    // The sentinels sit at the top of the size_t range, and real heights stay at or below
    // kMaxDepth, so the two never collide.
    static constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
    static constexpr std::size_t kOnPath = kUnknown - 1;

    static bool refuse(std::string* why, const char* text) {
        if (why) *why = text;
        return false;
    }

    bool readTrailer() {
        // The smallest accepted file is an 8-byte header plus the 32-byte trailer.
        if (d_.size() < 8 + 32) return false;
        const std::uint8_t* t = d_.data() + d_.size() - 32;
        // Trailer layout: byte 6 is the offset width, byte 7 the reference width, then 8-byte
        // object count, top object index and offset-table start.
        offsetSize_ = t[6];
        refSize_ = t[7];
        std::uint64_t count = readBigEndian(t + 8, 8);
        std::uint64_t top = readBigEndian(t + 16, 8);
        tableOffset_ = readBigEndian(t + 24, 8);
        std::uint64_t end = d_.size() - 32;
        if (offsetSize_ < 1 || offsetSize_ > 8 || refSize_ < 1 || refSize_ > 8) return false;
        if (count == 0 || top >= count || tableOffset_ > end) return false;
        // The table's count entries must fit between its start and the trailer; dividing avoids
        // overflow, so 10 bytes with 2-byte offsets allow at most 5 objects.
        if (count > (end - tableOffset_) / offsetSize_) return false;
        count_ = static_cast<std::size_t>(count);
        top_ = static_cast<std::size_t>(top);
        return true;
    }

    // Where object `index` starts, or 0 when its offset is out of range.
    std::size_t objectOffset(std::size_t index) const {
        std::uint64_t off = readBigEndian(d_.data() + tableOffset_ + index * offsetSize_, offsetSize_);
        // Objects lie after the 8-byte header and before the table, so 0 can mean failure because
        // no valid offset is below 8.
        return off >= 8 && off < tableOffset_ ? static_cast<std::size_t>(off) : 0;
    }

    // The children of a container object (references to other objects); false when damaged.
    bool children(std::size_t index, std::vector<std::size_t>& out) const {
        out.clear();
        std::size_t off = objectOffset(index);
        if (off == 0) return false;
        std::uint8_t type = d_[off] >> 4;
        // Arrays (0xA), sets (0xC, 0xB) and dictionaries (0xD) hold references; nothing else does.
        if (type != 0xA && type != 0xB && type != 0xC && type != 0xD) return true;
        std::uint64_t n = 0;
        std::size_t pos = 0;
        if (!countOf(off, n, pos)) return false;
        // A dictionary holds n key references followed by n value references.
        std::uint64_t refs = type == 0xD ? n * 2 : n;
        // Bounding n by tableOffset_ first keeps n * 2 from overflowing, and the references must
        // end before the offset table.
        if (n > tableOffset_ || refs > (tableOffset_ - pos) / refSize_) return false;
        out.reserve(static_cast<std::size_t>(refs));
        for (std::uint64_t i = 0; i < refs; ++i) {
            std::uint64_t ref = readBigEndian(d_.data() + pos + i * refSize_, refSize_);
            if (ref >= count_) return false;
            // Only the first n references of a dictionary are keys.
            if (type == 0xD && i < n && !usableKey(static_cast<std::size_t>(ref))) return false;
            out.push_back(static_cast<std::size_t>(ref));
        }
        return true;
    }

    // The element count of the object at `off` (in its marker, or in the integer after it) and
    // where its contents start; false when that lies outside the objects.
    bool countOf(std::size_t off, std::uint64_t& n, std::size_t& pos) const {
        // The low nibble is the count; 0xF means an integer object follows, marker 0x1X with 2^X
        // bytes, so 0x11 is a 2-byte count.
        n = d_[off] & 0xF;
        pos = off + 1;
        if (n != 0xF) return true;
        if (pos >= tableOffset_ || (d_[pos] >> 4) != 0x1) return false;
        std::size_t size = std::size_t{1} << (d_[pos] & 0x3);
        if (pos + 1 + size > tableOffset_) return false;
        n = readBigEndian(d_.data() + pos + 1, size);
        pos += 1 + size;
        return true;
    }

    // A dictionary key must be a string without NUL characters: libplist keeps keys as C strings
    // and aborts the process on one that its length contradicts.
    bool usableKey(std::size_t index) const {
        std::size_t off = objectOffset(index);
        if (off == 0) return false;
        std::uint8_t type = d_[off] >> 4;
        // 0x5 is a one-byte-per-unit string and 0x6 a two-byte-per-unit one; anything else cannot
        // be a key.
        if (type != 0x5 && type != 0x6) return false;
        std::uint64_t n = 0;
        std::size_t pos = 0;
        if (!countOf(off, n, pos)) return false;
        const std::uint64_t unit = type == 0x6 ? 2 : 1;
        if (n > (tableOffset_ - pos) / unit) return false;
        for (std::uint64_t i = 0; i < n; ++i) {
            const std::uint8_t* p = d_.data() + pos + i * unit;
            // A NUL is one zero byte, or two zero bytes in a two-byte unit.
            if (p[0] == 0 && (unit == 1 || p[1] == 0)) return false;
        }
        return true;
    }

    // Depth-first with an explicit stack; height_ remembers finished objects so shared ones are
    // walked once.
    bool walk(std::size_t root) {
        struct Frame {
            std::size_t index;
            std::vector<std::size_t> kids;
            std::size_t next = 0;
            std::size_t height = 0;
        };
        std::vector<Frame> stack;
        auto enter = [&](std::size_t index) {
            // f is a reference into stack, and push_back may reallocate it, so nothing uses f
            // after enter.
            Frame f{index, {}};
            if (!children(index, f.kids)) return false;
            // Marked on-path before its children are visited, so a child that refers back to it is
            // seen as a cycle.
            height_[index] = kOnPath;
            stack.push_back(std::move(f));
            // The stack size is the current nesting depth, counting the root.
            if (stack.size() > kMaxDepth) {
                tooDeep_ = true;
                return false;
            }
            return true;
        };
        if (!enter(root)) return false;
        while (!stack.empty()) {
            Frame& f = stack.back();
            // Once every child is done, the object's height is one more than its tallest child,
            // and that height is passed to its parent.
            if (f.next == f.kids.size()) {
                std::size_t done = f.height + 1;
                height_[f.index] = done;
                stack.pop_back();
                if (!stack.empty()) stack.back().height = std::max(stack.back().height, done);
                continue;
            }
            // Advancing next before enter keeps the index right even after the frame reference
            // goes stale.
            std::size_t kid = f.kids[f.next++];
            if (height_[kid] == kOnPath) {
                cycle_ = true;
                return false;
            }
            // A finished shared child is not walked again, but its height still counts: with a
            // stack of 510 and a child height of 3, the depth of 513 is refused.
            if (height_[kid] != kUnknown) {
                if (stack.size() + height_[kid] > kMaxDepth) {
                    tooDeep_ = true;
                    return false;
                }
                f.height = std::max(f.height, height_[kid]);
                continue;
            }
            if (!enter(kid)) return false;
        }
        return true;
    }

    const Data& d_;
    std::size_t offsetSize_ = 0, refSize_ = 0, count_ = 0, top_ = 0;
    std::uint64_t tableOffset_ = 0;
    std::vector<std::size_t> height_;
    bool tooDeep_ = false;
    bool cycle_ = false;
};

// libplist's XML reader keeps its own stack, but freeing and converting the tree recurse: count the
// container tags' nesting first. Tags inside comments count too, which only errs on the safe side.
bool xmlDepthWithinLimit(std::string_view xml) {
    std::size_t depth = 0;
    // Visits each '<'; tag text inside attributes or CDATA is counted the same way.
    for (std::size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        std::string_view rest = xml.substr(i + 1);
        bool closing = !rest.empty() && rest[0] == '/';
        if (closing) rest.remove_prefix(1);
        // The tag name ends at whitespace, '/' or '>'.
        std::size_t nameLength = rest.find_first_of(" \t\r\n/>");
        std::string_view name = rest.substr(0, nameLength);
        if (name != "array" && name != "dict") continue;
        std::size_t end = rest.find('>');
        // A self-closing tag such as <array/> opens no level.
        bool selfClosing = end != std::string_view::npos && end > 0 && rest[end - 1] == '/';
        if (closing) {
            // Unmatched closing tags never push the depth below zero.
            if (depth > 0) --depth;
        } else if (!selfClosing && ++depth > kMaxDepth) {
            return false;
        }
    }
    return true;
}

}  // namespace

Node parse(const Data& data, std::string* why, PropertyListFormat* format) {
    if (data.empty()) {
        if (why) *why = "The property list is empty.";
        return nullptr;
    }
    // libplist takes a 32-bit length.
    if (data.size() > std::numeric_limits<std::uint32_t>::max()) {
        if (why) *why = "The property list is too large.";
        return nullptr;
    }
    const char* bytes = reinterpret_cast<const char*>(data.data());
    auto length = static_cast<std::uint32_t>(data.size());
    bool binary = plist_is_binary(bytes, length);
    if (binary) {
        // Binary data is checked before libplist walks it recursively.
        if (!BinaryGuard(data).check(why)) return nullptr;
    } else if (!xmlDepthWithinLimit(std::string_view(bytes, length))) {
        if (why) *why = "The property list nests too deeply.";
        return nullptr;
    }
    plist_t root = nullptr;
    // libplist leaves root null when it cannot read the data.
    plist_from_memory(bytes, length, &root);
    if (!root) {
        if (why)
            *why = binary ? "The binary property list is damaged." : "The data is not an XML property list.";
        return nullptr;
    }
    if (format) *format = binary ? PropertyListBinaryFormat_v1_0 : PropertyListXMLFormat_v1_0;
    return Node(root);
}

std::optional<Data> serialize(plist_t node, PropertyListFormat format) {
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListBinaryFormat_v1_0)
        plist_to_bin(node, &bytes, &length);
    else
        plist_to_xml(node, &bytes, &length);
    if (!bytes) return std::nullopt;
    Data out(bytes, bytes + length);
    std::free(bytes);
    return out;
}

Node dateNode(Date date, std::string* why) {
    // Splitting at floor keeps micros non-negative: -9.75 becomes seconds -10 and micros 250000.
    double since2001 = date.secondsSince1970 - kEpoch2001;
    double seconds = std::floor(since2001);
    // The negated form also rejects NaN, which fails both comparisons.
    if (!(seconds >= std::numeric_limits<std::int32_t>::min() &&
          seconds <= std::numeric_limits<std::int32_t>::max())) {
        if (why) *why = "A date is out of the range a property list keeps (1933 to 2069).";
        return nullptr;
    }
    auto micros = static_cast<std::int32_t>(std::lround((since2001 - seconds) * 1e6));
    auto whole = static_cast<std::int64_t>(seconds);
    // Rounding can reach a whole second, for example 0.9999997 rounds to 1000000, which carries
    // into the seconds.
    if (micros >= 1000000) {
        micros -= 1000000;
        ++whole;
    }
    // That carry can push the seconds just past the 32-bit limit.
    if (whole > std::numeric_limits<std::int32_t>::max()) {
        if (why) *why = "A date is out of the range a property list keeps (1933 to 2069).";
        return nullptr;
    }
    return Node(plist_new_date(static_cast<std::int32_t>(whole), micros));
}

Date dateValue(plist_t node) {
    std::int32_t seconds = 0, micros = 0;
    plist_get_date_val(node, &seconds, &micros);
    // libplist splits a time toward zero: -9.75 comes back as -9 and 750000.
    double fraction = micros / 1e6;
    // -9 and 750000 give 978307200 - 9 - 0.75.
    return Date{kEpoch2001 + seconds + (seconds < 0 ? -fraction : fraction)};
}

std::string stringValue(plist_t node) {
    std::uint64_t length = 0;
    const char* s = plist_get_string_ptr(node, &length);
    // A null pointer yields an empty string.
    return s ? std::string(s, static_cast<std::size_t>(length)) : std::string();
}

bool isUtf8(const std::string& s) {
    // U8_NEXT indexes with 32-bit integers, so longer strings are refused up front.
    if (s.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return false;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto length = static_cast<std::int32_t>(s.size());
    for (std::int32_t i = 0; i < length;) {
        UChar32 c = 0;
        // U8_NEXT advances i and sets c negative on an ill-formed sequence.
        U8_NEXT(bytes, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

Value scalarValue(plist_t node) {
    switch (plist_get_node_type(node)) {
        case PLIST_BOOLEAN: {
            std::uint8_t b = 0;
            plist_get_bool_val(node, &b);
            return Value(b != 0);
        }
        case PLIST_UINT: {
            std::uint64_t u = 0;
            plist_get_uint_val(node, &u);
            // Casting back restores negative values: 0xFFFFFFFFFFFFFFFF becomes -1.
            return Value(static_cast<long long>(u));  // libplist keeps signed integers in two's complement
        }
        case PLIST_REAL: {
            double d = 0;
            plist_get_real_val(node, &d);
            return Value(d);
        }
        case PLIST_STRING:
        case PLIST_KEY:
            return Value(stringValue(node));
        case PLIST_DATA: {
            std::uint64_t length = 0;
            const char* bytes = plist_get_data_ptr(node, &length);
            // A null pointer yields empty Data.
            return bytes ? Value(Data(bytes, bytes + length)) : Value(Data{});
        }
        case PLIST_DATE:
            return Value(dateValue(node));
        default:
            // Containers, UIDs and any other type give nil.
            return {};
    }
}

}  // namespace ns::plistnode
