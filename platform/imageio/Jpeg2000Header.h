// What a JPEG 2000 code stream's headers (its SIZ, COD, COC and POC markers, in the main header and
// in tile-part headers) and a JP2 file's header boxes announce, read without the library, so that what
// decoding would hold can be bounded before it starts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

namespace img::codec {

// How a tile-component is coded, as far as the library's structures go.
struct Jpeg2000CodingStyle {
    unsigned levels = 0;                       // decomposition levels
    unsigned blockWidth = 6, blockHeight = 6;  // code-block size exponents
    // Per resolution: the precincts' width exponent | height exponent << 4 (15 when none is given).
    std::array<std::uint8_t, 33> precincts;
    unsigned layers = 0;  // quality layers, given by COD only (0 in a COC)
    Jpeg2000CodingStyle() { precincts.fill(0xFF); }
};

struct Jpeg2000Layout {
    std::uint64_t width = 0, height = 0;  // of the image area
    std::uint64_t tiles = 0;              // in the tile grid
    std::vector<std::uint64_t> samples;   // of each component, as sub-sampled
    // Columns of a palette that decoding applies (a JP2 palette with its component mapping; 0 for
    // none): each becomes a component of its own, as large as the component it indexes.
    unsigned paletteColumns = 0;

    // The canvas: image area, tile grid and each component's sub-sampling.
    std::uint64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::uint64_t tileX0 = 0, tileY0 = 0, tileWidth = 0, tileHeight = 0;
    std::vector<std::pair<unsigned, unsigned>> sampling;  // dx, dy
    // The coding styles the headers give, with what each applies to (a tile or all, a component or
    // all), the last for each, sorted by tile (every tile last). Where several may apply to a
    // tile-component (COD and COC, of the main header and the tile's), the costliest counts.
    struct Style {
        static constexpr std::uint64_t kEveryTile = UINT64_MAX;
        static constexpr unsigned kEveryComponent = UINT32_MAX;
        std::uint64_t tile = kEveryTile;
        unsigned component = kEveryComponent;
        Jpeg2000CodingStyle style;
    };
    std::vector<Style> styles;
    // Progression order changes (POC entries) the headers give, by tile (every tile last): the library
    // adds a tile's own to those of the main header, and walks a tile's packets once for each (once
    // when there are none).
    std::vector<std::pair<std::uint64_t, unsigned>> orderChanges;
};

// Whether `data` starts as a bare code stream (SOC), rather than as a JP2 file.
bool isJpeg2000CodeStream(const ns::Data& data);

// The layout of a code stream (starting with SOC and SIZ) or of a JP2 file (its boxes up to the
// code stream, and the code stream's headers inside it); none when these are damaged or missing.
std::optional<Jpeg2000Layout> readJpeg2000Layout(const ns::Data& data);

// What the library builds and walks for one tile, each count at its largest over the styles that may
// apply to a component: code blocks, precincts (one per band they cover) and samples; and for the
// packet iterator, the packets of one layer (a precinct of every resolution of every component), the
// most precincts in one resolution, the most resolutions of a component, the positions its
// position-first orders step through, the layers and the walks (one per progression).
struct Jpeg2000Structures {
    std::uint64_t codeBlocks = 0, precincts = 0, samples = 0;
    std::uint64_t packets = 0, widestResolution = 0, resolutions = 0, positions = 0, layers = 0, walks = 1;
};
Jpeg2000Structures jpeg2000TileStructures(const Jpeg2000Layout& layout, std::uint64_t tile);

// The samples of the planes decoding holds: each component's, and a plane as large as the largest
// for each palette column.
std::uint64_t jpeg2000PlaneSamples(const Jpeg2000Layout& layout);

// The bytes the library holds at most while decoding the layout: a plane of 32-bit samples for every
// component and palette column, and the tile being decoded (its code blocks, precincts, the packet
// iterator's inclusion flags and, when there are several tiles, its own planes). It visits every
// tile: bound the tile grid first.
std::uint64_t jpeg2000DecodingBytes(const Jpeg2000Layout& layout);

// The steps the library takes at most through the packets of every tile: each layer, resolution and
// component, each packet, each code block a packet may name, and each position, in every walk. Like
// the bytes, it visits every tile.
std::uint64_t jpeg2000DecodingWork(const Jpeg2000Layout& layout);

}  // namespace img::codec
