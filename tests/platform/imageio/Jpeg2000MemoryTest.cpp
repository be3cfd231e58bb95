// What OpenJPEG holds while it decodes (planes of 32-bit samples, a structure per code block and per
// precinct) is counted from the code stream's headers and bounded in bytes before the library starts.
// Code streams are made here: one tile-part of empty packets, a few dozen bytes for any size.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Jpeg2000Header.h"
#include "testkit/TestData.h"
#include "tests/platform/imageio/Jpeg2000HeaderWithin.h"

using namespace img;

namespace jpeg2000_memory_test {
namespace {

// Big-endian fields and marker segments, appended.
struct Writer {
    ns::Data d;
    Writer& u8(unsigned v) {
        d.push_back(static_cast<std::uint8_t>(v));
        return *this;
    }
    Writer& u16(unsigned v) { return u8(v >> 8).u8(v); }
    Writer& u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
    Writer& bytes(const ns::Data& more) {
        d.insert(d.end(), more.begin(), more.end());
        return *this;
    }
    Writer& segment(unsigned marker, const ns::Data& body) {
        return u16(marker).u16(static_cast<unsigned>(body.size() + 2)).bytes(body);
    }
};

struct CodingStyle {
    unsigned levels = 0;
    unsigned xcb = 4, ycb = 4;  // code blocks of 2^(xcb + 2) x 2^(ycb + 2)
    ns::Data precincts = {};    // one byte per resolution, none: not given
    unsigned layers = 1;        // COD only
    unsigned order = 0;         // COD only: 0 layer first ... 2 resolution-position, 4 component first
};

// The same precinct size exponents, width | height << 4, for each resolution of `levels`.
ns::Data precinctsOf(unsigned levels, std::uint8_t sizes) {
    return ns::Data(levels + 1, sizes);
}

ns::Data spcod(const CodingStyle& s) {
    ns::Data d{static_cast<std::uint8_t>(s.levels), static_cast<std::uint8_t>(s.xcb),
               static_cast<std::uint8_t>(s.ycb), 0, 1};
    d.insert(d.end(), s.precincts.begin(), s.precincts.end());
    return d;
}

// COD (the reversible transform) and COC segments.
ns::Data cod(const CodingStyle& s) {
    ns::Data body{static_cast<std::uint8_t>(s.precincts.empty() ? 0 : 1), static_cast<std::uint8_t>(s.order),
                  static_cast<std::uint8_t>(s.layers >> 8), static_cast<std::uint8_t>(s.layers), 0};
    const ns::Data rest = spcod(s);
    body.insert(body.end(), rest.begin(), rest.end());
    return Writer{}.segment(0xFF52, body).d;
}
ns::Data coc(unsigned component, const CodingStyle& s) {
    ns::Data body{static_cast<std::uint8_t>(component),
                  static_cast<std::uint8_t>(s.precincts.empty() ? 0 : 1)};
    const ns::Data rest = spcod(s);
    body.insert(body.end(), rest.begin(), rest.end());
    return Writer{}.segment(0xFF53, body).d;
}

// A POC segment of `entries` progressions, each over every resolution, component and layer.
ns::Data poc(unsigned entries) {
    ns::Data body;
    for (unsigned i = 0; i < entries; ++i) body.insert(body.end(), {0, 0, 0xFF, 0xFF, 33, 0xFF, 0});
    return Writer{}.segment(0xFF5F, body).d;
}

struct Stream {
    std::uint32_t width = 64, height = 64;
    unsigned components = 1;
    std::uint32_t tile = 0;  // 0: one tile
    CodingStyle style = {};
    ns::Data mainHeader = {};  // more segments after COD and QCD
    // A tile-part for each of the first tiles, with these segments in its header.
    std::vector<ns::Data> tileParts = {{}};
    std::uint32_t x0 = 0, y0 = 0;  // the image's origin on the canvas (the tiles' is 0, 0)
};

// SOC, SIZ (8-bit components), COD, QCD, then the tile-parts, each with an empty packet for each
// component and resolution, and EOC.
ns::Data codeStream(const Stream& s) {
    Writer w;
    w.u16(0xFF4F).u16(0xFF51).u16(38 + 3 * s.components).u16(0);
    const std::uint32_t tile = s.tile ? s.tile : std::max(s.x0 + s.width, s.y0 + s.height);
    for (std::uint32_t v : {s.x0 + s.width, s.y0 + s.height, s.x0, s.y0, tile, tile, 0u, 0u}) w.u32(v);
    w.u16(s.components);
    for (unsigned c = 0; c < s.components; ++c) w.u8(7).u8(1).u8(1);
    w.bytes(cod(s.style)).segment(0xFF5C, ns::Data(2 + 3 * s.style.levels, 0x40));  // no quantisation
    w.bytes(s.mainHeader);
    const std::size_t packets = s.components * (s.style.levels + 1);
    for (std::size_t t = 0; t < s.tileParts.size(); ++t) {
        const ns::Data& header = s.tileParts[t];
        w.u16(0xFF90).u16(10).u16(static_cast<unsigned>(t));
        w.u32(static_cast<std::uint32_t>(12 + header.size() + 2 + packets)).u8(0).u8(1);
        w.bytes(header).u16(0xFF93).bytes(ns::Data(packets, 0));
    }
    return w.u16(0xFFD9).d;
}

struct Outcome {
    bool decoded = false;
    std::string error;
    std::uint64_t readers = 0;  // handed to the library
};

// The layout, read under a deadline (a reader that loops fails the test instead of hanging it).
std::optional<codec::Jpeg2000Layout> layoutOf(const ns::Data& data) {
    std::optional<codec::Jpeg2000Layout> layout;
    EXPECT_TRUE(jpeg2000_test::readLayoutWithin(data, layout));
    return layout;
}

// What the library builds for one tile of `data`, and holds and walks for all of it.
struct Counted {
    codec::Jpeg2000Structures tile;
    std::uint64_t bytes = 0, work = 0;
};
std::optional<Counted> count(const ns::Data& data, std::uint64_t tile) {
    const auto layout = layoutOf(data);
    if (!layout) return std::nullopt;
    return Counted{codec::jpeg2000TileStructures(*layout, tile), codec::jpeg2000DecodingBytes(*layout),
                   codec::jpeg2000DecodingWork(*layout)};
}

// The header is read first under the deadline; the decode reads it again.
Outcome decode(const ns::Data& data, PixelBudget budget = {}) {
    Outcome o;
    std::optional<codec::Jpeg2000Layout> layout;
    if (const auto read = jpeg2000_test::readLayoutWithin(data, layout); !read) {
        ADD_FAILURE() << read.message();
        o.error = read.message();
        return o;
    }
    std::vector<ImageSource::Frame> frames;
    const std::uint64_t before = codec::jpeg2000ReadersStarted();
    o.decoded = codec::decodeJPEG2000(data, frames, o.error, budget);
    o.readers = codec::jpeg2000ReadersStarted() - before;
    return o;
}

const CodingStyle kSmallestBlocks{0, 0, 0};  // 4 x 4

ns::Data join(ns::Data a, const ns::Data& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The stream with its first tile-part's length (Psot) set to `length`.
ns::Data withTilePartLength(ns::Data d, std::uint32_t length) {
    const std::uint8_t sot[] = {0xFF, 0x90};
    const auto at = static_cast<std::size_t>(std::search(d.begin(), d.end(), sot, sot + 2) - d.begin());
    for (int i = 0; i < 4; ++i) d[at + 6 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    return d;
}

}  // namespace

// Found by audit: a 94-byte code stream of 8192 x 8192 with four components passed the pixel and
// sample checks, and decoding held 1 GB; 4 x 4 code blocks on a quarter of that held 1.9 GB. What
// the library will hold is now counted (samples x 4 bytes for every plane, and a structure per code
// block and precinct) and refused past the budget before it starts; an ordinary picture decodes.
TEST(ImgJpeg2000Memory, RegressionWhatTheLibraryHoldsIsBoundedBeforeItStarts) {
    const CodingStyle twoPixelBlocks{0, 0, 0, {0x11}};  // 2 x 2 precincts make 2 x 2 code blocks
    const struct {
        const char* what;
        ns::Data data;
        bool refused;
    } cases[] = {
        {"8192 x 8192, 4 components, one tile", codeStream({8192, 8192, 4}), true},
        {"4096 x 4096, 4 components, 4 x 4 code blocks", codeStream({4096, 4096, 4, 0, kSmallestBlocks}),
         true},
        // Its planes (64 MB) pass; its million code blocks do not.
        {"2048 x 2048, 4 components, 4 x 4 code blocks", codeStream({2048, 2048, 4, 0, kSmallestBlocks}),
         true},
        {"the same through a tile-part's COD", codeStream({2048, 2048, 4, 0, {}, {}, {cod(kSmallestBlocks)}}),
         true},
        {"2 x 2 code blocks in one component through COC",
         codeStream({2048, 2048, 4, 0, {}, coc(2, twoPixelBlocks)}), true},
        {"the same after a marker the library skips",
         codeStream({2048, 2048, 4, 0, {}, join({0xFF, 0x30}, coc(0, twoPixelBlocks))}), true},
        {"2048 x 2048, 4 components, 64 x 64 code blocks", codeStream({2048, 2048, 4}), false},
        {"1242 x 2208 RGB, 5 levels", codeStream({1242, 2208, 3, 0, {5}}), false},
    };
    EXPECT_EQ(cases[0].data.size(), 94u);
    for (const auto& c : cases) {
        const Outcome o = decode(c.data);
        if (c.refused) {
            EXPECT_EQ(o.readers, 0u) << c.what << ": " << o.error;
            EXPECT_NE(o.error.find("MB to decode"), std::string::npos) << c.what << ": " << o.error;
            EXPECT_NE(o.error.find("more than the 256 MB allowed"), std::string::npos) << o.error;
        } else {
            EXPECT_EQ(o.readers, 1u) << c.what << ": " << o.error;
            EXPECT_TRUE(o.decoded) << c.what << ": " << o.error;
        }
    }
}

// The count for shapes worked out by hand: code blocks of every band of every resolution (clipped
// by the precincts), a precinct for each band it covers, the planes of a tile when there are
// several tiles, and the packet iterator's flags: 2 bytes for each of two layers (one, and one
// more), each resolution and component, for the precincts of the widest resolution.
TEST(ImgJpeg2000Memory, CountsCodeBlocksPrecinctsAndPlanes) {
    const struct {
        const char* what;
        ns::Data data;
        std::uint64_t tile;
        std::uint64_t codeBlocks, precincts, bytes;
    } cases[] = {
        {"64 x 64, one code block", codeStream({}), 0, 1, 1, 4 * 4096 + 400 + 160 + 4},
        // Resolution 0: 25 x 15 in 4 x 4 blocks (7 x 4); 1: three bands of 25 x 15 (7 x 4 each);
        // 2: three bands of 50 x 30 (13 x 8 each). One precinct per band.
        {"100 x 60, 2 levels, 4 x 4 blocks", codeStream({100, 60, 1, 0, {2, 0, 0}}), 0, 28 + 84 + 312, 7,
         4 * 6000 + 424 * 400 + 7 * 160 + 4 * 3},
        // Resolution 0: 512 x 512 in 2 x 2 precincts and blocks; 1: 1024 x 1024 in 2 x 2 precincts,
        // their three bands in 1 x 1 blocks.
        {"1024 x 1024, 1 level, 2 x 2 precincts", codeStream({1024, 1024, 1, 0, {1, 4, 4, {0x11, 0x11}}}), 0,
         65536 + 786432, 65536 + 786432, 4 * 1048576 + 851968 * 560 + 4 * 2 * 262144},
        {"2048 x 2048 in 16 tiles, 4 x 4 blocks", codeStream({2048, 2048, 1, 512, kSmallestBlocks}), 0, 16384,
         1, 4 * 2048 * 2048 + 4 * 512 * 512 + 16384 * 400 + 160 + 4},
        {"COC: 4 x 4 blocks in the second of two components",
         codeStream({64, 64, 2, 0, {}, coc(1, kSmallestBlocks)}), 0, 1 + 256, 2,
         4 * 8192 + 257 * 400 + 2 * 160 + 4 * 2},
        // As the library reads them: a later COD replaces an earlier one.
        {"4 x 4 blocks, then a COD of 64 x 64", codeStream({64, 64, 1, 0, kSmallestBlocks, cod({})}), 0, 1, 1,
         4 * 4096 + 400 + 160 + 4},
        {"a tile-part's COD: 4 x 4 blocks in tile 0",
         codeStream({128, 64, 1, 64, {}, {}, {cod(kSmallestBlocks)}}), 0, 256, 1,
         4 * 8192 + 4 * 4096 + 256 * 400 + 160 + 4},
        {"not in tile 1", codeStream({128, 64, 1, 64, {}, {}, {cod(kSmallestBlocks)}}), 1, 1, 1,
         4 * 8192 + 4 * 4096 + 256 * 400 + 160 + 4},
        {"not in tile 0", codeStream({128, 64, 1, 64, {}, {}, {{}, cod(kSmallestBlocks)}}), 0, 1, 1,
         4 * 8192 + 4 * 4096 + 256 * 400 + 160 + 4},
        // Resolution 0 (1 x 1 at 1, 1): a precinct, a block; 1 (1 x 1 at 2, 2): three precincts, its
        // high-pass bands empty in one direction; 2: three precincts, three bands of one block each.
        {"3 x 3 at 3, 3, 2 levels", codeStream({3, 3, 1, 0, {2}, {}, {{}}, 3, 3}), 0, 4, 7,
         4 * 9 + 4 * 400 + 7 * 160 + 4 * 3},
        // Resolutions 0 and 1 are empty; of resolution 2's bands only the diagonal one holds a block.
        {"1 x 1 at 3, 3, 2 levels", codeStream({1, 1, 1, 0, {2}, {}, {{}}, 3, 3}), 0, 1, 3,
         4 + 400 + 3 * 160 + 4 * 3},
        {"a COD in tile 1's tile-part", codeStream({128, 64, 1, 64, {}, {}, {{}, cod(kSmallestBlocks)}}), 1,
         256, 1, 4 * 8192 + 4 * 4096 + 256 * 400 + 160 + 4},
        {"the last tile-part's length left 0",
         withTilePartLength(codeStream({64, 64, 1, 0, {}, {}, {cod(kSmallestBlocks)}}), 0), 0, 256, 1,
         4 * 4096 + 256 * 400 + 160 + 4},
    };
    for (const auto& c : cases) {
        const auto counted = count(c.data, c.tile);
        ASSERT_TRUE(counted) << c.what;
        EXPECT_EQ(counted->tile.codeBlocks, c.codeBlocks) << c.what;
        EXPECT_EQ(counted->tile.precincts, c.precincts) << c.what;
        EXPECT_EQ(counted->bytes, c.bytes) << c.what;
    }
}

// The budgets in bytes and in steps hold at their edges, and a file at the edges decodes.
TEST(ImgJpeg2000Memory, BudgetHoldsAtItsEdge) {
    const ns::Data stream =
        codeStream({100, 60, 3, 0, {.levels = 2, .precincts = precinctsOf(2, 0x22), .layers = 20}});
    const auto counted = count(stream, 0);
    ASSERT_TRUE(counted);
    const std::uint64_t bytes = counted->bytes, work = counted->work;
    PixelBudget budget;
    budget.jpeg2000Bytes = bytes;
    budget.jpeg2000Work = work;
    const Outcome within = decode(stream, budget);
    EXPECT_TRUE(within.decoded) << within.error;
    budget.jpeg2000Bytes = bytes - 1;
    const Outcome beyond = decode(stream, budget);
    EXPECT_EQ(beyond.readers, 0u);
    EXPECT_NE(beyond.error.find("MB to decode"), std::string::npos) << beyond.error;
    budget.jpeg2000Bytes = bytes;
    budget.jpeg2000Work = work - 1;
    const Outcome longer = decode(stream, budget);
    EXPECT_EQ(longer.readers, 0u);
    EXPECT_NE(longer.error.find(std::to_string(work) + " steps to decode"), std::string::npos)
        << longer.error;
}

// Found by audit: the layer count was read and left out, while the library's packet iterator holds
// 2 bytes for every layer, resolution, component and precinct of the widest resolution (3 GB for a
// 108-byte code stream of 1024 x 1024 with 16 x 16 precincts and 65,535 layers, which decoded after
// 41 s at 1.85 GB) and walks every packet of every layer of every tile (4,096 tiles of 65,535 layers
// were still being walked after a minute). Both are counted from the main header and every
// tile-part header, and bounded before the library starts.
TEST(ImgJpeg2000Memory, RegressionLayersArePaidForBeforeTheLibraryStarts) {
    const CodingStyle sixteen{.levels = 5, .precincts = precinctsOf(5, 0x44), .layers = 65535};
    CodingStyle positionFirst = sixteen;
    positionFirst.order = 2;
    const CodingStyle fiveLevels{.levels = 5};
    CodingStyle manyLayers = fiveLevels;
    manyLayers.layers = 65535;
    const struct {
        const char* what;
        ns::Data data;
        const char* refusal;
    } cases[] = {
        // The two that cost the library least come first: with a bound broken, the first case handed
        // over ends the test.
        {"512 x 512, 16 x 16 precincts, 65,535 layers", codeStream({512, 512, 1, 0, sixteen}),
         "MB to decode"},
        {"1024 x 1024, 65,535 layers, no precincts", codeStream({1024, 1024, 1, 0, manyLayers}),
         "more than the 16777216 allowed"},
        {"1024 x 1024, the same with precincts", codeStream({1024, 1024, 1, 0, sixteen}), "MB to decode"},
        {"1024 x 1024, the same in a tile-part's COD, position first",
         codeStream({1024, 1024, 1, 0, fiveLevels, {}, {cod(positionFirst)}}), "MB to decode"},
        {"255 x 255, no levels, 1 x 1 precincts, 65,535 layers",
         codeStream({255, 255, 1, 0, {.precincts = {0x00}, .layers = 65535}}), "MB to decode"},
        {"4,096 tiles of 64 x 64, each tile-part's COD with 65,535 layers",
         codeStream({4096, 4096, 1, 64, fiveLevels, {}, std::vector<ns::Data>(4096, cod(manyLayers))}),
         "steps to decode"},
    };
    EXPECT_EQ(cases[2].data.size(), 108u);
    for (const auto& c : cases) {
        const Outcome o = decode(c.data);
        ASSERT_EQ(o.readers, 0u) << c.what << ": " << o.error;
        EXPECT_NE(o.error.find(c.refusal), std::string::npos) << c.what << ": " << o.error;
    }
}

// A file as an encoder writes it with 30 quality layers and 32 x 32 precincts (made with OpenJPEG:
// 128 x 128 RGB, 5 resolutions, 16 x 16 code blocks, resolution-position order, the last layer
// lossless, pixel (x, y) = (2x, 2y, x + y)) decodes, every layer of it.
TEST(ImgJpeg2000Memory, AFileWithTensOfLayersAndPrecinctsDecodes) {
    const ns::Data data = kxtest::testData("jpeg2000_128x128_rgb_30_layers_32_precincts.j2k");
    const auto layout = layoutOf(data);
    ASSERT_TRUE(layout);
    EXPECT_EQ(codec::jpeg2000TileStructures(*layout, 0).layers, 30u);
    auto source = ImageSource::createWithData(data);
    ASSERT_TRUE(source);
    ASSERT_EQ(source->count(), 1u) << source->error();
    auto image = source->createImageAtIndex(0);
    ASSERT_EQ(image->width(), 128);
    ASSERT_EQ(image->height(), 128);
    for (int y = 0; y < 128; y += 9)
        for (int x = 0; x < 128; x += 7) {
            const cg::RGBA8 expected{static_cast<std::uint8_t>(2 * x), static_cast<std::uint8_t>(2 * y),
                                     static_cast<std::uint8_t>(x + y), 255};
            ASSERT_EQ(image->pixel(x, y), expected) << x << ", " << y;
        }
}

// The packet iterator's share worked out by hand. Its flags: 2 bytes for each layer and one more,
// each resolution and component, for the precincts of the widest resolution. Its steps: each walk
// (one per progression) goes through every layer, resolution and component and every packet, and
// through every position of the smallest precinct for every resolution and component; a packet names
// each of its code blocks once.
TEST(ImgJpeg2000Memory, CountsThePacketIteratorsFlagsAndSteps) {
    const struct {
        const char* what;
        ns::Data data;
        std::uint64_t tile;
        std::uint64_t packets, widest, resolutions, positions, layers, walks;
        std::uint64_t bytes, work;
    } cases[] = {
        {"64 x 64, 3 layers", codeStream({.style = {.layers = 3}}), 0, 1, 1, 1, 1, 3, 1,
         4 * 4096 + 400 + 160 + 2 * 4, 3 * (1 + 1) + 1 + 3},
        // Resolution 0: 256 x 256 precincts; 1: 512 x 512, and as many positions (each 2 x 2).
        {"1024 x 1024, 1 level, 2 x 2 precincts", codeStream({1024, 1024, 1, 0, {1, 4, 4, {0x11, 0x11}}}), 0,
         65536 + 262144, 262144, 2, 262144, 1, 1, 4 * 1048576 + 851968 * 560 + 4 * 2 * 262144,
         (2 + 327680) + 262144 * 2 + 851968},
        // Resolution 0 (32 x 32) in 2 x 2 precincts and blocks; 1 in 4 x 4 precincts, its bands' in
        // 2 x 2 blocks. Both precincts span 4 x 4 of the image, the positions' step.
        {"64 x 64, 1 level, 2 x 2 then 4 x 4 precincts", codeStream({64, 64, 1, 0, {1, 4, 4, {0x11, 0x22}}}),
         0, 256 + 256, 256, 2, 256, 1, 1, 4 * 4096 + 1024 * 400 + 1024 * 160 + 4 * 2 * 256,
         (2 + 512) + 256 * 2 + 1024},
        // [3, 7) in 2 x 2 precincts: those at 2, 4 and 6, walked at 3, 4 and 6; a block each.
        {"4 x 4 at 3, 3, 2 x 2 precincts", codeStream({4, 4, 1, 0, {.precincts = {0x11}}, {}, {{}}, 3, 3}), 0,
         9, 9, 1, 9, 1, 1, 4 * 16 + 9 * 400 + 9 * 160 + 4 * 9, (1 + 9) + 9 + 9},
        {"7 layers in tile 0's COD", codeStream({128, 64, 1, 64, {}, {}, {cod({.layers = 7})}}), 0, 1, 1, 1,
         1, 7, 1, 4 * 8192 + 4 * 4096 + 560 + 2 * 8, (7 * 2 + 1 + 7) + (2 + 1 + 1)},
        {"not in tile 1", codeStream({128, 64, 1, 64, {}, {}, {cod({.layers = 7})}}), 1, 1, 1, 1, 1, 1, 1,
         4 * 8192 + 4 * 4096 + 560 + 2 * 8, (7 * 2 + 1 + 7) + (2 + 1 + 1)},
        // Each count at its most over the styles: the main header's blocks, the tile-part's layers.
        {"4 x 4 blocks, then 5 layers in a tile-part",
         codeStream({64, 64, 1, 0, kSmallestBlocks, {}, {cod({.layers = 5})}}), 0, 1, 1, 1, 1, 5, 1,
         4 * 4096 + 256 * 400 + 160 + 2 * 6, 5 * 2 + 1 + 5 * 256},
        {"progressions: 2 in the main header, 3 more in tile 0's",
         codeStream({128, 64, 1, 64, {}, poc(2), {poc(3)}}), 0, 1, 1, 1, 1, 1, 5,
         4 * 8192 + 4 * 4096 + 560 + 4, (5 * 3 + 1) + (2 * 3 + 1)},
        {"and 2 in tile 1", codeStream({128, 64, 1, 64, {}, poc(2), {poc(3)}}), 1, 1, 1, 1, 1, 1, 2,
         4 * 8192 + 4 * 4096 + 560 + 4, (5 * 3 + 1) + (2 * 3 + 1)},
        {"1 progression", codeStream({.mainHeader = poc(1)}), 0, 1, 1, 1, 1, 1, 1, 4 * 4096 + 560 + 4, 3 + 1},
        // The library refuses more than 31.
        {"40 progressions", codeStream({.mainHeader = join(poc(20), poc(20))}), 0, 1, 1, 1, 1, 1, 31,
         4 * 4096 + 560 + 4, 31 * 3 + 1},
    };
    for (const auto& c : cases) {
        const auto counted = count(c.data, c.tile);
        ASSERT_TRUE(counted) << c.what;
        const codec::Jpeg2000Structures& s = counted->tile;
        EXPECT_EQ(s.packets, c.packets) << c.what;
        EXPECT_EQ(s.widestResolution, c.widest) << c.what;
        EXPECT_EQ(s.resolutions, c.resolutions) << c.what;
        EXPECT_EQ(s.positions, c.positions) << c.what;
        EXPECT_EQ(s.layers, c.layers) << c.what;
        EXPECT_EQ(s.walks, c.walks) << c.what;
        EXPECT_EQ(counted->bytes, c.bytes) << c.what;
        EXPECT_EQ(counted->work, c.work) << c.what;
    }
}

// Coding styles the standard does not allow (and the library refuses) are refused as damaged before
// the library starts, in the main header and in a tile-part's; those at the limits are handed over.
TEST(ImgJpeg2000Memory, CodingStylesOutsideTheStandardAreRefusedBeforeTheLibraryStarts) {
    const auto withStyle = [](CodingStyle style) { return codeStream({64, 64, 1, 0, style}); };
    const struct {
        const char* what;
        ns::Data data;
        bool damaged;
    } cases[] = {
        {"32 levels", withStyle({32}), false},
        {"33 levels", withStyle({33}), true},
        {"blocks 1024 x 4", withStyle({0, 8, 0}), false},
        {"blocks 4 x 1024", withStyle({0, 0, 8}), false},
        {"blocks 2048 wide", withStyle({0, 9, 0}), true},
        {"blocks 2048 high", withStyle({0, 0, 9}), true},
        {"blocks 128 x 128 (an area over 4096)", withStyle({0, 5, 4}), true},
        {"precincts of 1 x 1 at resolution 0", withStyle({1, 4, 4, {0x00, 0x11}}), false},
        {"precincts 1 wide at resolution 1", withStyle({1, 4, 4, {0x11, 0x10}}), true},
        {"precincts 1 high at resolution 1", withStyle({1, 4, 4, {0x11, 0x01}}), true},
        {"precinct sizes cut short", withStyle({1, 4, 4, {0x11}}), true},
        {"COD cut short",
         codeStream({64, 64, 1, 0, {}, Writer{}.segment(0xFF52, {0, 0, 0, 1, 0, 0, 4, 4, 0}).d}), true},
        {"COC of a component not there", codeStream({64, 64, 1, 0, {}, coc(1, {})}), true},
        {"COC of the last component", codeStream({64, 64, 2, 0, {}, coc(1, {})}), false},
        {"COC with no style", codeStream({64, 64, 1, 0, {}, Writer{}.segment(0xFF53, {0}).d}), true},
        {"33 levels in a tile-part", codeStream({64, 64, 1, 0, {}, {}, {cod({33})}}), true},
        {"33 levels in the second tile-part", codeStream({128, 64, 1, 64, {}, {}, {{}, cod({33})}}), true},
        {"no layers", withStyle({.layers = 0}), true},
        {"65,535 layers", withStyle({.layers = 65535}), false},
        {"no layers in a tile-part", codeStream({64, 64, 1, 0, {}, {}, {cod({.layers = 0})}}), true},
        {"a progression", codeStream({64, 64, 1, 0, {}, poc(1)}), false},
        {"progressions with no entry", codeStream({64, 64, 1, 0, {}, Writer{}.segment(0xFF5F, {}).d}), true},
        {"a progression and a byte",
         codeStream({64, 64, 1, 0, {}, Writer{}.segment(0xFF5F, ns::Data(8, 0)).d}), true},
        {"a progression in a tile-part with a byte",
         codeStream({64, 64, 1, 0, {}, {}, {Writer{}.segment(0xFF5F, ns::Data(8, 0)).d}}), true},
    };
    for (const auto& c : cases) {
        const Outcome o = decode(c.data);
        EXPECT_EQ(o.readers, c.damaged ? 0u : 1u) << c.what << ": " << o.error;
        if (c.damaged) EXPECT_EQ(o.error, "damaged JPEG 2000 header") << c.what;
    }
}

// Headers that end inside a marker segment are read no further than the data: a segment cut short
// leaves the rest to the library (which refuses it), a coding style cut short is damaged. A tile-part
// whose length runs past the data ends the walk.
TEST(ImgJpeg2000Memory, HeadersCutShortAreReadNoFurtherThanTheData) {
    const ns::Data whole = codeStream({});
    const ns::Data siz(whole.begin(), whole.begin() + 45);  // SOC and SIZ alone
    const struct {
        const char* what;
        ns::Data data;
        bool damaged;
    } cases[] = {
        {"a marker alone", join(siz, {0xFF, 0x52}), false},
        {"half a length", join(siz, {0xFF, 0x52, 0}), false},
        {"a length of 0", join(siz, {0xFF, 0x52, 0, 0}), false},
        {"a length of 1", join(siz, {0xFF, 0x52, 0, 1}), false},
        {"a length past the data", join(siz, {0xFF, 0x52, 0, 14, 0, 0, 0, 1}), false},
        {"COD before its style", join(siz, {0xFF, 0x52, 0, 6, 0, 0, 0, 1}), true},
        {"COC before its style", join(siz, {0xFF, 0x53, 0, 3, 0}), true},
        {"a tile-part past the data", withTilePartLength(codeStream({}), 0xFFFF), false},
    };
    for (const auto& c : cases) {
        const Outcome o = decode(ns::Data(c.data));  // a copy holds no bytes past its end
        EXPECT_EQ(o.readers, c.damaged ? 0u : 1u) << c.what << ": " << o.error;
        if (c.damaged) EXPECT_EQ(o.error, "damaged JPEG 2000 header") << c.what;
    }
}

}  // namespace jpeg2000_memory_test
