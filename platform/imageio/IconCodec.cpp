// Icon files through gdk-pixbuf's ICO and ICNS loaders. Both loaders trust the sizes and offsets in
// the file (they grow buffers to them, or read past a block), so the file's layout is checked here
// first; PNG icons inside them are held to the pixel budget by their own header.
#include <cstring>
#include <map>
#include <optional>
#include <vector>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/PixbufLoader.h"

namespace img::codec {

namespace {

const std::uint8_t kPNGSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool isPNG(const std::uint8_t* p, std::size_t length) {
    return length >= 8 && std::memcmp(p, kPNGSignature, 8) == 0;
}

// The size a PNG's header announces; false when the header is missing.
bool pngSize(const std::uint8_t* p, std::size_t length, std::uint64_t& width, std::uint64_t& height) {
    if (length < 24 || std::memcmp(p + 12, "IHDR", 4) != 0) return false;
    width = be32(p + 16);
    height = be32(p + 20);
    return true;
}

// ---- ICO ----

constexpr std::size_t kDirectoryEntry = 16, kInfoHeader = 40;
// The icons read from one file at most. A directory may list 65,535 entries and each costs a decoder
// run and a frame, however small its picture; icon files hold a few dozen (sizes from 16 to 256
// pixels at a few depths).
constexpr std::size_t kMostIcons = 256;

struct IconEntry {
    const std::uint8_t* entry;  // the directory entry
    const std::uint8_t* bytes;  // the icon's data
    std::size_t length;
    bool png;
    std::uint64_t width, height;                       // as its own header announces them
    std::optional<std::size_t> sameAs = std::nullopt;  // an earlier entry with the same bytes
};

// Whether the bytes [offset, offset + length) of a new entry may be read: the same bytes as an
// earlier entry are read once for both (`sameAs`); bytes overlapping another entry's are not read
// at all, so that the icons read never hold more bytes than the file. `taken` maps the offset of
// each range read so far to its end and entry.
bool takeBytes(std::map<std::size_t, std::pair<std::size_t, std::size_t>>& taken, std::size_t offset,
               std::size_t length, std::size_t entry, std::optional<std::size_t>& sameAs) {
    const std::size_t end = offset + length;
    auto next = taken.upper_bound(offset);
    if (next != taken.begin()) {
        const auto& [start, range] = *std::prev(next);
        if (start == offset && range.first == end) {
            sameAs = range.second;
            return true;
        }
        if (range.first > offset) return false;
    }
    if (next != taken.end() && next->first < end) return false;
    taken.emplace(offset, std::pair{end, entry});
    return true;
}

// The directory's entries whose data lies within the file, with their announced sizes, at most
// kMostIcons of them; entries pointing outside the file, too short for their header or into another
// entry's data are left out.
std::vector<IconEntry> iconEntries(const ns::Data& d) {
    std::vector<IconEntry> entries;
    std::map<std::size_t, std::pair<std::size_t, std::size_t>> taken;
    const std::size_t count = le16(d.data() + 4);
    for (std::size_t i = 0; i < count && entries.size() < kMostIcons; ++i) {
        const std::uint8_t* e = d.data() + 6 + i * kDirectoryEntry;
        const std::uint64_t length = le32(e + 8), offset = le32(e + 12);
        if (offset > d.size() || length > d.size() - offset) continue;
        IconEntry icon{e, d.data() + offset, static_cast<std::size_t>(length), false, 0, 0};
        icon.png = isPNG(icon.bytes, icon.length);
        if (icon.png) {
            if (!pngSize(icon.bytes, icon.length, icon.width, icon.height)) continue;
        } else {
            // A device-independent bitmap whose height counts the mask rows too; its palette
            // (colours used, four bytes each) follows the 40-byte header.
            if (icon.length < kInfoHeader) continue;
            if (std::uint64_t{le32(icon.bytes + 32)} * 4 > icon.length - kInfoHeader) continue;
            const auto w = static_cast<std::int32_t>(le32(icon.bytes + 4));
            const auto h = static_cast<std::int32_t>(le32(icon.bytes + 8)) / 2;
            icon.width = w == 0 ? 256 : static_cast<std::uint64_t>(std::llabs(w));
            icon.height = h == 0 ? 256 : static_cast<std::uint64_t>(std::llabs(h));
        }
        if (!takeBytes(taken, offset, icon.length, entries.size(), icon.sameAs)) continue;
        entries.push_back(icon);
    }
    return entries;
}

// One bitmap icon alone in a file of its own, so that the loader reads that one.
ns::Data singleIcon(const ns::Data& file, const IconEntry& icon) {
    ns::Data one(file.begin(), file.begin() + 4);
    one.insert(one.end(), {1, 0});
    one.insert(one.end(), icon.entry, icon.entry + 8);
    const std::uint32_t length = static_cast<std::uint32_t>(icon.length), offset = 6 + kDirectoryEntry;
    for (std::uint32_t v : {length, offset})
        for (int s = 0; s < 32; s += 8) one.push_back(static_cast<std::uint8_t>(v >> s));
    one.insert(one.end(), icon.bytes, icon.bytes + icon.length);
    return one;
}

// ---- ICNS ----

// The side of the square icons of the RLE element types the loader reads, 0 for others.
unsigned rleSide(const std::uint8_t* type) {
    if (std::memcmp(type, "it32", 4) == 0) return 128;
    if (std::memcmp(type, "ih32", 4) == 0) return 48;
    if (std::memcmp(type, "il32", 4) == 0) return 32;
    if (std::memcmp(type, "is32", 4) == 0) return 16;
    return 0;
}

// Whether the three run-length coded channels of a side x side icon lie within `length` bytes (the
// loader reads runs without looking at the end of the block).
bool rleWithin(const std::uint8_t* p, std::size_t length, unsigned side) {
    std::size_t at = 0;
    for (int channel = 0; channel < 3; ++channel) {
        std::size_t remaining = std::size_t{side} * side;
        while (remaining > 0) {
            if (at >= length) return false;
            const bool repeat = p[at] & 0x80;
            const std::size_t count = repeat ? p[at] - 125u : p[at] + 1u;
            const std::size_t used = repeat ? 2 : count + 1;
            if (count > remaining) return true;  // the loader stops there itself
            if (used > length - at) return false;
            at += used;
            remaining -= count;
        }
    }
    return true;
}

// A JPEG 2000 code stream or JP2 file by its full signature (the loader has no reader for them, so
// they are left to fail there).
bool isJPEG2000(const std::uint8_t* p, std::size_t length) {
    static const std::uint8_t box[12] = {0, 0, 0, 0x0C, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'};
    static const std::uint8_t codeStream[4] = {0xFF, 0x4F, 0xFF, 0x51};
    return length >= 12 && (std::memcmp(p, box, 12) == 0 || std::memcmp(p, codeStream, 4) == 0);
}

// Walks the file's elements as the loader will and checks each it may read: element sizes within
// the file, PNG icons (256 and 512 pixels) within the budget, run-length data within its element.
bool checkICNS(const ns::Data& d, const PixelBudget& budget, std::string& error) {
    const std::uint64_t total = be32(d.data() + 4);
    if (total < 8 || total > d.size()) {
        error = "damaged ICNS data: its length lies beyond the data";
        return false;
    }
    for (std::uint64_t at = 8; at + 8 <= total;) {
        const std::uint8_t* type = d.data() + at;
        const std::uint64_t length = be32(type + 4);
        if (length < 8 || length > total - at) {
            error = "damaged ICNS data: an element's length lies beyond the data";
            return false;
        }
        const std::uint8_t* body = type + 8;
        const std::size_t bodyLength = static_cast<std::size_t>(length - 8);
        if (std::memcmp(type, "ic08", 4) == 0 || std::memcmp(type, "ic09", 4) == 0) {
            std::uint64_t w = 0, h = 0;
            if (isPNG(body, bodyLength)) {
                if (!pngSize(body, bodyLength, w, h)) {
                    error = "damaged ICNS data: a PNG icon without its header";
                    return false;
                }
                if (!withinPixelBudget(w, h, budget, error)) return false;
            } else if (!isJPEG2000(body, bodyLength)) {
                // The loader would hand these bytes to whichever of its readers claims them.
                error = "ICNS icon of an unknown kind";
                return false;
            }
        } else if (const unsigned side = rleSide(type)) {
            std::size_t skip = 0;
            if (side == 128) {
                if (bodyLength < 4) {
                    error = "damaged ICNS data: a truncated icon";
                    return false;
                }
                if (std::memcmp(body, "\0\0\0\0", 4) == 0) skip = 4;
            }
            const bool raw = bodyLength - skip == std::size_t{side} * side * 4;
            if (!raw && !rleWithin(body + skip, bodyLength - skip, side)) {
                error = "damaged ICNS data: an icon's runs lie beyond its element";
                return false;
            }
        }
        at += length;
    }
    return true;
}

}  // namespace

bool decodeICO(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
               const PixelBudget& budget) {
    const bool header = data.size() >= 6 && le16(data.data()) == 0 &&
                        (le16(data.data() + 2) == 1 || le16(data.data() + 2) == 2);
    if (!header || le16(data.data() + 4) == 0) {
        error = "not an icon file";
        return false;
    }
    if (6 + std::size_t{le16(data.data() + 4)} * kDirectoryEntry > data.size()) {
        error = "truncated icon directory";
        return false;
    }
    const std::vector<IconEntry> entries = iconEntries(data);
    // An icon beyond the image budget is left out below and counts for nothing; the others count
    // with their announced size (a PNG's header may announce up to 2^32-1 x 2^32-1), and the sum
    // stops before it passes the total, so it cannot wrap.
    std::uint64_t pixels = 0;
    for (const IconEntry& icon : entries) {
        std::string ignored;
        if (!withinPixelBudget(icon.width, icon.height, budget, ignored)) continue;
        const std::uint64_t size = icon.width * icon.height;  // at most budget.image
        if (size > budget.total - pixels) {
            error = "The icons together have more pixels than the pixel budget.";
            return false;
        }
        pixels += size;
    }
    // The frame each entry became, if any: an entry sharing an earlier one's bytes copies its frame.
    std::vector<std::optional<std::size_t>> frameOf(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const IconEntry& icon = entries[i];
        std::string reason;
        if (icon.sameAs) {
            if (const std::optional<std::size_t> same = frameOf[*icon.sameAs]) {
                frameOf[i] = frames.size();
                frames.push_back(frames[*same]);
            }
            continue;
        }
        const std::size_t before = frames.size();
        if (icon.png) {
            const ns::Data png(icon.bytes, icon.bytes + icon.length);
            if (!withinPixelBudget(icon.width, icon.height, budget, reason) ||
                !decodePNG(png, frames, reason))
                error = reason;
        } else {
            ImageSource::Frame frame;
            if (loadWithPixbuf("ico", singleIcon(data, icon), budget, frame, reason))
                frames.push_back(std::move(frame));
            else
                error = reason;
        }
        if (frames.size() > before) frameOf[i] = before;
    }
    if (frames.empty()) {
        if (error.empty()) error = "the icon file holds no icon that can be read";
        return false;
    }
    error.clear();
    return true;
}

bool decodeICNS(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                const PixelBudget& budget) {
    if (data.size() < 8 || std::memcmp(data.data(), "icns", 4) != 0) {
        error = "not an ICNS file";
        return false;
    }
    if (!checkICNS(data, budget, error)) return false;
    ImageSource::Frame frame;
    if (!loadWithPixbuf("icns", data, budget, frame, error)) return false;
    frames.push_back(std::move(frame));
    return true;
}

}  // namespace img::codec
