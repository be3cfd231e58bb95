// TIFF through libtiff over memory: every page (directory) becomes a frame in its stored row order,
// with its orientation tag reported as a property, and images are written as RGB(A) pages.
#include <tiffio.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/imageio/TiffJpegScans.h"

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
// The entries the directories of those pages may hold together. libtiff registers each tag it does
// not know, about 0.2 s for a directory of 4,000 of them (its own bound is 4,096 a directory), so
// forty such pages in 2 MB of file cost 8 s even when each is read once; a page of a document has
// about twenty entries.
constexpr std::uint64_t kMostEntries = 32 * kMostPages;
// The largest buffer libtiff's whole-image reader may decode a strip or tile into. A page stored in
// larger strips (a whole 8192 x 8192 RGBA page of 16-bit samples in one 512-MB strip compresses to
// half a megabyte) is read a row at a time instead; larger tiles, or strips of separate planes,
// refuse the page.
constexpr std::uint64_t kMostWorkingBytes = 16ull << 20;

std::atomic<std::uint64_t> pagesReadByRows{0};

// A page as its directory announces it.
using PageSize = std::pair<std::uint32_t, std::uint32_t>;

// The directories of a TIFF (classic or BigTIFF) walked over its bytes, without libtiff: the size of
// each page to read, so that the pages are counted against the budget before libtiff reads any
// directory, and each directory is then read by libtiff once.
class DirectoryWalk {
public:
    explicit DirectoryWalk(const ns::Data& data) : d_(data) {}

    // The pages to read from the first (at most kMostPages; up to a directory that cannot be read, or
    // one read before), each within the pixel budget, all together within `budget`, their
    // directories within kMostEntries together. False with the reason past a bound.
    bool pages(const PixelBudget& budget, std::vector<PageSize>& pages, std::string& error) {
        if (d_.size() < 8 || d_[0] != d_[1] || (d_[0] != 'I' && d_[0] != 'M')) return damaged(error);
        little_ = d_[0] == 'I';
        const std::uint64_t version = read(2, 2);
        big_ = version == 43;
        if (version != 42 && !(big_ && d_.size() >= 16 && read(4, 2) == 8)) return damaged(error);
        std::uint64_t at = big_ ? read(8, 8) : read(4, 4), entries = 0, pixels = 0;
        std::vector<std::uint64_t> seen;
        while (at != 0 && pages.size() < kMostPages &&
               std::find(seen.begin(), seen.end(), at) == seen.end()) {
            seen.push_back(at);
            const std::uint64_t countSize = big_ ? 8 : 2, entrySize = big_ ? 20 : 12;
            if (!within(at, countSize)) break;
            const std::uint64_t count = read(at, countSize);
            if (count > (d_.size() - at - countSize) / entrySize) break;
            entries += count;
            if (entries > kMostEntries) {
                error = "The TIFF's directories hold more than " + std::to_string(kMostEntries) +
                        " entries together.";
                return false;
            }
            const std::uint64_t first = at + countSize;
            const std::uint32_t width = size(first, count, 256), height = size(first, count, 257);
            if (width == 0 || height == 0) break;  // libtiff cannot read this directory either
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
            const std::uint64_t next = first + count * entrySize;
            at = within(next, big_ ? 8 : 4) ? read(next, big_ ? 8 : 4) : 0;
        }
        return !pages.empty() || damaged(error);
    }

private:
    static bool damaged(std::string& error) {
        error = "damaged TIFF data";
        return false;
    }
    bool within(std::uint64_t at, std::uint64_t length) const {
        return at <= d_.size() && length <= d_.size() - at;
    }
    // The unsigned number of `length` bytes at `at` (within the data), in the file's byte order.
    std::uint64_t read(std::uint64_t at, std::uint64_t length) const {
        std::uint64_t value = 0;
        for (std::uint64_t i = 0; i < length; ++i) {
            const std::uint64_t byte = d_[at + (little_ ? length - 1 - i : i)];
            value = value << 8 | byte;
        }
        return value;
    }
    // The value of the first entry with `tag` among `count` from `first`, as libtiff takes an image
    // size: one unsigned or non-negative value of up to 64 bits that fits 32; 0 when absent or not so.
    std::uint32_t size(std::uint64_t first, std::uint64_t count, unsigned tag) const {
        const std::uint64_t entrySize = big_ ? 20 : 12, field = big_ ? 12 : 8;
        for (std::uint64_t i = 0; i < count; ++i) {
            const std::uint64_t entry = first + i * entrySize;
            if (read(entry, 2) != tag) continue;
            const unsigned type = static_cast<unsigned>(read(entry + 2, 2));
            if (read(entry + 4, big_ ? 8 : 4) != 1) return 0;
            // BYTE, SHORT, LONG, LONG8 and their signed forms (SBYTE, SSHORT, SLONG, SLONG8).
            const unsigned bytes = type == 1 || type == 6     ? 1
                                   : type == 3 || type == 8   ? 2
                                   : type == 4 || type == 9   ? 4
                                   : type == 16 || type == 17 ? 8
                                                              : 0;
            if (bytes == 0 || bytes > (big_ ? 8u : 4u)) return 0;
            const std::uint64_t value = read(entry + field, bytes);
            const bool negative =
                (type == 6 || type == 8 || type == 9 || type == 17) && value >> (bytes * 8 - 1);
            return negative || value > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(value);
        }
        return 0;
    }

    const ns::Data& d_;
    bool little_ = true, big_ = false;
};

// The buffer libtiff's whole-image reader decodes the page through: one strip or tile, of every
// plane when the planes are stored apart.
std::uint64_t workingBytes(TIFF* tif, const TIFFRGBAImage& rgba) {
    const std::uint64_t one = TIFFIsTiled(tif) ? TIFFTileSize64(tif) : TIFFStripSize64(tif);
    return rgba.isContig ? one : one * (rgba.alpha ? 4 : 3);
}

