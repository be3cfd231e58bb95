// What a JPEG 2000 code stream's main header (its SIZ marker) and a JP2 file's header boxes announce,
// read without the library, so that what decoding would hold can be bounded before it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

namespace img::codec {

struct Jpeg2000Layout {
    std::uint64_t width = 0, height = 0;  // of the image area
    std::uint64_t tiles = 0;              // in the tile grid
    std::vector<std::uint64_t> samples;   // of each component, as sub-sampled
    // Columns of a palette that decoding applies (a JP2 palette with its component mapping; 0 for
    // none): each becomes a component of its own, as large as the component it indexes.
    unsigned paletteColumns = 0;
};

// Whether `data` starts as a bare code stream (SOC), rather than as a JP2 file.
bool isJpeg2000CodeStream(const ns::Data& data);

// The layout of a code stream (starting with SOC and SIZ) or of a JP2 file (its boxes up to the
// code stream, and the SIZ marker inside it); none when these are damaged or missing.
std::optional<Jpeg2000Layout> readJpeg2000Layout(const ns::Data& data);

}  // namespace img::codec
