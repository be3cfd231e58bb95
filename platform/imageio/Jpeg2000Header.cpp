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

constexpr unsigned kCOD = 0xFF52, kCOC = 0xFF53, kPOC = 0xFF5F, kSOT = 0xFF90, kSOD = 0xFF93, kEOC = 0xFFD9;

// What the library holds per structure while it decodes a tile, as measured with OpenJPEG 2.5 on
// tiles of empty packets: a code block's own state and its share of its precinct's two tag trees,
// about 400 bytes; a precinct, for each band it covers, about 160 bytes.
constexpr std::uint64_t kBytesPerCodeBlock = 400, kBytesPerPrecinct = 160;
// Samples are held as 32-bit integers.
constexpr std::uint64_t kBytesPerSample = 4;
// The packet iterator keeps a 16-bit flag per packet it has visited.
constexpr std::uint64_t kBytesPerInclusionFlag = 2;
// A tile follows at most 31 progressions (the library refuses more POC entries).
constexpr unsigned kMostProgressions = 31;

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
// ones replaces the earlier, so that a header cannot multiply the styles each tile weighs. Order
// changes by tile add up, as the library's do.
struct Coding {
    std::map<std::pair<std::uint64_t, unsigned>, Jpeg2000CodingStyle> styles;
    std::map<std::uint64_t, unsigned> orderChanges;
};

