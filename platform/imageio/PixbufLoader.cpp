/*
 * Decodes BMP, ICO and similar formats with a gdk-pixbuf loader over the whole data. The loader's
 * size-prepared signal is checked against a pixel budget before it allocates. The loaded pixbuf,
 * which the loader owns, is copied into tight rows before the loader is released. Two process-wide
 * atomic counters record loaders started and images allocated. The same library also saves images
 * to a buffer, and plain byte-order readers are provided.
 */
#include "platform/imageio/PixbufLoader.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <atomic>
#include <cstring>
#include <vector>

#include "platform/foundation/Log.h"
#include "platform/imageio/ImageDestination.h"

namespace img::codec {

namespace {

// Atomics, so loads on several threads can count together.
std::atomic<std::uint64_t> loadersStarted{0};
std::atomic<std::uint64_t> imagesAllocated{0};

// gdk-pixbuf emits area-prepared once it has allocated the image, so this counts allocations, not
// requests.
void onAreaPrepared(GdkPixbufLoader*, gpointer) {
    ++imagesAllocated;
}

// The error is freed and reset to null. With no error, the fallback text is returned.
std::string takeMessage(GError*& failure, const char* fallback) {
    std::string text = failure && failure->message ? failure->message : fallback;
    g_clear_error(&failure);
    return text;
}

struct SizeCheck {
    PixelBudget budget;
    std::string refusal;  // set when the announced size was refused
};

void onSizePrepared(GdkPixbufLoader* loader, gint width, gint height, gpointer user) {
    auto* check = static_cast<SizeCheck*>(user);
    // Negative sizes become 0 before the unsigned conversion, so they cannot wrap into huge
    // values.
    const std::uint64_t w = width > 0 ? static_cast<std::uint64_t>(width) : 0;
    const std::uint64_t h = height > 0 ? static_cast<std::uint64_t>(height) : 0;
    if (withinPixelBudget(w, h, check->budget, check->refusal)) return;
    // A size of 0 x 0 tells the loader to allocate nothing more; it is closed right after.
    gdk_pixbuf_loader_set_size(loader, 0, 0);
}

}  // namespace

// Little-endian: bytes 01 02 00 00 give 0x0201, which is 513. The be readers take the most
// significant byte first.
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}
std::uint16_t le16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t be16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

std::uint64_t pixbufLoadersStarted() {
    return loadersStarted.load();
}

std::uint64_t pixbufImagesAllocated() {
    return imagesAllocated.load();
}

bool loadWithPixbuf(const char* type, const ns::Data& data, const PixelBudget& budget,
                    ImageSource::Frame& frame, std::string& error) {
    // Counted before the loader exists, so formats with no loader still count.
    ++loadersStarted;
    GError* failure = nullptr;
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type(type, &failure);
    if (!loader) {
        error = takeMessage(failure, "no reader for the format");
        return false;
    }
    SizeCheck check{budget, {}};
    g_signal_connect(loader, "size-prepared", G_CALLBACK(onSizePrepared), &check);
    g_signal_connect(loader, "area-prepared", G_CALLBACK(onAreaPrepared), nullptr);
    const bool written = gdk_pixbuf_loader_write(loader, data.data(), data.size(), &failure);
    if (!written) error = takeMessage(failure, "damaged image data");
    // Closing always, so the loader finishes; its own complaint counts only when writing went well.
    const bool closed = gdk_pixbuf_loader_close(loader, written ? &failure : nullptr);
    if (written && !closed) error = takeMessage(failure, "truncated image data");
    // A refusal takes precedence, since the loader's own failure after the 0 x 0 size is only its
    // consequence.
    if (!check.refusal.empty()) {
        error = check.refusal;
        g_object_unref(loader);
        return false;
    }
    // The pixbuf belongs to the loader and is read only while the loader is alive. The copy below
    // finishes before the unref.
    GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    // Only 8-bit RGB pixbufs are taken; anything else counts as damaged.
    if (!pixbuf || gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 ||
        gdk_pixbuf_get_colorspace(pixbuf) != GDK_COLORSPACE_RGB) {
        if (error.empty()) error = "damaged image data";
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
    auto decoded = rgbFrame(w, h, alpha, std::move(pixels));
    if (!decoded) {
        error = "bad image layout";
        return false;
    }
    frame = std::move(*decoded);
    return true;
}

std::optional<ns::Data> saveWithPixbuf(const cg::Image& image, const char* type) {
    std::vector<std::uint8_t> rgba = straightRGBA(image);
    // The pixbuf wraps the rgba vector without copying and without a destroy function, so the
    // vector must outlive it. The unref below comes first.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, image.width(),
                                                 image.height(), image.width() * 4, nullptr, nullptr);
    if (!pixbuf) return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    GError* failure = nullptr;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, &failure, nullptr);
    g_object_unref(pixbuf);
    if (!saved) {
        ns::Log(std::string("ImageDestination: the ") + type +
                " writer refused the image: " + takeMessage(failure, "no reason given"));
        return std::nullopt;
    }
    // The library's buffer is copied into the returned data, then freed with g_free.
    ns::Data out(reinterpret_cast<std::uint8_t*>(buffer), reinterpret_cast<std::uint8_t*>(buffer) + size);
    g_free(buffer);
    return out;
}

}  // namespace img::codec
