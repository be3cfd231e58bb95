// Pictures of web views: the engine's snapshot of the page's visible part, drawn where the view is.
#include <cairo.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/graphics/Context.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Graphics.h"
#include "platform/webkit/EnginePage.h"
#include "platform/webkit/PageArea.h"
#include "platform/webkit/UIWebView.h"
#include "platform/webkit/WebView.h"

namespace wk::detail {

namespace {

// What a snapshot request waits for; shared with the engine's answer, which may come after the wait
// gave up.
struct SnapshotWait {
    bool done = false;
    cairo_surface_t* surface = nullptr;
    ~SnapshotWait() {
        if (surface) cairo_surface_destroy(surface);
    }
};

void onSnapshot(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<std::shared_ptr<SnapshotWait>> wait(static_cast<std::shared_ptr<SnapshotWait>*>(data));
    GError* error = nullptr;
    cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (error) g_error_free(error);
    (*wait)->surface = surface;
    (*wait)->done = true;
}

// A cairo image surface as a cg image (the same premultiplied native-endian layout).
std::shared_ptr<cg::Image> imageOf(cairo_surface_t* surface) {
    if (!surface || cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE) return nullptr;
    cairo_surface_flush(surface);
    const int width = cairo_image_surface_get_width(surface),
              height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const cairo_format_t format = cairo_image_surface_get_format(surface);
    if (width <= 0 || height <= 0 || (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24))
        return nullptr;
    const unsigned char* data = cairo_image_surface_get_data(surface);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stride) * height);
    std::memcpy(bytes.data(), data, bytes.size());
    if (format == CAIRO_FORMAT_RGB24)  // the unused byte is not to be read as alpha
        for (std::size_t i = 0; i + 3 < bytes.size(); i += 4)
            reinterpret_cast<std::uint32_t*>(&bytes[i])[0] |= 0xFF000000u;
    cg::ImageFormat f;  // premultiplied ARGB in a native 32-bit word
    f.bitmapInfo =
        static_cast<std::uint32_t>(cg::AlphaInfo::PremultipliedFirst) |
        (std::endian::native == std::endian::little ? cg::BitmapByteOrder32Little : cg::BitmapByteOrder32Big);
    return cg::Image::create(width, height, stride, f, std::move(bytes));
}

}  // namespace

std::shared_ptr<cg::Image> EnginePage::snapshot(double seconds) {
    if (!view_) return nullptr;
    auto wait = std::make_shared<SnapshotWait>();
    webkit_web_view_get_snapshot(view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 onSnapshot, new std::shared_ptr<SnapshotWait>(wait));
    if (!ns::RunLoop::runUntil([&] { return wait->done; }, seconds)) return nullptr;
    return imageOf(wait->surface);
}

}  // namespace wk::detail

namespace {

constexpr double kSnapshotSeconds = 5;

// The page's picture scaled into its area of the view (the image's top row at the top).
void drawPage(const std::shared_ptr<cg::Image>& page, const ui::Rect& bounds) {
    cg::Context* ctx = ui::GraphicsGetCurrentContext();
    if (!ctx || !page) return;
    ctx->saveGState();
    ctx->clipToRect(bounds);
    ctx->translateCTM(0, bounds.minY() + bounds.maxY());
    ctx->scaleCTM(1, -1);
    ctx->drawImage(bounds, *page);
    ctx->restoreGState();
}

}  // namespace

namespace wk {

void WebView::prepareForPicture() {
    if (!page_) return;
    if (auto page = page_->snapshot(kSnapshotSeconds)) pageSnapshot_ = page;  // else the last one
}

void WebView::drawRect(const ui::Rect&) {
    drawPage(pageSnapshot_, detail::pageArea(bounds(), scrollView_.get()));
}

}  // namespace wk

namespace ui {

void WebView::prepareForPicture() {
    if (!page_) return;
    if (auto page = page_->snapshot(kSnapshotSeconds)) pageSnapshot_ = page;  // else the last one
}

void WebView::drawRect(const Rect&) {
    drawPage(pageSnapshot_, wk::detail::pageArea(bounds(), scrollView_.get()));
}

}  // namespace ui
