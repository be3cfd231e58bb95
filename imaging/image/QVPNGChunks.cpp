/*
 * Walks PNG bytes chunk by chunk into a table of offsets, types, lengths and stored checksums, and
 * reads the header. It then checks any animation the file carries: counts, sequence numbers, chunk
 * order and frame bounds. Only when every check passes does it fill in the frames, the loop count
 * and the chunks all frames share. A broken animation leaves a still PNG with no frames. A bad
 * signature, a walk that leaves the data, a missing header or an oversized canvas give no result
 * at all.
 */
#include "imaging/image/QVPNGChunks.h"

#include <cstring>

namespace {

// PNG stores all of its integers big-endian, so these reads assemble bytes most significant first,
// whatever the host byte order.
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

const std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Chunk order rules of an animation; false when one is broken.
bool checkOrder(QVPNGInfo& info) {
    // Types are compared in memory order, as QVPNGChunkType builds them, so the comparisons match
    // the raw type bytes on any host.
    const std::uint32_t IHDR = QVPNGChunkType("IHDR"), IDAT = QVPNGChunkType("IDAT"),
                        acTL = QVPNGChunkType("acTL"), fcTL = QVPNGChunkType("fcTL"),
                        fdAT = QVPNGChunkType("fdAT");
    bool seenIHDR = false, seenAcTL = false, seenFcTL = false, seenIDAT = false, idatRunEnded = false;
    const auto& c = info.chunks;
    for (std::size_t i = 0; i < c.size(); ++i) {
        const std::uint32_t t = c[i].type;
        // Any other chunk after an IDAT ends the IDAT run, so a later IDAT breaks the rule that
        // the default image's data is consecutive.
        if (seenIDAT && t != IDAT) idatRunEnded = true;
        if (t == IHDR) {
            if (i != 0 || seenIHDR) return false;
            seenIHDR = true;
        } else if (t == acTL) {
            if (seenAcTL) return false;
            seenAcTL = true;
        } else if (t == fcTL) {
            // An fcTL must be followed directly by its data: fdAT, or IDAT when the frame is the
            // default image. Only the first fcTL followed by IDAT sets the default-image flag.
            if (i + 1 == c.size() || (c[i + 1].type != fdAT && c[i + 1].type != IDAT)) return false;
            if (!seenFcTL && c[i + 1].type == IDAT) info.firstFrameIsDefaultImage = true;
            seenFcTL = true;
        } else if (t == fdAT) {
            // An fdAT may only continue a run that began at an fcTL.
            if (i == 0 || (c[i - 1].type != fcTL && c[i - 1].type != fdAT)) return false;
        } else if (t == IDAT) {
            if (idatRunEnded) return false;
            if (!seenIDAT) info.insertIndex = static_cast<std::uint32_t>(i);
            seenIDAT = true;
        }
    }
    // A valid animation needs a header, an acTL, at least one fcTL and default image data.
    return seenAcTL && seenFcTL && seenIDAT && seenIHDR;
}

}  // namespace

// The four name bytes are copied without swapping. The result therefore equals a memcpy of the
// same type bytes from the file, which is how the parser reads them.
std::uint32_t QVPNGChunkType(const char (&name)[5]) {
    std::uint32_t t;
    std::memcpy(&t, name, 4);
    return t;
}