// The page a row at a time, through the converter libtiff chose for it: a buffer of one row instead of
// one strip. Only for strips of interleaved samples that are not subsampled.
bool readByRows(TIFF* tif, TIFFRGBAImage& rgba, std::uint32_t* raster) {
    std::vector<std::uint8_t> row(static_cast<std::size_t>(TIFFScanlineSize64(tif)));
    for (std::uint32_t y = 0; y < rgba.height; ++y) {
        if (TIFFReadScanline(tif, row.data(), y, 0) < 0) return false;
        rgba.put.contig(&rgba, raster + std::size_t{y} * rgba.width, 0, y, rgba.width, 1, 0, 0, row.data());
    }
    ++pagesReadByRows;
    return true;
}

// Whole megabytes: those `bytes` take, rounded up.
std::string megabytes(std::uint64_t bytes) {
    return std::to_string((bytes + (1 << 20) - 1) >> 20);
}

// `need` and `room` (need > room), both rounded down, in the largest of MB, kB and bytes that tells
// them apart.
std::pair<std::string, std::string> sizesApart(std::uint64_t need, std::uint64_t room) {
    int shift = 20;
    const char* unit = " MB";
    if (need >> shift == room >> shift) shift = 10, unit = " kB";
    if (need >> shift == room >> shift) shift = 0, unit = " bytes";
    return {std::to_string(need >> shift) + unit, std::to_string(room >> shift) + unit};
}

// The current page of `file`, of the size counted for it, as premultiplied RGBA bytes, rows as stored in
// the file. `spare`: the bytes the budget leaves beside this page and those before it, decoded.
bool readPage(TIFF* tif, const ns::Data& file, PageSize counted, std::uint64_t spare,
              ImageSource::Frame& frame, std::string& error) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (PageSize{width, height} != counted) {
        error = "damaged TIFF data";
        return false;
    }
    char reason[1024] = "";
    TIFFRGBAImage rgba;
    // A strip or tile that cannot be decoded fails the page, as a row does when read by rows: the
    // whole-image reader would otherwise go on and hand out its pixels as blank.
    if (!TIFFRGBAImageOK(tif, reason) || !TIFFRGBAImageBegin(&rgba, tif, 1, reason)) {
        error = reason;
        return false;
    }
    rgba.req_orientation = rgba.orientation;  // keep the stored row order; orientation is a property
    const bool alpha = rgba.alpha != 0;
    const std::uint16_t depth = rgba.bitspersample;
    const std::uint64_t working = workingBytes(tif, rgba);
    const bool byRows = working > kMostWorkingBytes && !TIFFIsTiled(tif) && rgba.isContig &&
                        rgba.photometric != PHOTOMETRIC_YCBCR;
    if (working > kMostWorkingBytes && !byRows) {
        TIFFRGBAImageEnd(&rgba);
        error = "The page needs " + megabytes(working) + " MB to decode each of its " +
                (TIFFIsTiled(tif) ? "tiles" : "strips") + ", more than the " + megabytes(kMostWorkingBytes) +
                " MB allowed.";
        return false;
    }
    // libjpeg holds a JPEG stream of more than one scan whole, as coefficients, while its strip or tile
    // decodes, even when the page is read a row at a time: they count with the decoded pages.
    const std::optional<std::uint64_t> coefficients = tiffJpegCoefficientBytes(tif, file);
    if (!coefficients) {
        TIFFRGBAImageEnd(&rgba);
        error = std::string("The page's JPEG ") + (TIFFIsTiled(tif) ? "tiles" : "strips") +
                " name overlapping or damaged streams: reading their headers costs more than the file holds.";
        return false;
    }
    if (*coefficients > spare) {
        TIFFRGBAImageEnd(&rgba);
        const auto [need, room] = sizesApart(*coefficients, spare);
        error = "The page needs " + need + " for the coefficients of each of its " +
                (TIFFIsTiled(tif) ? "tiles" : "strips") + " in several JPEG scans, more than the " + room +
                " the pixel budget leaves beside the decoded pages.";
        return false;
    }
    // libtiff packs a pixel as A << 24 | B << 16 | G << 8 | R, which a little-endian machine stores as
    // the bytes R, G, B, A: the page is read straight into the frame's bytes, with no second copy.
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
    auto* raster = reinterpret_cast<std::uint32_t*>(pixels.data());
    const bool ok =
        byRows ? readByRows(tif, rgba, raster) : TIFFRGBAImageGet(&rgba, raster, width, height) != 0;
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

std::uint64_t tiffPagesReadByRows() {
    return pagesReadByRows;
}

bool decodeTIFF(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error,
                const PixelBudget& budget) {
    std::vector<PageSize> pages;
    if (!DirectoryWalk(data).pages(budget, pages, error)) return false;
    TiffMemory memory{data.data(), data.size()};
    std::string reason;
    UniqueTIFF tif = openMemory(memory, "rm", reason);
    if (!tif) {
        error = reason.empty() ? "damaged TIFF data" : reason;
        return false;
    }
    // Each directory is read once: the first on opening, each next one before its page.
    bool ok = true;
    std::uint64_t decoded = 0;  // the bytes of the pages up to this one, within the budget's by the walk
    for (std::size_t page = 0; ok && page < pages.size(); ++page) {
        if (page > 0 && !TIFFReadDirectory(tif.get())) break;  // the pages before it are kept
        decoded += std::uint64_t{pages[page].first} * pages[page].second * 4;
        ImageSource::Frame frame;
        ok = readPage(tif.get(), data, pages[page], budget.bytes - decoded, frame, error);
        if (ok) frames.push_back(std::move(frame));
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
