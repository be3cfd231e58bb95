#include "platform/imageio/TiffJpegScans.h"

#include <algorithm>
#include <unordered_map>

#include "platform/imageio/JpegError.h"

namespace img::codec {

namespace {

// What reading a stream libjpeg cannot read costs beside its bytes, in bytes of the file: a few
// microseconds to unwind the error (tens with the sanitizers), as much as reading a few kilobytes.
constexpr std::uint64_t kUnreadableStreamCost = 4096;

void quiet(j_common_ptr, int) {}

// A stream's bytes as libtiff's JPEG codec hands them to libjpeg: past their end comes a made-up
// end-of-image marker, and a skip past the end lands on it at once.
struct StreamSource {
    jpeg_source_mgr base{};
    bool ranOut = false;
};

void nothingToDo(j_decompress_ptr) {}

boolean madeUpEnd(j_decompress_ptr cinfo) {
    static const JOCTET end[] = {0xFF, JPEG_EOI};
    auto* source = reinterpret_cast<StreamSource*>(cinfo->src);
    source->ranOut = true;
    source->base.next_input_byte = end;
    source->base.bytes_in_buffer = sizeof end;
    return TRUE;
}

void skip(j_decompress_ptr cinfo, long bytes) {
    jpeg_source_mgr& source = *cinfo->src;
    if (bytes <= 0) return;
    if (static_cast<unsigned long>(bytes) > source.bytes_in_buffer) {
        madeUpEnd(cinfo);
        return;
    }
    source.next_input_byte += bytes;
    source.bytes_in_buffer -= static_cast<std::size_t>(bytes);
}

// A stream's header as libjpeg read it.
struct StreamHeader {
    bool readable = false;
    std::uint64_t coefficients = 0;
    // The bytes libjpeg went through, and whether it ran out of them: a stream from the same offset
    // has the same header when it holds those bytes, or, after the made-up marker, when it ends at the
    // same place.
    std::uint64_t read = 0;
    bool ranOut = false;

    bool sameFor(std::uint64_t size) const { return ranOut ? size == read : size >= read; }
};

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
StreamHeader headerOf(jpeg_decompress_struct& cinfo, JpegErrorManager& err, StreamSource& source,
                      const JOCTET* stream, std::size_t size) {
    source.base.next_input_byte = stream;
    source.base.bytes_in_buffer = size;
    source.ranOut = false;
    const auto readSoFar = [&] { return source.ranOut ? size : size - source.base.bytes_in_buffer; };
    if (setjmp(err.jump)) {
        const StreamHeader unreadable{.read = readSoFar(), .ranOut = source.ranOut};
        jpeg_abort_decompress(&cinfo);
        return unreadable;
    }
    StreamHeader header;
    header.readable = jpeg_read_header(&cinfo, TRUE) == JPEG_HEADER_OK;
    header.read = readSoFar();
    header.ranOut = source.ranOut;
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
    StreamSource source;
    source.base.init_source = nothingToDo;
    source.base.fill_input_buffer = madeUpEnd;
    source.base.skip_input_data = skip;
    source.base.resync_to_restart = jpeg_resync_to_restart;
    source.base.term_source = nothingToDo;
    cinfo.src = &source.base;
    const bool interleaved = planes == PLANARCONFIG_CONTIG;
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
                headerOf(cinfo, err, source, file.data() + offset, static_cast<std::size_t>(size));
            // Streams apart from each other, as a writer lays them out, hold their headers within the
            // file. One that cannot be read ends the count below, or else costs libjpeg's unwinding of
            // an error besides.
            read +=
                header.readable || interleaved ? header.read : std::max(header.read, kUnreadableStreamCost);
            if (read > file.size()) {
                jpeg_destroy_decompress(&cinfo);
                return std::nullopt;
            }
            known = byOffset.insert_or_assign(offset, header).first;
        }
        // libtiff decodes interleaved strips and tiles in order, and fails the page at the first it
        // cannot read; planes stored apart it reads row by row, and leaves some out.
        if (!known->second.readable && interleaved) break;
        most = std::max(most, known->second.coefficients);
    }
    jpeg_destroy_decompress(&cinfo);
    return most;
}

}  // namespace img::codec
