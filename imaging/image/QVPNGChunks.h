// QVParsePNGChunks: the chunk table of PNG data and, for an animated PNG, its frames and the chunks
// every frame shares, so that each frame can be cut out as a standalone PNG stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/imageio/ImageSource.h"

// The largest canvas (in pixels) the codec decodes or allocates, whatever a header says: the
// platform codecs' pixel budget.
inline constexpr std::uint64_t QVImageMaxCanvasPixels = img::kPixelBudget;

struct QVPNGChunk {
    std::uint32_t offset = 0;  // of the chunk's length field
    std::uint32_t type = 0;    // the four type bytes in memory order
    std::uint32_t length = 0;
    std::uint32_t crc = 0;  // as stored; never checked
};

struct QVAPNGFrameInfo {
    std::uint32_t chunkIndex = 0;  // first chunk after the frame's fcTL
    std::uint32_t chunkNum = 0;    // image-data chunks of the frame
    std::uint32_t chunkSize = 0;   // their total sizes (length + 12 each)
    std::uint32_t sequence = 0;
    std::uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0;
    std::uint16_t delayNum = 0, delayDen = 0;
    std::uint8_t disposeOp = 0, blendOp = 0;
};

struct QVPNGInfo {
    struct Header {
        std::uint32_t width = 0, height = 0;
        std::uint8_t bitDepth = 0, colorType = 0, compressionMethod = 0, filterMethod = 0,
                     interlaceMethod = 0;
    } header;
    std::vector<QVPNGChunk> chunks;
    std::vector<QVAPNGFrameInfo> frames;  // empty for a still PNG
    std::uint32_t loopCount = 0;
    std::vector<std::uint32_t> sharedChunkIndexes;
    std::uint64_t sharedSize = 0;
    std::uint32_t insertIndex = 0;  // first IDAT chunk
    bool firstFrameIsDefaultImage = false;
};

// Type values as the four bytes read in memory order.
std::uint32_t QVPNGChunkType(const char (&name)[5]);

// None when the data is not PNG, its chunk walk leaves the data, its header is missing or its
// canvas exceeds QVImageMaxCanvasPixels. Malformed animation chunks (counts, order, sequence
// numbers, frames leaving the canvas) give a still PNG (no frames).
std::unique_ptr<QVPNGInfo> QVParsePNGChunks(const std::uint8_t* bytes, std::size_t length);
