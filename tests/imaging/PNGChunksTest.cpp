/*
 * Checks QVParsePNGChunks against a small animated PNG built by the fixtures as a list of chunks.
 * Each case edits that list, joins it behind the PNG signature and classifies the parser's answer
 * as refused, a still image with no frames, or an animation. Further tests cover truncated or
 * unsigned data and where the parser locates each frame's data chunks, the chunks shared by every
 * frame, the insert position, whether the default image is frame 0, and the loop count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

#include "imaging/image/QVPNGChunks.h"
#include "tests/imaging/ImageFixtures.h"

namespace {

using fixtures::ApngFrame;
using fixtures::Chunk;
using fixtures::kBlue;
using fixtures::kRed;

// A 4x4 canvas whose default image is frame 0, then a 2x2 frame at (1, 1):
// IHDR acTL fcTL IDAT fcTL fdAT IEND.
std::vector<Chunk> animation() {
    return fixtures::chunksOf(fixtures::apng(
        fixtures::solid(4, 4, kRed),
        {ApngFrame{fixtures::solid(4, 4, kRed)}, ApngFrame{fixtures::solid(2, 2, kBlue), 1, 1}}, true));
}

// The post-decrement compares nth before lowering it, so nth = 1 skips the first match and returns
// the second. When no match exists, the test is marked failed and 0 is returned.
std::size_t indexOf(const std::vector<Chunk>& chunks, const std::string& type, int nth = 0) {
    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (chunks[i].type == type && nth-- == 0) return i;
    ADD_FAILURE() << "no " << type;
    return 0;
}

void setBE32(ns::Data& data, std::size_t at, std::uint32_t v) {
    // Writes v big-endian: the top byte goes first, so 3 becomes 00 00 00 03.
    for (int i = 0; i < 4; ++i) data[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

// Numbers the frame control and frame data chunks 0, 1, 2... in their order.
void renumber(std::vector<Chunk>& chunks) {
    // Used after chunks are inserted or moved, so the sequence numbers stay consecutive. The edit
    // under test is then the only broken rule, as a gap alone already gives a still image.
    std::uint32_t sequence = 0;
    for (Chunk& c : chunks)
        if (c.type == "fcTL" || c.type == "fdAT") setBE32(c.data, 0, sequence++);
}

ns::Data join(const std::vector<Chunk>& chunks) {
    // The eight-byte PNG signature. putChunk appends each chunk after it, and the other tests
    // count 12 bytes per chunk beyond its data.
    ns::Data out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (const Chunk& c : chunks) fixtures::putChunk(out, c.type.c_str(), c.data);
    return out;
}

enum class Outcome { Refused, Still, Animated };

// Parsed from a buffer of exactly the data's size, so that a read past its end is caught.
Outcome parse(const ns::Data& data) {
    auto copy = std::make_unique<std::uint8_t[]>(data.size());
    std::memcpy(copy.get(), data.data(), data.size());
    auto info = QVParsePNGChunks(copy.get(), data.size());
    if (!info) return Outcome::Refused;
    return info->frames.empty() ? Outcome::Still : Outcome::Animated;
}

TEST(PNGChunks, EveryBrokenRuleGivesAStillImageOrNone) {
    using Edit = std::function<void(std::vector<Chunk>&)>;
    const struct {
        const char* name;
        Edit edit;
        Outcome outcome;
    } cases[] = {
        {"well formed", [](auto&) {}, Outcome::Animated},
        {"a second acTL",
         [](auto& c) { c.insert(c.begin() + indexOf(c, "acTL") + 1, c[indexOf(c, "acTL")]); },
         Outcome::Still},
        {"fcTL followed by a text chunk",
         [](auto& c) {
             // The text chunk sits between the second frame's fcTL and its fdAT.
             c.insert(c.begin() + indexOf(c, "fcTL", 1) + 1, Chunk{"tEXt", ns::Data{'k', 0, 'v'}});
         },
         Outcome::Still},
        {"fdAT right after the default image",
         [](auto& c) {
             // A copy of the frame data goes directly after IDAT, and renumbering keeps the
             // sequence valid, so only its position is wrong.
             c.insert(c.begin() + indexOf(c, "IDAT") + 1, c[indexOf(c, "fdAT")]);
             renumber(c);
         },
         Outcome::Still},
        {"default image split by another chunk",
         [](auto& c) {
             const std::size_t idat = indexOf(c, "IDAT");
             const Chunk copy = c[idat];
             // The result is IDAT, tEXt, IDAT, so the default image's data is no longer
             // contiguous.
             c.insert(c.begin() + idat + 1, {Chunk{"tEXt", ns::Data{'k', 0, 'v'}}, copy});
         },
         Outcome::Still},
        {"acTL counting three frames", [](auto& c) { setBE32(c[indexOf(c, "acTL")].data, 0, 3); },
         Outcome::Still},
        {"no IEND", [](auto& c) { c.pop_back(); }, Outcome::Still},
        {"acTL of nine bytes", [](auto& c) { c[indexOf(c, "acTL")].data.push_back(0); }, Outcome::Still},
        {"fcTL of 27 bytes", [](auto& c) { c[indexOf(c, "fcTL", 1)].data.push_back(0); }, Outcome::Still},
        {"fdAT holding only its sequence number", [](auto& c) { c[indexOf(c, "fdAT")].data.resize(4); },
         Outcome::Still},
        {"a frame whose data is the default image, which is not a frame",
         [](auto& c) {
             // IHDR acTL fcTL fdAT fcTL IDAT IEND: the second frame has no data of its own.
             const std::size_t first = indexOf(c, "fcTL"), second = indexOf(c, "fcTL", 1);
             // The second fcTL moves to the front of the first fcTL together with the fdAT that
             // follows it.
             std::vector<Chunk> moved(c.begin() + second, c.begin() + second + 2);
             c.erase(c.begin() + second, c.begin() + second + 2);
             c.insert(c.begin() + first, moved.begin(), moved.end());
             renumber(c);
         },
         Outcome::Still},
        {"frame of width 0", [](auto& c) { setBE32(c[indexOf(c, "fcTL", 1)].data, 4, 0); }, Outcome::Still},
        {"frame of height 0", [](auto& c) { setBE32(c[indexOf(c, "fcTL", 1)].data, 8, 0); }, Outcome::Still},
        {"frame touching the bottom right corner",
         [](auto& c) {
             // In fcTL data, offset 12 is the x offset and 16 is the y offset. A 2x2 frame at (2,
             // 2) ends at 4, exactly the canvas edge, which is still accepted; an offset of 3
             // reaches 5 and is not.
             setBE32(c[indexOf(c, "fcTL", 1)].data, 12, 2);
             setBE32(c[indexOf(c, "fcTL", 1)].data, 16, 2);
         },
         Outcome::Animated},
        {"frame one row below the canvas", [](auto& c) { setBE32(c[indexOf(c, "fcTL", 1)].data, 16, 3); },
         Outcome::Still},
        {"sequence numbers with a gap", [](auto& c) { setBE32(c[indexOf(c, "fdAT")].data, 0, 4); },
         Outcome::Still},
        {"a chunk after the end chunk",
         [](auto& c) {
             // A chunk after IEND does not disturb the animation.
             c.push_back(Chunk{"tEXt", ns::Data{'k', 0, 'v'}});
         },
         Outcome::Animated},
        {"frame one column right of the canvas",
         [](auto& c) { setBE32(c[indexOf(c, "fcTL", 1)].data, 12, 3); }, Outcome::Still},
        {"header and end only",
         [](auto& c) {
             // Only IHDR and IEND remain, so there is no image data at all.
             c = {c.front(), c.back()};
         },
         Outcome::Refused},
        {"header of 14 bytes", [](auto& c) { c.front().data.push_back(0); }, Outcome::Refused},
        {"header under another name", [](auto& c) { c.front().type = "iHDR"; }, Outcome::Refused},
        {"canvas of width 0", [](auto& c) { setBE32(c.front().data, 0, 0); }, Outcome::Refused},
        {"canvas of height 0", [](auto& c) { setBE32(c.front().data, 4, 0); }, Outcome::Refused},
    };
    // Every case edits a fresh copy of the animation, so edits do not accumulate from one case to
    // the next.
    for (const auto& c : cases) {
        std::vector<Chunk> chunks = animation();
        c.edit(chunks);
        EXPECT_EQ(parse(join(chunks)), c.outcome) << c.name;
    }
}

// IEND occupies the final 12 bytes: length, type and CRC with no data. Setting its length field to
// 1 makes the chunk claim a byte that is not there.
TEST(PNGChunks, AChunkReachingPastTheDataIsRefused) {
    ns::Data data = join(animation());
    ASSERT_EQ(parse(data), Outcome::Animated);
    // The end chunk announces one byte more than the data holds.
    setBE32(data, data.size() - 12, 1);
    EXPECT_EQ(parse(data), Outcome::Refused);
    // Data that stops between chunks has no end chunk: the image shows, without its animation.
    const ns::Data whole = join(animation());
    // Dropping the final byte leaves 11 of the end chunk's 12 bytes. The test expects a still
    // image here, unlike the refusal for the over-long length above.
    EXPECT_EQ(parse(ns::Data(whole.begin(), whole.end() - 1)), Outcome::Still);
}

TEST(PNGChunks, DataWithoutTheSignatureIsRefused) {
    ns::Data data = join(animation());
    ASSERT_EQ(parse(data), Outcome::Animated);
    // A single changed signature byte is enough for refusal.
    data[1] = 'Q';
    EXPECT_EQ(parse(data), Outcome::Refused);
}

// Where each frame's data lies, which chunks every frame shares and where frame data is put in.
TEST(PNGChunks, FramesAndSharedChunksAreLocated) {
    const auto canvas = fixtures::solid(4, 4, kRed);
    const ApngFrame whole{fixtures::solid(4, 4, kRed)}, corner{fixtures::solid(2, 2, kBlue), 1, 1};
    // The default image's data cut in two chunks.
    std::vector<Chunk> split = animation();
    {
        // The default image's IDAT is cut after its fifth data byte into two IDAT chunks, which
        // gives the third case's layout.
        const std::size_t idat = indexOf(split, "IDAT");
        Chunk second{"IDAT", ns::Data(split[idat].data.begin() + 5, split[idat].data.end())};
        split[idat].data.resize(5);
        split.insert(split.begin() + idat + 1, second);
    }
    struct Frame {
        // chunkIndex is the position of a frame's first data chunk (IDAT or fdAT, never fcTL), and
        // chunkNum is how many consecutive data chunks it spans.
        std::uint32_t chunkIndex, chunkNum;
    };
    const struct {
        const char* name;
        std::vector<Chunk> chunks;
        std::vector<Frame> frames;
        std::vector<std::uint32_t> shared;
        std::uint32_t insertIndex;
        bool defaultIsFrame;
        std::uint32_t loops;
    } cases[] = {
        // IHDR acTL fcTL IDAT fcTL fdAT IEND
        {"default image is frame 0",
         fixtures::chunksOf(fixtures::apng(canvas, {whole, corner}, true, 3)),
         {{3, 1}, {5, 1}},
         {0, 6},
         3,
         true,
         3},
        // IHDR acTL IDAT fcTL fdAT fcTL fdAT IEND
        {"hidden default image",
         fixtures::chunksOf(fixtures::apng(canvas, {whole, corner}, false)),
         {{4, 1}, {6, 1}},
         {0, 7},
         2,
         false,
         0},
        // IHDR acTL fcTL IDAT IDAT fcTL fdAT IEND
        {"default image in two chunks", split, {{3, 2}, {6, 1}}, {0, 7}, 3, true, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ns::Data data = join(c.chunks);
        // No exact-size copy is made here, because only the located positions and sizes are
        // checked.
        auto info = QVParsePNGChunks(data.data(), data.size());
        ASSERT_TRUE(info);
        ASSERT_EQ(info->chunks.size(), c.chunks.size());
        ASSERT_EQ(info->frames.size(), c.frames.size());
        for (std::size_t i = 0; i < c.frames.size(); ++i) {
            const QVAPNGFrameInfo& f = info->frames[i];
            EXPECT_EQ(f.chunkIndex, c.frames[i].chunkIndex) << i;
            EXPECT_EQ(f.chunkNum, c.frames[i].chunkNum) << i;
            std::uint32_t size = 0;
            // A frame's chunkSize is the sum of each of its chunks' data length plus 12.
            for (std::uint32_t k = f.chunkIndex; k < f.chunkIndex + f.chunkNum; ++k)
                size += info->chunks[k].length + 12;
            EXPECT_EQ(f.chunkSize, size) << i;
        }
        EXPECT_EQ(info->sharedChunkIndexes, c.shared);
        std::uint64_t sharedSize = 0;
        // Only IHDR and IEND are expected as shared chunks in all three layouts. insertIndex is
        // the position of the first IDAT: 3 in the first and third layouts and 2 when the default
        // image is hidden.
        for (std::uint32_t k : c.shared) sharedSize += info->chunks[k].length + 12;
        EXPECT_EQ(info->sharedSize, sharedSize);
        EXPECT_EQ(info->insertIndex, c.insertIndex);
        EXPECT_EQ(info->firstFrameIsDefaultImage, c.defaultIsFrame);
        EXPECT_EQ(info->loopCount, c.loops);
    }
}

}  // namespace
