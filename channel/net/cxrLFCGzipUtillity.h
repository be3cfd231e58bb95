// cxrLFCGzipUtillity: the gzip compression and the inflation (gzip or zlib) behind the channel's
// body codec.
#pragma once

#include <cstddef>
#include <optional>

#include "platform/foundation/Value.h"

class cxrLFCGzipUtillity {
public:
    // gzip data (default level, 32 KiB window, memory level 8) in one output buffer of
    // 1.01 x input + 21 bytes; nullopt (logged) for empty input or a failure.
    static std::optional<ns::Data> gzipData(const ns::Data& pUncompressedData);
    // The inflated bytes of gzip or zlib data; empty input comes back unchanged; nullopt when the
    // data is not one complete stream (bytes after its end, a second gzip member, a cut stream) or
    // inflates to more than `maxSize` bytes, which is never exceeded while inflating.
    static std::optional<ns::Data> uncompressZippedData(const ns::Data& compressedData, std::size_t maxSize);
    cxrLFCGzipUtillity() = delete;
};
