// TIFF through libtiff over memory: every page (directory) becomes a frame in its stored row order,
// with its orientation tag reported as a property, and images are written as RGB(A) pages.
#include <tiffio.h>

#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"

namespace img::codec {

namespace {

// The bytes libtiff reads from or writes to; writes past the end grow the buffer.
struct TiffMemory {
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    ns::Data* out = nullptr;
    std::uint64_t offset = 0;
};

tmsize_t readMemory(thandle_t handle, void* buffer, tmsize_t length) {
    auto* m = static_cast<TiffMemory*>(handle);
    if (length < 0 || m->offset >= m->size) return 0;
    const std::size_t n = std::min<std::uint64_t>(static_cast<std::uint64_t>(length), m->size - m->offset);
    std::memcpy(buffer, m->bytes + m->offset, n);
    m->offset += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t writeMemory(thandle_t handle, void* buffer, tmsize_t length) {
    auto* m = static_cast<TiffMemory*>(handle);
    if (!m->out || length < 0) return -1;
    const std::uint64_t end = m->offset + static_cast<std::uint64_t>(length);
    if (end > m->out->size()) m->out->resize(end);
    std::memcpy(m->out->data() + m->offset, buffer, static_cast<std::size_t>(length));
    m->offset = end;
    m->bytes = m->out->data();
    m->size = m->out->size();
    return length;
}

toff_t seekMemory(thandle_t handle, toff_t offset, int whence) {
    auto* m = static_cast<TiffMemory*>(handle);
    const std::uint64_t base = whence == SEEK_CUR ? m->offset : whence == SEEK_END ? m->size : 0;
    m->offset = base + offset;
    return m->offset;
}

int closeMemory(thandle_t) {
    return 0;
}
toff_t sizeOfMemory(thandle_t handle) {
    return static_cast<TiffMemory*>(handle)->size;
}
int mapMemory(thandle_t, void**, toff_t*) {
    return 0;
}
void unmapMemory(thandle_t, void*, toff_t) {}

// The first error libtiff reports on a handle, instead of its default print to stderr.
int keepError(TIFF*, void* reason, const char*, const char* format, va_list args) {
    auto* text = static_cast<std::string*>(reason);
    if (text->empty()) {
        char buffer[256];
        std::vsnprintf(buffer, sizeof buffer, format, args);
        *text = buffer;
    }
    return 1;
}
int ignoreWarning(TIFF*, void*, const char*, const char*, va_list) {
    return 1;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
struct TiffOptionsFreer {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};
using UniqueTIFF = std::unique_ptr<TIFF, TiffCloser>;

UniqueTIFF openMemory(TiffMemory& memory, const char* mode, std::string& reason) {
    std::unique_ptr<TIFFOpenOptions, TiffOptionsFreer> options(TIFFOpenOptionsAlloc());
    // No single buffer of libtiff's may outgrow the largest frame the budget admits (8 bytes a pixel).
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(kPixelBudget * 8));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), keepError, &reason);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), ignoreWarning, nullptr);
    return UniqueTIFF(TIFFClientOpenExt("memory", mode, &memory, readMemory, writeMemory, seekMemory,
                                        closeMemory, sizeOfMemory, mapMemory, unmapMemory, options.get()));
}

const char* colorModelOf(TIFF* tif) {
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    TIFFGetFieldDefaulted(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE) return "Gray";
    if (photometric == PHOTOMETRIC_SEPARATED) return "CMYK";
    return "RGB";
}

// The pages read from one file at most; those after them are left out. Each page costs a directory
// read and a frame whatever its size, and a few megabytes hold a hundred thousand one-pixel pages
// (half a minute's work); a picture, even a scanned document, has far fewer.
constexpr std::size_t kMostPages = 1000;

// The pages to read from the first (at most kMostPages, fewer when a directory cannot be read), each
// within the pixel budget and all together within `budget`, counted from their directories before any
// page is decoded; the file is left at its first page.
using PageSize = std::pair<std::uint32_t, std::uint32_t>;
bool countPages(TIFF* tif, const PixelBudget& budget, std::vector<PageSize>& pages, std::string& error) {
    std::uint64_t pixels = 0;
    do {
        std::uint32_t width = 0, height = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
        if (!withinPixelBudget(width, height, budget, error)) return false;
        const std::uint64_t page = std::uint64_t{width} * height;
        if (page > budget.total - pixels) {
            error = "The pages together have more pixels than the pixel budget.";
            return false;
        }
        if (page * 4 > budget.bytes - pixels * 4) {
            error = "The pages together need more than the " + std::to_string(budget.bytes >> 20) +
                    " MB the pixel budget allows for decoded images.";
            return false;
        }
        pixels += page;
        pages.emplace_back(width, height);
    } while (pages.size() < kMostPages && TIFFReadDirectory(tif));
    return TIFFSetDirectory(tif, 0) != 0;
}

