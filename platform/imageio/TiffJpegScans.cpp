#include "platform/imageio/TiffJpegScans.h"

#include <algorithm>
#include <unordered_map>

#include "platform/imageio/JpegError.h"

namespace img::codec {

namespace {

void quiet(j_common_ptr, int) {}

// A stream's header as libjpeg read it.
struct StreamHeader {
    bool readable = false;
    std::uint64_t coefficients = 0;
    // The bytes libjpeg went through, and whether it ran out of them (its source then makes up an
    // end-of-image marker): a stream from the same offset has the same header when it holds those
    // bytes, or, after a made-up marker, when it ends at the same place.
    std::uint64_t read = 0;
    bool ranOut = false;

    bool sameFor(std::uint64_t size) const { return ranOut ? size == read : size >= read; }
};

void measure(const jpeg_decompress_struct& cinfo, const JOCTET* stream, std::size_t size,
             StreamHeader& header) {
    const auto at = reinterpret_cast<std::uintptr_t>(cinfo.src->next_input_byte),
               from = reinterpret_cast<std::uintptr_t>(stream);
    header.ranOut = at < from || at > from + size;
    header.read = header.ranOut ? size : at - from;
}

// The coefficients a stream of more than one scan needs: one block of 64 for every 8 x 8 samples of
// each component, rounded up to whole units of its sampling.
std::uint64_t coefficientsOf(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = 0;
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& component = cinfo.comp_info[c];
        const auto roundUp = [](std::uint64_t blocks, int sampling) {
            const auto unit = static_cast<std::uint64_t>(std::max(sampling, 1));
            return (blocks + unit - 1) / unit * unit;
        };
        bytes += roundUp(component.width_in_blocks, component.h_samp_factor) *
                 roundUp(component.height_in_blocks, component.v_samp_factor) * sizeof(JBLOCK);
    }
    return bytes;
}

// The header of the stream of `size` bytes, read up to the first scan, which needs none of the tables
// a page's streams may share. libjpeg goes no further than the stream, and stops at that scan.
StreamHeader headerOf(jpeg_decompress_struct& cinfo, JpegErrorManager& err, const JOCTET* stream,
                      std::size_t size) {
    if (size == 0) return {.ranOut = true};
    if (setjmp(err.jump)) {
        StreamHeader unreadable;
        measure(cinfo, stream, size, unreadable);
        jpeg_abort_decompress(&cinfo);
        return unreadable;
    }
    jpeg_mem_src(&cinfo, stream, static_cast<unsigned long>(size));
    StreamHeader header;
    header.readable = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    measure(cinfo, stream, size, header);
    if (header.readable && jpeg_has_multiple_scans(&cinfo)) header.coefficients = coefficientsOf(cinfo);
    jpeg_abort_decompress(&cinfo);
    return header;
}

}  // namespace

std::optional<std::uint64_t> tiffJpegCoefficientBytes(TIFF* tif, const ns::Data& file) {
    std::uint16_t compression = COMPRESSION_NONE, planes = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    if (compression != COMPRESSION_JPEG) return 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planes);
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    useJpegErrors(cinfo, err, quiet);
    jpeg_create_decompress(&cinfo);
    const std::uint32_t striles = TIFFIsTiled(tif) ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    std::unordered_map<std::uint64_t, StreamHeader> byOffset;
    std::uint64_t most = 0, read = 0;
    for (std::uint32_t i = 0; i < striles; ++i) {
        // libtiff reads a strip or tile only as far as the file goes.
        const std::uint64_t offset = std::min<std::uint64_t>(TIFFGetStrileOffset(tif, i), file.size());
        const std::uint64_t size =
            std::min<std::uint64_t>(TIFFGetStrileByteCount(tif, i), file.size() - offset);
        auto known = byOffset.find(offset);
        if (known == byOffset.end() || !known->second.sameFor(size)) {
            const StreamHeader header =
                headerOf(cinfo, err, file.data() + offset, static_cast<std::size_t>(size));
            // Streams apart from each other, as a writer lays them out, hold their headers within the file.
            read += header.read;
            if (read > file.size()) {
                jpeg_destroy_decompress(&cinfo);
                return std::nullopt;
            }
            known = byOffset.insert_or_assign(offset, header).first;
        }
        // libtiff decodes interleaved strips and tiles in order, and fails the page at the first it
        // cannot read; planes stored apart it reads row by row, and leaves some out.
        if (!known->second.readable && planes == PLANARCONFIG_CONTIG) break;
        most = std::max(most, known->second.coefficients);
    }
    jpeg_destroy_decompress(&cinfo);
    return most;
}

}  // namespace img::codec
