// The processor's gzip codec, on zlib.
#include <zlib.h>

#include <algorithm>

#include "paysdk/gateway/ZorPayProcessor.h"
#include "platform/foundation/Log.h"

namespace {

constexpr std::size_t kDeflateChunk = 16384;

}  // namespace

std::optional<ns::Data> ZorPayProcessor::gzipCompressWithData(const ns::Data& data) {
    if (data.empty()) return std::nullopt;
    z_stream stream{};
    // 31 is the 15-bit window plus 16, which makes zlib write a gzip header and trailer instead of
    // a zlib one.
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    ns::Data out(kDeflateChunk);
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    int status = Z_OK;
    do {
        // The output grows by 16 KB whenever deflate has filled it. A 40 KB result passes through
        // buffers of 16, 32 and 48 KB before the final trim to total_out.
        if (stream.total_out >= out.size()) out.resize(out.size() + kDeflateChunk);
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = deflate(&stream, Z_FINISH);
    } while (status == Z_OK && stream.avail_out == 0);
    deflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    out.resize(stream.total_out);
    return out;
}

std::optional<ns::Data> ZorPayProcessor::gzipDecompressWithData(const ns::Data& data) {
    if (data.empty()) return std::nullopt;
    // The buffer starts at the input size plus half and grows by half the input, capped at room. A
    // 1000-byte body starts at 1500 bytes and grows by 500.
    const std::size_t step = std::max<std::size_t>(data.size() / 2, 1);
    // One byte of room beyond the limit tells a stream of exactly the limit from a longer one.
    const std::size_t room = kGunzipLimit + 1;
    ns::Data out(std::min(data.size() + step, room));
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    // 47 is the 15-bit window plus 32, which lets inflate accept either a gzip or a zlib header.
    if (inflateInit2(&stream, 47) != Z_OK) return std::nullopt;
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out >= out.size()) {
            // A full buffer at the cap stops inflating with the status still Z_OK, so the tooLong
            // check below refuses the result.
            if (out.size() >= room) break;
            out.resize(std::min(out.size() + step, room));
        }
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        status = inflate(&stream, Z_SYNC_FLUSH);
    }
    const bool tooLong = stream.total_out > kGunzipLimit;
    if (tooLong) ns::Log("ZorPayProcessor: a gateway answer inflates beyond its limit; refused");
    if (inflateEnd(&stream) != Z_OK || status != Z_STREAM_END || tooLong) return std::nullopt;
    out.resize(stream.total_out);
    return out;
}
