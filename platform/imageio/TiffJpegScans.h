// What libjpeg holds to decode a JPEG-compressed TIFF page beyond its rows: a strip or tile whose
// stream has more than one scan (progressive, or components in scans of their own) is read whole into
// its coefficients before its first row comes out.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <optional>

#include "platform/foundation/Value.h"

namespace img::codec {

// The bytes of coefficients libjpeg holds for the largest strip or tile of the current page (of `file`)
// whose stream has more than one scan, read from each stream's header as libtiff reads it: 0 when no
// stream has more than one, or the page is not JPEG-compressed. libtiff decodes one strip or tile at a
// time and lets go of its coefficients before the next. (The old-style JPEG compression hands libjpeg
// one scan of its own making, of all components, and refuses progressive streams: it holds none.)
// Strips naming the same stream are read once, and the count ends at the first stream libtiff fails
// on; empty when reading the headers would cost more than reading the file once, which only strips
// naming overlapping bytes, or planes stored apart with many damaged streams, do.
std::optional<std::uint64_t> tiffJpegCoefficientBytes(TIFF* tif, const ns::Data& file);

}  // namespace img::codec