// The marker segments of one header from `at` up to `stop` (SOT for the main header, SOD for a
// tile-part's), or up to where the data or a segment's length ends it (the library stops there),
// keeping the COD, COC and POC segments for `tile`; false when one of them is damaged.
bool readHeaderSegments(const std::uint8_t* p, std::size_t size, std::size_t& at, unsigned stop,
                        std::uint64_t tile, std::size_t components, Coding& coding) {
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
            // Scod, progression order, layers (at least one) and component transform before SPcod.
            auto style = bodySize >= 5 ? readStyle(body + 5, bodySize - 5, body[0] & 1) : std::nullopt;
            if (!style || be16(body + 2) == 0) return false;
            style->layers = be16(body + 2);
            coding.styles[{tile, Jpeg2000Layout::Style::kEveryComponent}] = *style;
        } else if (marker == kPOC) {
            // Whole entries of first resolution, component, last layer, resolution, component, order.
            const std::size_t entry = components < 257 ? 7 : 9;
            if (bodySize == 0 || bodySize % entry != 0) return false;
            unsigned& changes = coding.orderChanges[tile];
            changes = std::min(changes + static_cast<unsigned>(bodySize / entry), kMostProgressions);
        } else if (marker == kCOC) {
            const std::size_t index = components < 257 ? 1 : 2;  // Ccoc, then Scoc before SPcoc
            if (bodySize < index + 1) return false;
            const unsigned component = index == 1 ? body[0] : be16(body);
            const auto style = readStyle(body + index + 1, bodySize - index - 1, body[index] & 1);
            if (!style || component >= components) return false;
            coding.styles[{tile, component}] = *style;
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
    Coding coding;
    if (!readHeaderSegments(p, size, at, kSOT, Jpeg2000Layout::Style::kEveryTile, components, coding))
        return std::nullopt;
    // Tile-parts follow one another by their length (Psot); 0 marks the last one, and a length inside
    // the header just read or beyond the data ends the walk, as it ends the library's.
    while (size - at >= 12 && be16(p + at) == kSOT) {
        const std::size_t start = at;
        const std::uint64_t tile = be16(p + at + 4), partLength = be32(p + at + 6);
        at += 12;
        if (!readHeaderSegments(p, size, at, kSOD, tile, components, coding)) return std::nullopt;
        if (partLength > size - start || start + partLength < at) break;
        at = start + partLength;
    }
    for (const auto& [key, style] : coding.styles) layout.styles.push_back({key.first, key.second, style});
    layout.orderChanges.assign(coding.orderChanges.begin(), coding.orderChanges.end());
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

// Code blocks, precincts (one per band) and packets of one layer (one per precinct) of one
// tile-component [x0, x1) x [y0, y1) coded with `style`, with its resolutions and the most precincts
// of one. The precinct grid of a resolution, in its bands' coordinates, is a multiple of the
// code-block grid, so the code blocks of a band are those of its own extent.
Jpeg2000Structures countStructures(const Jpeg2000CodingStyle& style, std::uint64_t x0, std::uint64_t x1,
                                   std::uint64_t y0, std::uint64_t y1) {
    Jpeg2000Structures s;
    const unsigned levels = style.levels;
    s.resolutions = levels + 1;
    for (unsigned r = 0; r <= levels; ++r) {
        const unsigned shift = levels - r;
        const std::uint64_t rx0 = ceilShift(x0, shift), rx1 = ceilShift(x1, shift);
        const std::uint64_t ry0 = ceilShift(y0, shift), ry1 = ceilShift(y1, shift);
        const unsigned px = style.precincts[r] & 0x0F, py = style.precincts[r] >> 4;
        const unsigned bands = r == 0 ? 1 : 3;
        if (rx1 > rx0 && ry1 > ry0) {
            const std::uint64_t grid =
                (ceilShift(rx1, px) - (rx0 >> px)) * (ceilShift(ry1, py) - (ry0 >> py));
            s.precincts += bands * grid;
            s.packets += grid;
            s.widestResolution = std::max(s.widestResolution, grid);
        }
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

// The smallest precinct of any resolution of `style`, as a power of two on the component's grid: the
// step of the position-first orders (width exponents at `axis` 0, heights at 4).
unsigned smallestPrecinct(const Jpeg2000CodingStyle& style, unsigned axis) {
    unsigned smallest = UINT32_MAX;
    for (unsigned r = 0; r <= style.levels; ++r)
        smallest = std::min(smallest, ((style.precincts[r] >> axis) & 0x0F) + style.levels - r);
    return smallest;
}

// The steps of `step` that [a0, a1) touches: the first position, then each multiple of `step`.
std::uint64_t steps(std::uint64_t a0, std::uint64_t a1, std::uint64_t step) {
    return a1 / step + (a1 % step != 0) - a0 / step;
}

// The packet iterator's flags: one for every layer (and one more), resolution and component, each
// for as many precincts as the widest resolution holds.
std::uint64_t inclusionBytes(const Jpeg2000Structures& s, std::uint64_t components) {
    return kBytesPerInclusionFlag * (s.layers + 1) * s.resolutions * components * s.widestResolution;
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
    std::uint64_t stepX = UINT64_MAX, stepY = UINT64_MAX;  // of the positions, on the canvas
    for (unsigned c = 0; c < layout.sampling.size(); ++c) {
        const std::uint64_t dx = layout.sampling[c].first, dy = layout.sampling[c].second;
        const std::uint64_t x0 = ceilDiv(tx0, dx), x1 = ceilDiv(tx1, dx);
        const std::uint64_t y0 = ceilDiv(ty0, dy), y1 = ceilDiv(ty1, dy);
        total.samples += (x1 - x0) * (y1 - y0);
        // Which of the styles the library keeps in the end depends on the order it reads them in, so
        // each count is taken at its largest.
        Jpeg2000Structures most;
        const auto consider = [&](const Jpeg2000Layout::Style& s) {
            if (s.component != Jpeg2000Layout::Style::kEveryComponent && s.component != c) return;
            const Jpeg2000Structures counted = countStructures(s.style, x0, x1, y0, y1);
            most.codeBlocks = std::max(most.codeBlocks, counted.codeBlocks);
            most.precincts = std::max(most.precincts, counted.precincts);
            most.packets = std::max(most.packets, counted.packets);
            most.widestResolution = std::max(most.widestResolution, counted.widestResolution);
            most.resolutions = std::max(most.resolutions, counted.resolutions);
            total.layers = std::max<std::uint64_t>(total.layers, s.style.layers);
            stepX = std::min(stepX, dx << smallestPrecinct(s.style, 0));
            stepY = std::min(stepY, dy << smallestPrecinct(s.style, 4));
        };
        for (auto s = own; s != layout.styles.end() && s->tile == tile; ++s) consider(*s);
        for (auto s = every; s != layout.styles.end(); ++s) consider(*s);
        total.codeBlocks += most.codeBlocks;
        total.precincts += most.precincts;
        total.packets += most.packets;
        total.widestResolution = std::max(total.widestResolution, most.widestResolution);
        total.resolutions = std::max(total.resolutions, most.resolutions);
    }
    total.positions = steps(tx0, tx1, stepX) * steps(ty0, ty1, stepY);
    // Without order changes, the tile's packets are walked once; with them, once for each.
    const auto changesOf = [&](std::uint64_t t) {
        const auto at =
            std::lower_bound(layout.orderChanges.begin(), layout.orderChanges.end(), t,
                             [](const auto& changes, std::uint64_t v) { return changes.first < v; });
        return at != layout.orderChanges.end() && at->first == t ? at->second : 0u;
    };
    const unsigned changes = changesOf(tile) + changesOf(Jpeg2000Layout::Style::kEveryTile);
    total.walks = std::clamp(changes, 1u, kMostProgressions);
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
    // its own and copied. The packet iterator lives while its tile is decoded.
    std::uint64_t tileBytes = 0;
    for (std::uint64_t t = 0; t < layout.tiles; ++t) {
        const Jpeg2000Structures s = jpeg2000TileStructures(layout, t);
        const std::uint64_t planes = layout.tiles > 1 ? s.samples * kBytesPerSample : 0;
        tileBytes =
            std::max(tileBytes, planes + structureBytes(s) + inclusionBytes(s, layout.sampling.size()));
    }
    return jpeg2000PlaneSamples(layout) * kBytesPerSample + tileBytes;
}

std::uint64_t jpeg2000DecodingWork(const Jpeg2000Layout& layout) {
    // Each walk steps through every layer, resolution and component, and every precinct of each, or
    // every position; a packet with a header names each code block of its precinct, once.
    const std::uint64_t components = layout.sampling.size();
    std::uint64_t work = 0;
    for (std::uint64_t t = 0; t < layout.tiles; ++t) {
        const Jpeg2000Structures s = jpeg2000TileStructures(layout, t);
        const std::uint64_t layered = s.resolutions * components;
        work +=
            s.walks * (s.layers * (layered + s.packets) + s.positions * layered) + s.layers * s.codeBlocks;
    }
    return work;
}

}  // namespace img::codec
