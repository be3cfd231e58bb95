// JPEG through libjpeg-turbo: gray stays gray, colour becomes RGB, CMYK and YCCK stay CMYK (with
// Adobe's inverted samples put right); the EXIF orientation and the progressive flag are read.
#include "platform/imageio/JpegError.h"
// jerror.h names the warnings.
#include <jerror.h>

#include <cstdio>
#include <string>

#include "platform/imageio/ImageSource.h"

namespace img::codec {

namespace {

// libjpeg decodes a truncated or damaged scan to the end, filling in gray, and only warns: those
// warnings fail the decode. Others (extraneous bytes between segments, odd headers) stay quiet.
void onMessage(j_common_ptr cinfo, int level) {
    // A negative level is a warning. Levels 0 and up are trace messages and are ignored.
    if (level >= 0) return;
    switch (cinfo->err->msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL: {
            // This cast holds because cinfo->err points at err.base, the first member of
            // JpegErrorManager, as useJpegErrors installs it.
            auto* err = reinterpret_cast<JpegErrorManager*>(cinfo->err);
            // Only the first data-losing warning is formatted into the reason, so later ones
            // cannot overwrite it.
            if (!err->dataLost) (*cinfo->err->format_message)(cinfo, err->reason);
            err->dataLost = true;
            break;
        }
        default:
            break;
    }
}

// Copies the budget's refusal into the manager's fixed buffer, cut to JMSG_LENGTH_MAX, so
// decodeJPEG can report it like a library error.
bool fitsBudget(JDIMENSION width, JDIMENSION height, char* reason) {
    std::string why;
    if (withinPixelBudget(width, height, why)) return true;
    std::snprintf(reason, JMSG_LENGTH_MAX, "%s", why.c_str());
    return false;
}

struct Result {
    int width = 0, height = 0, components = 0, orientation = 0;
    bool progressive = false, cmyk = false, adobe = false;
};

// Any fatal libjpeg error in the calls below longjmps back here and returns false, with the reason
// already formatted. Only this function's frame is jumped into.
bool readJpeg(jpeg_decompress_struct& cinfo, JpegErrorManager& err, const ns::Data& data, Result& r,
              std::vector<std::uint8_t>& pixels) {
    if (setjmp(err.jump)) return false;
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    // APP1 segments are kept, up to 0xFFFF bytes each, so that the EXIF block can be read after
    // jpeg_read_header.
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_read_header(&cinfo, TRUE);
    // The first APP1 that yields a nonzero orientation wins. APP1 segments that are not EXIF
    // return 0, so later ones are still tried.
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && !r.orientation)
            r.orientation = exifOrientation(m->data, m->data_length);
    r.progressive = cinfo.progressive_mode;
    // YCCK is asked out as CMYK, so libjpeg converts it. Both cases then share the CMYK path,
    // including the Adobe inversion.
    r.cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    r.adobe = cinfo.saw_Adobe_marker;
    cinfo.out_color_space = r.cmyk ? JCS_CMYK : cinfo.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Before the decoder allocates anything image-sized (a progressive scan buffers the whole image).
    jpeg_calc_output_dimensions(&cinfo);
    // The check runs between calculating the output size and jpeg_start_decompress, the call that
    // allocates.
    if (!fitsBudget(cinfo.output_width, cinfo.output_height, err.reason)) return false;
    jpeg_start_decompress(&cinfo);
    r.width = static_cast<int>(cinfo.output_width);
    r.height = static_cast<int>(cinfo.output_height);
    r.components = cinfo.output_components;
    // Rows are tight: a 100-pixel-wide RGB image gives 300-byte rows, and the buffer is rowBytes
    // times the height.
    const std::size_t rowBytes = static_cast<std::size_t>(r.width) * r.components;
    pixels.assign(rowBytes * r.height, 0);
    // Each scanline is written straight into its place in the buffer, one row per call.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    // A scan that ran to the end but raised a data-losing warning in onMessage still fails.
    return !err.dataLost;
}

// The two bytes are combined in the order the EXIF byte-order mark chose.
std::uint32_t read16(const std::uint8_t* p, bool little) {
    return little ? p[0] | (p[1] << 8) : (p[0] << 8) | p[1];
}
std::uint32_t read32(const std::uint8_t* p, bool little) {
    return little ? read16(p, true) | (read16(p + 2, true) << 16)
                  : (read16(p, false) << 16) | read16(p + 2, false);
}

}  // namespace

