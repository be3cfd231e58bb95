// DTGZipUtil: gzip compression (level 9) of RPC request bodies.
#pragma once

#include <optional>

#include "platform/foundation/Value.h"

class DTGZipUtil {
public:
    // The gzip form of the bytes; nothing for no bytes, for 4 GiB or more, or when zlib fails.
    static std::optional<ns::Data> compressGZip(const ns::Data& data);

    DTGZipUtil() = delete;
};
