// JPEG 2000 code streams and JP2 files from servers and caches: their headers read by our own reader,
// and what decoding them would hold and walk counted, as the decoder does before the library starts
// (the image target decodes them).
#include "fuzz/FuzzSupport.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/Jpeg2000Header.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const auto layout = img::codec::readJpeg2000Layout(kxfuzz::data(bytes, size));
    if (!layout) return 0;
    // The counts visit every tile; the decoder counts only pictures within the pixel budget whose
    // tile grid holds at most a tile per 64 x 64 pixels (or 256).
    if (layout->width > img::kPixelBudget || layout->height > img::kPixelBudget / layout->width) return 0;
    if (layout->tiles > std::max<std::uint64_t>(256, layout->width * layout->height / 4096)) return 0;
    const std::uint64_t planes = img::codec::jpeg2000PlaneSamples(*layout);
    // The sums never wrap: what the library holds is at least the planes it decodes into.
    kxfuzz::check(img::codec::jpeg2000DecodingBytes(*layout) >= planes * 4);
    img::codec::jpeg2000DecodingWork(*layout);
    return 0;
}