// The current page, of the size counted for it, as premultiplied RGBA bytes, rows as stored in the file.
bool readPage(TIFF* tif, PageSize counted, ImageSource::Frame& frame, std::string& error) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (PageSize{width, height} != counted) {
        error = "damaged TIFF data";
        return false;
    }
    char reason[1024] = "";
    TIFFRGBAImage rgba;
    if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&rgba, tif, 0, reason)) {
        error = reason;
        return false;
    }
    rgba.req_orientation = rgba.orientation;  // keep the stored row order; orientation is a property
    const bool alpha = rgba.alpha != 0;
    const std::uint16_t depth = rgba.bitspersample;
    // libtiff packs a pixel as A << 24 | B << 16 | G << 8 | R, which a little-endian machine stores as
    // the bytes R, G, B, A: the page is read straight into the frame's bytes, with no second copy.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    const bool ok =
        TIFFRGBAImageGet(&rgba, reinterpret_cast<std::uint32_t*>(pixels.data()), width, height) != 0;
    TIFFRGBAImageEnd(&rgba);
    if (!ok) {
        if (error.empty()) error = "damaged TIFF data";
        return false;
    }
    if constexpr (std::endian::native == std::endian::big) {
        for (std::size_t i = 0; i < pixels.size(); i += 4)
            std::reverse(pixels.begin() + i, pixels.begin() + i + 4);
    }
    cg::ImageFormat f;
    f.bitsPerComponent = 8;
    f.bitsPerPixel = 32;
    f.bitmapInfo =
        static_cast<std::uint32_t>(alpha ? cg::AlphaInfo::PremultipliedLast : cg::AlphaInfo::NoneSkipLast);
    f.colorModel = cg::ColorModel::RGB;
    const int w = static_cast<int>(width), h = static_cast<int>(height);
    frame.image = cg::Image::create(w, h, w * 4, f, std::move(pixels));
    if (!frame.image) {
        error = "bad TIFF layout";
        return false;
    }
    ns::Dictionary tiff;
    frame.properties = ns::Dictionary{{PropertyPixelWidth, w},
                                      {PropertyPixelHeight, h},
                                      {PropertyDepth, static_cast<int>(depth)},
                                      {PropertyHasAlpha, alpha},
                                      {PropertyColorModel, colorModelOf(tif)}};
    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation) && orientation >= 1 && orientation <= 8) {
        frame.properties.set(PropertyOrientation, static_cast<int>(orientation));
        tiff.set(PropertyTIFFOrientation, static_cast<int>(orientation));
    }
    frame.properties.set(PropertyTIFFDictionary, std::move(tiff));
    return true;
}

bool writePage(TIFF* tif, const cg::Image& image, std::uint16_t page, std::uint16_t pages) {
    const bool alpha = image.format().hasAlpha();
    const std::uint16_t samples = alpha ? 4 : 3;
    const auto width = static_cast<std::uint32_t>(image.width());
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<std::uint32_t>(image.height()));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    if (alpha) {
        const std::uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (pages > 1) {
        TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
        TIFFSetField(tif, TIFFTAG_PAGENUMBER, page, pages);
    }
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    const std::vector<std::uint8_t> rgba = straightRGBA(image);
    std::vector<std::uint8_t> row(std::size_t{width} * samples);
    for (int y = 0; y < image.height(); ++y) {
        const std::uint8_t* from = rgba.data() + std::size_t(y) * width * 4;
        for (std::uint32_t x = 0; x < width; ++x)
            std::memcpy(row.data() + std::size_t{x} * samples, from + std::size_t{x} * 4, samples);
        if (TIFFWriteScanline(tif, row.data(), static_cast<std::uint32_t>(y), 0) < 0) return false;
    }
    return TIFFWriteDirectory(tif) != 0;
}

}  // namespace

bool decodeTIFF(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                const PixelBudget& budget) {
    TiffMemory memory{data.data(), data.size()};
    std::string reason;
    UniqueTIFF tif = openMemory(memory, "rm", reason);
    if (!tif) {
        error = reason.empty() ? "damaged TIFF data" : reason;
        return false;
    }
    std::vector<PageSize> pages;
    bool ok = countPages(tif.get(), budget, pages, error);
    while (ok && frames.size() < pages.size()) {
        ImageSource::Frame frame;
        ok = readPage(tif.get(), pages[frames.size()], frame, error);
        if (ok) frames.push_back(std::move(frame));
        if (ok && frames.size() < pages.size()) ok = TIFFReadDirectory(tif.get()) != 0;
    }
    tif.reset();  // closing may still report a damaged file into `reason`
    if (!ok && error.empty()) error = reason.empty() ? "damaged TIFF data" : reason;
    return ok;
}

std::optional<ns::Data> encodeTIFF(const std::vector<std::shared_ptr<cg::Image>>& images) {
    if (images.empty() || images.size() > 0xFFFF) return std::nullopt;
    ns::Data out;
    TiffMemory memory{nullptr, 0, &out};
    std::string reason;
    UniqueTIFF tif = openMemory(memory, "wm", reason);
    if (!tif) return std::nullopt;
    bool ok = true;
    const auto pages = static_cast<std::uint16_t>(images.size());
    for (std::uint16_t i = 0; ok && i < pages; ++i) ok = writePage(tif.get(), *images[i], i, pages);
    tif.reset();  // closing writes the last of the file into `out`
    if (!ok || !reason.empty()) return std::nullopt;
    return out;
}

}  // namespace img::codec
