/*
 * Compresses bytes to gzip in a single deflate pass and inflates gzip or zlib bytes under a size
 * cap, logging zlib failures with readable texts. gzipData sizes its output once with deflateBound
 * and finishes the stream in a Z_FINISH loop. uncompressZippedData grows its buffer in steps
 * capped one byte past the limit, and accepts only a single complete stream that consumes all
 * input. Every path that initialised a stream ends it before returning.
 */
#include "channel/net/cxrLFCGzipUtillity.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace {

constexpr const char* kGzipName = "+[cxrLFCGzipUtillity gzipData:]";

// Texts for the codes deflateInit2 can return; any other code falls to the default text.
const char* initErrorText(int code) {
    switch (code) {
        case Z_VERSION_ERROR:
            return "The version of zlib.h and the version of the library linked do not match.";
        case Z_MEM_ERROR:
            return "Insufficient memory.";
        case Z_STREAM_ERROR:
            return "Invalid parameter passed in to function.";
        default:
            return "Unknown error code.";
    }
}

const char* compressionErrorText(int code) {
    switch (code) {
        case Z_VERSION_ERROR:
            return "The version of zlib.h and the version of the library linked do not match.";
        case Z_BUF_ERROR:
            return "Ran out of output buffer for writing compressed bytes.";
        case Z_MEM_ERROR:
            return "Memory could not be allocated for processing.";
        case Z_DATA_ERROR:
            return "The deflate data was invalid or incomplete.";
        case Z_STREAM_ERROR:
            return "The stream state was inconsistent (e.g., next_in or next_out was NULL).";
        case Z_ERRNO:
            return "Error occured while reading file.";
        default:
            return "Unknown error code.";
    }
}

}  // namespace

std::optional<ns::Data> cxrLFCGzipUtillity::gzipData(const ns::Data& pUncompressedData) {
    // Empty input is refused before any zlib state exists, so there is nothing to end.
    if (pUncompressedData.empty()) {
        ns::Log(ns::format("%s: Error: Can't compress an empty or nil NSData object", kGzipName));
        return std::nullopt;
    }
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(pUncompressedData.data());
    stream.avail_in = static_cast<uInt>(pUncompressedData.size());
    // Window bits 31 are 15 plus 16: the largest window, written with a gzip header and trailer
    // instead of a zlib wrapper.
    int initError = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    if (initError != Z_OK) {
        ns::Log(ns::format("initError的值 = %d --- %s:deflateInit2() Error: \"%@\" Message: \"%s\"",
                           initError, kGzipName, initErrorText(initError), stream.msg ? stream.msg : ""));
        return std::nullopt;
    }
    // zlib's own bound, so that data that does not compress (small or random input) still fits with
    // the gzip wrapper.
    ns::Data out(deflateBound(&stream, static_cast<uLong>(pUncompressedData.size())));
    int result = Z_OK;
    // Z_FINISH returns Z_OK while output is still pending; each pass points the output at the
    // unused tail of the buffer, and Z_STREAM_END ends the loop once the trailer is written.
    while (result == Z_OK) {
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(out.size() - stream.total_out);
        result = deflate(&stream, Z_FINISH);
    }
    if (result != Z_STREAM_END) {
        ns::Log(ns::format("%s:zlib error while attempting compression: \"%@\" Message: \"%s\"", kGzipName,
                           compressionErrorText(result), stream.msg ? stream.msg : ""));
        deflateEnd(&stream);
        return std::nullopt;
    }
    deflateEnd(&stream);
    // Trims the bound-sized buffer to the bytes actually produced.
    out.resize(stream.total_out);
    return out;
}

std::optional<ns::Data> cxrLFCGzipUtillity::uncompressZippedData(const ns::Data& compressedData,
                                                                 std::size_t maxSize) {
    // Returned unchanged rather than as a failure, so an empty body passes straight through.
    if (compressedData.empty()) return compressedData;
    // avail_in is a uInt, so larger input could not be handed to zlib in one piece.
    if (compressedData.size() > std::numeric_limits<uInt>::max()) return std::nullopt;
    // The buffer grows by half the input at a time, and never past one byte over the cap: that
    // byte tells a stream that would exceed it.
    const std::size_t step = std::max<std::size_t>(compressedData.size() / 2, 1024);
    const std::size_t ceiling = maxSize + 1;
    ns::Data out(std::min(compressedData.size() + step, ceiling));
    z_stream stream{};
    stream.next_in = const_cast<Bytef*>(compressedData.data());
    stream.avail_in = static_cast<uInt>(compressedData.size());
    // Window bits 47 are 15 plus 32: zlib detects a gzip or zlib header by itself.
    if (inflateInit2(&stream, 47) != Z_OK) return std::nullopt;
    int status = Z_OK;
    while (status == Z_OK) {
        if (stream.total_out >= out.size()) {
            // Full at the ceiling: the loop stops with status still Z_OK, which the check below
            // turns into a refusal.
            if (out.size() >= ceiling) break;
            out.resize(std::min(out.size() + step, ceiling));
        }
        stream.next_out = out.data() + stream.total_out;
        stream.avail_out = static_cast<uInt>(
            std::min<std::size_t>(out.size() - stream.total_out, std::numeric_limits<uInt>::max()));
        // Z_OK means there is more to do and Z_STREAM_END marks the end of the stream; any other
        // code leaves the loop and fails the check below.
        status = inflate(&stream, Z_SYNC_FLUSH);
    }
    // One stream exactly: what follows its end (garbage, a second member) is refused.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0 && stream.total_out <= maxSize;
    const std::size_t size = stream.total_out;
    // The stream is ended even when the result is refused, and a failing inflateEnd also refuses
    // it.
    if (inflateEnd(&stream) != Z_OK || !whole) return std::nullopt;
    out.resize(size);
    return out;
}
