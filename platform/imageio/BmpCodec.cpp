// BMP through gdk-pixbuf's BMP reader and writer (and no other of its formats): the header's size is
// held to the pixel budget before the library allocates anything.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>

#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"

namespace img::codec {

namespace {

std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

// Checks what the file header declares before the library reads on: a pixel size within the budget
// (the old 12-byte header has 16-bit sizes, the others 32-bit ones, a negative height meaning rows
// stored top down), and for uncompressed rows, the bytes they need (the library would otherwise
// leave missing rows blank and report success).
bool checkHeader(const ns::Data& d, std::string& error) {
    if (d.size() < 26 || d[0] != 'B' || d[1] != 'M') {
        error = "not a Windows bitmap (only \"BM\" files are read)";
        return false;
    }
    std::uint64_t width = 0, height = 0, bits = 0, compression = 0;
    if (le32(d.data() + 14) == 12) {
        width = le16(d.data() + 18);
        height = le16(d.data() + 20);
        bits = le16(d.data() + 24);
    } else {
        if (d.size() < 34) {
            error = "truncated BMP header";
            return false;
        }
        width = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(d.data() + 18))));
        height = static_cast<std::uint64_t>(std::llabs(static_cast<std::int32_t>(le32(d.data() + 22))));
        bits = le16(d.data() + 28);
        compression = le32(d.data() + 30);
    }
    if (!withinPixelBudget(width, height, error)) return false;
    const bool uncompressed = compression == 0 || compression == 3 || compression == 6;  // plain, bit fields
    const std::uint64_t stride = (width * bits + 31) / 32 * 4;
    if (uncompressed && le32(d.data() + 10) + stride * height > d.size()) {
        error = "truncated BMP data";
        return false;
    }
    return true;
}

std::string takeMessage(GError*& failure, const char* fallback) {
    std::string text = failure && failure->message ? failure->message : fallback;
    g_clear_error(&failure);
    return text;
}

}  // namespace

bool decodeBMP(const ns::Data& data, std::vector<ImageSource::Frame>& frames, std::string& error) {
    if (!checkHeader(data, error)) return false;
    GError* failure = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("bmp", &failure);
    if (!loader) {
        error = takeMessage(failure, "no BMP reader");
        return false;
    }
    const bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &failure);
    if (!written) error = takeMessage(failure, "damaged BMP data");
    // Closing always, so the loader finishes; its own complaint counts only when writing went well.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &failure : nullptr);
    if (written && !closed) error = takeMessage(failure, "truncated BMP data");
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8) {
        if (error.empty()) error = "damaged BMP data";
        g_object_unref(loader);
        return false;
    }
    const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
    const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
    const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
    const guint8* rows = gdk_pixbuf_read_pixels(pixbuf);
    // The library's rows are padded (except the last); ours are tight.
    const std::size_t rowBytes = std::size_t(w) * channels;
    std::vector<std::uint8_t> pixels(rowBytes * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(pixels.data() + y * rowBytes, rows + std::size_t(y) * stride, rowBytes);
    g_object_unref(loader);
    cg::ImageFormat f;
    f.bitsPerComponent = 8;
    f.bitsPerPixel = 8 * channels;
    f.bitmapInfo = static_cast<std::uint32_t>(alpha ? cg::AlphaInfo::Last : cg::AlphaInfo::None);
    f.colorModel = cg::ColorModel::RGB;
    auto image = cg::Image::create(w, h, static_cast<int>(rowBytes), f, std::move(pixels));
    if (!image) {
        error = "bad BMP layout";
        return false;
    }
    ns::Dictionary props{{PropertyPixelWidth, w},
                         {PropertyPixelHeight, h},
                         {PropertyDepth, 8},
                         {PropertyHasAlpha, alpha},
                         {PropertyColorModel, "RGB"}};
    frames.push_back({image, std::move(props), {}});
    return true;
}

std::optional<ns::Data> encodeBMP(const cg::Image& image) {
    std::vector<std::uint8_t> rgba = straightRGBA(image);
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width(),
                                                 image.height(), image.width() * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* failure = nullptr;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "bmp", &failure, nullptr);
    g_object_unref(pixbuf);
    g_clear_error(&failure);
    if (!saved) return std::nullopt;
    ns::Data out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return out;
}

}  // namespace img::codec
