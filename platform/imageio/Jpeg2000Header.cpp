#include "platform/imageio/Jpeg2000Header.h"

#include <algorithm>
#include <map>

#include "platform/imageio/PixbufLoader.h"

namespace img::codec {

namespace {

constexpr std::uint32_t kCodeStreamBox = 0x6A703263;  // "jp2c"
constexpr std::uint32_t kHeaderBox = 0x6A703268;      // "jp2h"
constexpr std::uint32_t kPaletteBox = 0x70636C72;     // "pclr"
constexpr std::uint32_t kMappingBox = 0x636D6170;     // "cmap"

constexpr unsigned kCOD = 0xFF52, kCOC = 0xFF53, kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9;

// What the library holds per structure while it decodes a tile, as measured with OpenJPEG 2.5 on
// tiles of empty packets: a code block's own state and its share of its precinct's two tag trees,
// about 400 bytes; a precinct, for each band it covers, about 160 bytes.
constexpr std::uint64_t kBytesPerCodeBlock = 400, kBytesPerPrecinct = 160;
// Samples are held as 32-bit integers.
constexpr std::uint64_t kBytesPerSample = 4;

std::uint64_t ceilDiv(std::uint64_t a, std::uint64_t b) {
    return (a + b - 1) / b;
}
std::uint64_t ceilShift(std::uint64_t a, unsigned bits) {
    return (a + (std::uint64_t{1} << bits) - 1) >> bits;
}

// SPcod / SPcoc: levels, code-block size, style, transform, then the precinct sizes when given.
// Values outside what the standard allows (and the library refuses) make the header damaged.
std::optional<Jpeg2000CodingStyle> readStyle(const std::uint8_t* p, std::size_t size, bool precincts) {
    if (size < 5) return std::nullopt;
    Jpeg2000CodingStyle style;
    style.levels = p[0];
    if (style.levels > 32 || p[1] + p[2] > 8) return std::nullopt;  // each exponent at most 8 too
    style.blockWidth = p[1] + 2u;
    style.blockHeight = p[2] + 2u;
    if (!precincts) return style;
    if (size < 5 + style.levels + 1) return std::nullopt;
    for (unsigned r = 0; r <= style.levels; ++r) {
        const std::uint8_t sizes = p[5 + r];
        if (r > 0 && ((sizes & 0x0F) == 0 || (sizes >> 4) == 0)) return std::nullopt;
        style.precincts[r] = sizes;
    }
    return style;
}

// Markers the library knows; after any other it looks for the next of these two bytes at a time.
bool knownMarker(unsigned m) {
    return m == 0xFF4F || m == 0xFF51 || m == kCOD || m == kCOC || m == 0xFF55 || m == 0xFF57 ||
           m == 0xFF58 || (m >= 0xFF5C && m <= 0xFF61) || m == 0xFF63 || m == 0xFF64 || m == 0xFF74 ||
           m == 0xFF75 || m == 0xFF77 || m == 0xFF78 || m == kSOT || m == 0xFF91 || m == 0xFF92 ||
           m == kSOD || m == kEOC;
}

// Coding styles by tile and component (either may be "every"): a later COD or COC for the same
// ones replaces the earlier, so that a header cannot multiply the styles each tile weighs.
using Styles = std::map<std::pair<std::uint64_t, unsigned>, Jpeg2000CodingStyle>;

// The marker segments of one header from `at` up to `stop` (SOT for the main header, SOD for a
// tile-part's), or up to where the data or a segment's length ends it (the library stops there),
// keeping the COD and COC styles for `tile`; false when a style is damaged.
bool readHeaderSegments(const std::uint8_t* p, std::size_t size, std::size_t& at, unsigned stop,
                        std::uint64_t tile, std::size_t components, Styles& styles) {
    while (size - at >= 2) {
        const unsigned marker = be16(p + at);
        if (marker == stop) return true;
        if (!knownMarker(marker)) {
            at += 2;
            continue;
        }
        if (size - at < 4) return true;
        const std::size_t length = be16(p + at + 2);
        if (length < 2 || length > size - at - 2) return true;
        const std::uint8_t* body = p + at + 4;
        const std::size_t bodySize = length - 2;
        if (marker == kCOD) {
            // Scod, progression order, layers and component transform before SPcod.
            const auto style = bodySize >= 5 ? readStyle(body + 5, bodySize - 5, body[0] & 1) : std::nullopt;
            if (!style) return false;
            styles[{tile, Jpeg2000Layout::Style::kEveryComponent}] = *style;
        } else if (marker == kCOC) {
            const std::size_t index = components < 257 ? 1 : 2;  // Ccoc, then Scoc before SPcoc
            if (bodySize < index + 1) return false;
            const unsigned component = index == 1 ? body[0] : be16(body);
            const auto style = readStyle(body + index + 1, bodySize - index - 1, body[index] & 1);
            if (!style || component >= components) return false;
            styles[{tile, component}] = *style;
        }
        at += 2 + length;
    }
    return true;
}

// SOC, then SIZ: its length, capabilities, the image area and the tile grid on the canvas, then
// each component's depth and sub-sampling; then the rest of the main header and every tile-part's
// header, for their coding styles. Sizes the library refuses are refused here too.
std::optional<Jpeg2000Layout> readCodeStream(const std::uint8_t* p, std::size_t size) {
    if (size < 42 || be16(p) != 0xFF4F || be16(p + 2) != 0xFF51) return std::nullopt;
    const std::size_t length = be16(p + 4);  // from the length field on
    const std::size_t components = be16(p + 40);
    if (length > size - 4 || components == 0 || 38 + 3 * components > length) return std::nullopt;
    const std::uint64_t x1 = be32(p + 8), y1 = be32(p + 12), x0 = be32(p + 16), y0 = be32(p + 20);
    const std::uint64_t tileWidth = be32(p + 24), tileHeight = be32(p + 28);
    const std::uint64_t tileX0 = be32(p + 32), tileY0 = be32(p + 36);
    if (x0 >= x1 || y0 >= y1 || tileWidth == 0 || tileHeight == 0 || tileX0 > x0 || tileY0 > y0 ||
        tileX0 + tileWidth <= x0 || tileY0 + tileHeight <= y0)
        return std::nullopt;
    Jpeg2000Layout layout;
    layout.width = x1 - x0;
    layout.height = y1 - y0;
    layout.tiles = ceilDiv(x1 - tileX0, tileWidth) * ceilDiv(y1 - tileY0, tileHeight);
    layout.x0 = x0, layout.y0 = y0, layout.x1 = x1, layout.y1 = y1;
    layout.tileX0 = tileX0, layout.tileY0 = tileY0, layout.tileWidth = tileWidth,
    layout.tileHeight = tileHeight;
    for (std::size_t i = 0; i < components; ++i) {
        const std::uint8_t dx = p[43 + 3 * i], dy = p[44 + 3 * i];
        if (dx == 0 || dy == 0) return std::nullopt;
        layout.samples.push_back((ceilDiv(x1, dx) - ceilDiv(x0, dx)) * (ceilDiv(y1, dy) - ceilDiv(y0, dy)));
        layout.sampling.emplace_back(dx, dy);
    }
    std::size_t at = 4 + length;
    Styles styles;
    if (!readHeaderSegments(p, size, at, kSOT, Jpeg2000Layout::Style::kEveryTile, components, styles))
        return std::nullopt;
    // Tile-parts follow one another by their length (Psot); 0 marks the last one, and a length inside
    // the header just read or beyond the data ends the walk, as it ends the library's.
    while (size - at >= 12 && be16(p + at) == kSOT) {
        const std::size_t start = at;
        const std::uint64_t tile = be16(p + at + 4), partLength = be32(p + at + 6);
        at += 12;
        if (!readHeaderSegments(p, size, at, kSOD, tile, components, styles)) return std::nullopt;
        if (partLength > size - start || start + partLength < at) break;
        at = start + partLength;
    }
    for (const auto& [key, style] : styles) layout.styles.push_back({key.first, key.second, style});
    return layout;
}

struct Box {
    std::uint32_t type;
    std::size_t body, end;
};

// The box at `at`, within `end`; none when its length lies beyond `end` or inside its own header.
// A length of 0 runs to `end`, one of 1 is given in the 64 bits after the type.
std::optional<Box> readBox(const std::uint8_t* d, std::size_t at, std::size_t end) {
    if (end - at < 8) return std::nullopt;
    std::uint64_t length = be32(d + at);
    std::size_t header = 8;
    if (length == 1) {
        if (end - at < 16) return std::nullopt;
        length = (std::uint64_t{be32(d + at + 8)} << 32) | be32(d + at + 12);
        header = 16;
    } else if (length == 0) {
        length = end - at;
    }
    if (length < header || length > end - at) return std::nullopt;
    return Box{be32(d + at + 4), at + header, static_cast<std::size_t>(at + length)};
}

// Walks the boxes up to the code stream as the library does. The palette and component mapping
// count wherever they are: in the header box, or outside it, where the library reads them too once
// it has met the header box or any box it does not know.
std::optional<Jpeg2000Layout> readJP2(const ns::Data& d) {
    unsigned columns = 0;
    bool mapped = false;
    const auto colour = [&](const Box& box) {
        if (box.type == kPaletteBox && columns == 0 && box.end - box.body >= 3) columns = d[box.body + 2];
        if (box.type == kMappingBox && columns > 0) mapped = true;
    };
    for (std::size_t at = 0; at < d.size();) {
        const std::optional<Box> box = readBox(d.data(), at, d.size());
        if (!box) return std::nullopt;
        if (box->type == kCodeStreamBox) {
            // The library reads the code stream to the end of the data, whatever the box's length.
            std::optional<Jpeg2000Layout> layout = readCodeStream(d.data() + box->body, d.size() - box->body);
            if (layout && mapped) layout->paletteColumns = columns;
            return layout;
        }
        if (box->type == kHeaderBox) {
            for (std::size_t in = box->body; in < box->end;) {
                const std::optional<Box> child = readBox(d.data(), in, box->end);
                if (!child) return std::nullopt;
                colour(*child);
                in = child->end;
            }
        } else {
            colour(*box);
        }
        at = box->end;
    }
    return std::nullopt;
}

// Code blocks and precincts (one per band) of one tile-component [x0, x1) x [y0, y1) coded with
// `style`. The precinct grid of a resolution, in its bands' coordinates, is a multiple of the
// code-block grid, so the code blocks of a band are those of its own extent.
Jpeg2000Structures countStructures(const Jpeg2000CodingStyle& style, std::uint64_t x0, std::uint64_t x1,
                                   std::uint64_t y0, std::uint64_t y1) {
    Jpeg2000Structures s;
    const unsigned levels = style.levels;
    for (unsigned r = 0; r <= levels; ++r) {
        const unsigned shift = levels - r;
        const std::uint64_t rx0 = ceilShift(x0, shift), rx1 = ceilShift(x1, shift);
        const std::uint64_t ry0 = ceilShift(y0, shift), ry1 = ceilShift(y1, shift);
        const unsigned px = style.precincts[r] & 0x0F, py = style.precincts[r] >> 4;
        const unsigned bands = r == 0 ? 1 : 3;
        if (rx1 > rx0 && ry1 > ry0)
            s.precincts += bands * (ceilShift(rx1, px) - (rx0 >> px)) * (ceilShift(ry1, py) - (ry0 >> py));
        const unsigned bw = std::min(style.blockWidth, r == 0 ? px : px - 1);
        const unsigned bh = std::min(style.blockHeight, r == 0 ? py : py - 1);
        // A band's edge: the resolution's at level 0, else the high-pass half (offset 1) or the
        // low-pass half (offset 0) of the level above.
        const auto edge = [&](std::uint64_t a, unsigned offset) {
            if (r == 0) return ceilShift(a, shift);
            const std::uint64_t half = (std::uint64_t{1} << shift) * offset;
            return a >= half ? ceilShift(a - half, shift + 1) : 0;
        };
        static constexpr unsigned kOffsets[3][2] = {{1, 0}, {0, 1}, {1, 1}};
        for (unsigned b = 0; b < bands; ++b) {
            const std::uint64_t bx0 = edge(x0, kOffsets[b][0]), bx1 = edge(x1, kOffsets[b][0]);
            const std::uint64_t by0 = edge(y0, kOffsets[b][1]), by1 = edge(y1, kOffsets[b][1]);
            if (bx1 > bx0 && by1 > by0)
                s.codeBlocks += (ceilShift(bx1, bw) - (bx0 >> bw)) * (ceilShift(by1, bh) - (by0 >> bh));
        }
    }
    return s;
}

std::uint64_t structureBytes(const Jpeg2000Structures& s) {
    return s.codeBlocks * kBytesPerCodeBlock + s.precincts * kBytesPerPrecinct;
}

}  // namespace

bool isJpeg2000CodeStream(const ns::Data& data) {
    return data.size() >= 2 && data[0] == 0xFF && data[1] == 0x4F;
}

std::optional<Jpeg2000Layout> readJpeg2000Layout(const ns::Data& data) {
    return isJpeg2000CodeStream(data) ? readCodeStream(data.data(), data.size()) : readJP2(data);
}

Jpeg2000Structures jpeg2000TileStructures(const Jpeg2000Layout& layout, std::uint64_t tile) {
    const std::uint64_t across = ceilDiv(layout.x1 - layout.tileX0, layout.tileWidth);
    const std::uint64_t column = tile % across, row = tile / across;
    const std::uint64_t tx0 = std::max(layout.tileX0 + column * layout.tileWidth, layout.x0);
    const std::uint64_t tx1 = std::min(layout.tileX0 + (column + 1) * layout.tileWidth, layout.x1);
    const std::uint64_t ty0 = std::max(layout.tileY0 + row * layout.tileHeight, layout.y0);
    const std::uint64_t ty1 = std::min(layout.tileY0 + (row + 1) * layout.tileHeight, layout.y1);
    // The styles for this tile and those for every tile (sorted by tile, every tile last).
    const auto byTile = [](const Jpeg2000Layout::Style& s, std::uint64_t t) { return s.tile < t; };
    const auto own = std::lower_bound(layout.styles.begin(), layout.styles.end(), tile, byTile);
    const auto every = std::lower_bound(own, layout.styles.end(), Jpeg2000Layout::Style::kEveryTile, byTile);
    Jpeg2000Structures total;
    for (unsigned c = 0; c < layout.sampling.size(); ++c) {
        const std::uint64_t dx = layout.sampling[c].first, dy = layout.sampling[c].second;
        const std::uint64_t x0 = ceilDiv(tx0, dx), x1 = ceilDiv(tx1, dx);
        const std::uint64_t y0 = ceilDiv(ty0, dy), y1 = ceilDiv(ty1, dy);
        total.samples += (x1 - x0) * (y1 - y0);
        Jpeg2000Structures costliest;
        const auto consider = [&](const Jpeg2000Layout::Style& s) {
            if (s.component != Jpeg2000Layout::Style::kEveryComponent && s.component != c) return;
            const Jpeg2000Structures counted = countStructures(s.style, x0, x1, y0, y1);
            if (structureBytes(counted) > structureBytes(costliest)) costliest = counted;
        };
        for (auto s = own; s != layout.styles.end() && s->tile == tile; ++s) consider(*s);
        for (auto s = every; s != layout.styles.end(); ++s) consider(*s);
        total.codeBlocks += costliest.codeBlocks;
        total.precincts += costliest.precincts;
    }
    return total;
}

std::uint64_t jpeg2000PlaneSamples(const Jpeg2000Layout& layout) {
    std::uint64_t samples = 0, largest = 0;
    for (const std::uint64_t plane : layout.samples) {
        samples += plane;
        largest = std::max(largest, plane);
    }
    return samples + largest * layout.paletteColumns;
}

std::uint64_t jpeg2000DecodingBytes(const Jpeg2000Layout& layout) {
    // One tile is decoded into the image's own planes; of several, each is decoded into planes of
    // its own and copied.
    std::uint64_t tileBytes = 0;
    for (std::uint64_t t = 0; t < layout.tiles; ++t) {
        const Jpeg2000Structures s = jpeg2000TileStructures(layout, t);
        const std::uint64_t planes = layout.tiles > 1 ? s.samples * kBytesPerSample : 0;
        tileBytes = std::max(tileBytes, planes + structureBytes(s));
    }
    return jpeg2000PlaneSamples(layout) * kBytesPerSample + tileBytes;
}

}  // namespace img::codec