std::unique_ptr<QVPNGInfo> QVParsePNGChunks(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < 32 || std::memcmp(bytes, kSignature, 8) != 0) return nullptr;
    // Offsets are kept in 32 bits in the table, so longer data is not PNG this parser accepts.
    if (length > UINT32_MAX) return nullptr;
    const std::uint32_t IEND = QVPNGChunkType("IEND"), acTL = QVPNGChunkType("acTL"),
                        fcTL = QVPNGChunkType("fcTL"), fdAT = QVPNGChunkType("fdAT"),
                        IDAT = QVPNGChunkType("IDAT"), IHDR = QVPNGChunkType("IHDR");
    std::vector<QVPNGChunk> chunks;
    bool animationInvalid = false;
    std::uint32_t acTLFrames = 0, acTLPlays = 0, fcTLCount = 0;
    std::int64_t lastSequence = -1;
    // Chunks start after the 8-byte signature. Each chunk is length(4), type(4), data and crc(4),
    // so it spans length + 12 bytes; a 13-byte IHDR at offset 8 ends at 33, where the next chunk
    // starts.
    std::uint64_t offset = 8;
    do {
        QVPNGChunk chunk;
        chunk.offset = static_cast<std::uint32_t>(offset);
        chunk.length = be32(bytes + offset);
        // offset is 64-bit, so adding a length near UINT32_MAX cannot wrap before this bounds
        // check.
        if (offset + chunk.length + 12 > length) return nullptr;
        std::memcpy(&chunk.type, bytes + offset + 4, 4);
        chunk.crc = be32(bytes + offset + 8 + chunk.length);
        const std::uint8_t* data = bytes + offset + 8;
        offset += std::uint64_t{chunk.length} + 12;
        chunks.push_back(chunk);
        // IEND is kept in the table and ends the walk, even if bytes follow it.
        if (chunk.type == IEND) break;
        if (chunk.type == acTL) {
            // A malformed acTL or fcTL does not stop the walk; it only marks the animation
            // invalid, so the file can still be read as a still image.
            if (chunk.length != 8) {
                animationInvalid = true;
            } else {
                acTLFrames = be32(data);
                acTLPlays = be32(data + 4);
            }
        } else if (chunk.type == fcTL || chunk.type == fdAT) {
            if (chunk.type == fcTL) {
                if (chunk.length != 26)
                    animationInvalid = true;
                else
                    ++fcTLCount;
            }
            // Sequence numbers of fcTL and fdAT together must run 0, 1, 2 and so on with no gap,
            // because lastSequence starts at -1.
            if (chunk.length < 5) {
                animationInvalid = true;
            } else {
                const std::int64_t sequence = be32(data);
                if (sequence != lastSequence + 1) animationInvalid = true;
                lastSequence = sequence;
            }
        }
    } while (offset + 12 <= length);

    // The header must be the first chunk with its fixed 13-byte length; fewer than three chunks
    // cannot hold a header, data and IEND.
    if (chunks.size() < 3 || chunks[0].type != IHDR || chunks[0].length != 13) return nullptr;
    auto info = std::make_unique<QVPNGInfo>();
    const std::uint8_t* h = bytes + chunks[0].offset + 8;
    info->header = {be32(h), be32(h + 4), h[8], h[9], h[10], h[11], h[12]};
    if (info->header.width == 0 || info->header.height == 0 ||
        std::uint64_t{info->header.width} * info->header.height > QVImageMaxCanvasPixels)
        return nullptr;
    info->chunks = std::move(chunks);
    // The acTL frame count must equal the fcTL count and be at least one, and the walk must have
    // ended on IEND; otherwise the still result is returned.
    if (animationInvalid || acTLFrames != fcTLCount || acTLFrames < 1 || info->chunks.back().type != IEND)
        return info;
    // The order check runs on a copy, so its side fields (default-image flag and insert index)
    // reach the result only together with the frames.
    QVPNGInfo checked = *info;
    if (!checkOrder(checked)) return info;

    std::vector<QVAPNGFrameInfo> frames;
    frames.reserve(fcTLCount);
    std::vector<std::uint32_t> shared;
    std::uint64_t sharedSize = 0;
    for (std::uint32_t i = 0; i < checked.chunks.size(); ++i) {
        const QVPNGChunk& c = checked.chunks[i];
        const std::uint8_t* d = bytes + c.offset + 8;
        if (c.type == acTL) continue;
        if (c.type == fcTL) {
            QVAPNGFrameInfo f;
            // chunkIndex points at the chunk after the fcTL, which checkOrder proved to be fdAT or
            // IDAT.
            f.chunkIndex = i + 1;
            f.sequence = be32(d);
            f.width = be32(d + 4);
            f.height = be32(d + 8);
            f.offsetX = be32(d + 12);
            f.offsetY = be32(d + 16);
            f.delayNum = be16(d + 20);
            f.delayDen = be16(d + 22);
            f.disposeOp = d[24];
            f.blendOp = d[25];
            // A frame must lie inside the canvas; otherwise the file is shown as a still PNG.
            if (f.width == 0 || f.height == 0 || std::uint64_t{f.offsetX} + f.width > checked.header.width ||
                std::uint64_t{f.offsetY} + f.height > checked.header.height)
                return info;
            frames.push_back(f);
        } else if (c.type == fdAT || (c.type == IDAT && checked.firstFrameIsDefaultImage)) {
            if (frames.empty()) return info;
            frames.back().chunkNum += 1;
            // A frame with fdAT lengths 1000 and 500 totals 1012 + 512 = 1524 bytes. Totals that
            // would pass 32 bits end the parse as a still image.
            const std::uint64_t size = std::uint64_t{frames.back().chunkSize} + c.length + 12;
            if (size > UINT32_MAX) return info;
            frames.back().chunkSize = static_cast<std::uint32_t>(size);
        } else if (c.type != IDAT) {
            shared.push_back(i);
            sharedSize += std::uint64_t{c.length} + 12;
        }
    }
    // A frame whose fcTL had no data chunk after it makes the whole file still.
    for (const auto& f : frames)
        if (f.chunkNum == 0) return info;
    checked.frames = std::move(frames);
    checked.loopCount = acTLPlays;
    checked.sharedChunkIndexes = std::move(shared);
    checked.sharedSize = sharedSize;
    *info = std::move(checked);
    return info;
}