// Fourteen bytes are needed: 6 for the "Exif\0\0" prefix and 8 for the TIFF header (byte order,
// magic and the first IFD's offset). Every offset below is relative to the TIFF header.
int exifOrientation(const std::uint8_t* p, std::size_t n) {
    if (n < 14 || std::string_view(reinterpret_cast<const char*>(p), 6) != std::string_view("Exif\0\0", 6))
        return 0;
    const std::uint8_t* tiff = p + 6;
    const std::size_t size = n - 6;
    bool little;
    if (tiff[0] == 'I' && tiff[1] == 'I')
        little = true;
    else if (tiff[0] == 'M' && tiff[1] == 'M')
        little = false;
    else
        return 0;
    // Offsets are 32-bit values from the file: compare them in 64 bits against the block's size.
    const std::uint64_t ifd = read32(tiff + 4, little);
    // The two-byte entry count must lie inside the block.
    if (ifd + 2 > size) return 0;
    const std::uint32_t entries = read16(tiff + ifd, little);
    for (std::uint32_t i = 0; i < entries; ++i) {
        // Entries are 12 bytes each after the count. With the IFD at 8, entry 1 starts at 8 + 2 +
        // 12 = 22, and it must end by the block's size.
        const std::uint64_t at = ifd + 2 + std::uint64_t{i} * 12;
        if (at + 12 > size) return 0;
        // 0x0112 is the EXIF orientation tag. Its SHORT value sits in the first two bytes of the
        // entry's value field, 8 bytes in.
        if (read16(tiff + at, little) == 0x0112) {
            std::uint32_t value = read16(tiff + at + 8, little);
            // Only the eight defined orientations are returned. Any other value counts as no
            // orientation.
            return value >= 1 && value <= 8 ? static_cast<int>(value) : 0;
        }
    }
    return 0;
}

// The error manager must be installed before jpeg_create_decompress. jpeg_destroy_decompress runs
// whether readJpeg finished or jumped back.
bool decodeJPEG(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error) {
    jpeg_decompress_struct cinfo;
    JpegErrorManager err;
    useJpegErrors(cinfo, err, onMessage);
    jpeg_create_decompress(&cinfo);
    Result r;
    std::vector<std::uint8_t> pixels;
    bool ok = readJpeg(cinfo, err, data, r, pixels);
    jpeg_destroy_decompress(&cinfo);
    if (!ok) {
        // When no message was recorded, a generic reason is used.
        error = err.reason[0] ? err.reason : "damaged JPEG data";
        return false;
    }
    // Adobe writes CMYK samples inverted, so every byte is flipped to 255 minus itself.
    if (r.cmyk && r.adobe)
        for (std::uint8_t& b : pixels) b = static_cast<std::uint8_t>(255 - b);
    cg::ImageFormat f;
    f.bitsPerComponent = 8;
    f.bitsPerPixel = 8 * r.components;
    f.bitmapInfo = static_cast<std::uint32_t>(cg::AlphaInfo::None);
    f.colorModel = r.components == 1 ? cg::ColorModel::Monochrome
                   : r.cmyk          ? cg::ColorModel::CMYK
                                     : cg::ColorModel::RGB;
    // The row stride is width times components, which matches the tight rows readJpeg wrote.
    auto image = cg::Image::create(r.width, r.height, r.width * r.components, f, std::move(pixels));
    if (!image) {
        error = "bad JPEG layout";
        return false;
    }
    ns::Dictionary props{
        {PropertyPixelWidth, r.width},
        {PropertyPixelHeight, r.height},
        {PropertyDepth, 8},
        {PropertyHasAlpha, false},
        {PropertyColorModel, r.components == 1 ? "Gray"
                             : r.cmyk          ? "CMYK"
                                               : "RGB"},
        {PropertyJFIFDictionary, ns::Dictionary{{PropertyJFIFIsProgressive, r.progressive}}}};
    // The orientation is added only when the EXIF block gave a valid one.
    if (r.orientation) props.set(PropertyOrientation, r.orientation);
    frames.push_back({image, std::move(props), {}});
    return true;
}

}  // namespace img::codec
