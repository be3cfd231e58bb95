#include "platform/imageio/TiffJpegScans.h"

#include <algorithm>

#include "platform/imageio/JpegError.h"

namespace img::codec {

namespace {

void quiet(j_common_ptr, int) {}

// The coefficients one stream of more than one scan needs (one block of 64 for every 8 x 8 samples of
// each component, rounded up to whole units of its sampling), 0 for a stream of one scan or one whose
// header libjpeg cannot read (libtiff stops there too, before any coefficient is held). The header is
// read up to the first scan, which needs none of the tables a page's streams may share.
std::uint64_t coefficientsOf(jpeg_decompress_struct& cinfo, JpegErrorManager& err, const JOCTET* stream,
                             std::size_t size) {
    if (setjmp(err.jump)) {
        jpeg_abort_decompress(&cinfo);
        return 0;
    }
    jpeg_mem_src(&cinfo, stream, static_cast<unsigned long>(size));
    std::uint64_t bytes = 0;
    if (jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK && jpeg_has_multiple_scans(&cinfo)) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            const auto roundUp = [](std::uint64_t blocks, int sampling) {
                const auto unit = static_cast<std::uint64_t>(std::max(sampling, 1));
                return (blocks + unit - 1) / unit * unit;
            };
            bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                     roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
        }
    }
    jpeg_abort_decompress(&cinfo);
    return bytes;
}

}  // namespace

std::uint64_t tiffJpegCoefficientBytes(TIFF* tif, const ns::Data& file) {
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_JPEG) return 0;
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    useJpegErrors(cinfo, err, quiet);
    jpeg_create_decompress(&cinfo);
    const std::uint32_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::uint64_t most = 0;
    for (std::uint32_t i = 0; i < striles; ++i) {
        // libtiff reads a strip or tile only as far as the file goes.
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i), count = TIFFGetStrileByteCount(tif, i);
        if (offset >= file.size()) continue;
        const std::uint64_t size = std::min<std::uint64_t>(count, file.size() - offset);
        most =
            std::max(most, coefficientsOf(cinfo, err, file.data() + offset, static_cast<std::size_t>(size)));
    }
    jpeg_destroy_decompress(&cinfo);
    return most;
}

}  // namespace img::codec
