// PNG, JPEG, GIF, TIFF, BMP, ICO, ICNS and JPEG 2000 files from servers and caches: decoded within
// the pixel budget, every frame drawn, in order and then backwards.
#include "fuzz/FuzzSupport.h"
#include "platform/imageio/ImageSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    auto source = img::ImageSource::createWithData(kxfuzz::data(bytes, size));
    if (!source) return 0;
    for (std::size_t i = 0; i < source->count(); ++i) {
        source->createImageAtIndex(i);
        source->propertiesAtIndex(i);
    }
    // Then backwards, as a view scrubbing an animation asks: a GIF's frames start from restore points.
    for (std::size_t i = source->count(); i-- > 0;) source->createImageAtIndex(i);
    return 0;
}
