/*
 * Compresses a whole buffer into a single gzip stream in one pass. Each round calls deflate with
 * Z_FINISH into a 1 KiB stack chunk and appends what it produced until the stream ends. zlib
 * errors are logged under kWhere and yield nothing.
 */
#include "paysupport/rpc/DTGZipUtil.h"

#include <zlib.h>

#include <cstdint>

#include "platform/foundation/Log.h"

namespace {
constexpr const char* kWhere = "+[DTGZipUtil compressGZip:]";
constexpr std::size_t kChunk = 1024;
}  // namespace

std::optional<ns::Data> DTGZipUtil::compressGZip(const ns::Data& data) {
    // avail_in is a 32-bit uInt, so 2^32 bytes or more cannot be handed over in one call.
    if (data.empty() || data.size() >= (std::uint64_t{1} << 32)) return std::nullopt;
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    // Window bits 31: a deflate stream in the gzip wrapper.
    int status = deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK) {
        ns::Log(std::string(kWhere) + ": deflateInit2() failed with error " + std::to_string(status));
        return std::nullopt;
    }
    ns::Data out;
    // Only a capacity hint based on an expected 4:1 ratio; out still grows as needed.
    out.reserve(data.size() / 4);
    unsigned char chunk[kChunk];
    do {
        stream.next_out = chunk;
        stream.avail_out = kChunk;
        status = deflate(&stream, Z_FINISH);
        // Z_BUF_ERROR is not fatal here; the loop simply offers a fresh chunk again.
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            ns::Log(std::string(kWhere) + ": deflate() failed with error " + std::to_string(status));
            deflateEnd(&stream);
            return std::nullopt;
        }
        // kChunk minus the space left is the number of bytes this round wrote.
        out.insert(out.end(), chunk, chunk + (kChunk - stream.avail_out));
    } while (status != Z_STREAM_END);
    deflateEnd(&stream);
    return out;
}
