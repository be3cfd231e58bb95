/*
 * Draws with cairo into a pixel buffer of the caller's format. When the format is one cairo can
 * draw into in place (native_), the cairo surface wraps the buffer itself. Otherwise an ARGB32
 * surface shadows it, and paint() and clearRect() convert the buffer in with pullPixels() before
 * drawing and out with pushPixels() after. A stack of graphics states, kept in step with
 * cairo_save and cairo_restore, holds colours, alpha, blend mode, interpolation and mask patterns,
 * and transparency layers record its depth. Every path call goes both to cairo and to path_, which
 * answers for emptiness and the current point.
 */
#include "platform/graphics/Context.h"

#include <cairo.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>

namespace cg {

namespace {

// Joins an alpha kind and byte-order bits into a bitmapInfo value, so it can be compared with the
// caller's.
constexpr std::uint32_t info(AlphaInfo a, std::uint32_t order) {
    return static_cast<std::uint32_t>(a) | order;
}

cairo_operator_t cairoOperator(BlendMode m) {
    switch (m) {
        case BlendMode::Normal:
            return CAIRO_OPERATOR_OVER;
        case BlendMode::Multiply:
            return CAIRO_OPERATOR_MULTIPLY;
        case BlendMode::Screen:
            return CAIRO_OPERATOR_SCREEN;
        case BlendMode::Overlay:
            return CAIRO_OPERATOR_OVERLAY;
        case BlendMode::Darken:
            return CAIRO_OPERATOR_DARKEN;
        case BlendMode::Lighten:
            return CAIRO_OPERATOR_LIGHTEN;
        case BlendMode::ColorDodge:
            return CAIRO_OPERATOR_COLOR_DODGE;
        case BlendMode::ColorBurn:
            return CAIRO_OPERATOR_COLOR_BURN;
        case BlendMode::SoftLight:
            return CAIRO_OPERATOR_SOFT_LIGHT;
        case BlendMode::HardLight:
            return CAIRO_OPERATOR_HARD_LIGHT;
        case BlendMode::Difference:
            return CAIRO_OPERATOR_DIFFERENCE;
        case BlendMode::Exclusion:
            return CAIRO_OPERATOR_EXCLUSION;
        case BlendMode::Hue:
            return CAIRO_OPERATOR_HSL_HUE;
        case BlendMode::Saturation:
            return CAIRO_OPERATOR_HSL_SATURATION;
        case BlendMode::Color:
            return CAIRO_OPERATOR_HSL_COLOR;
        case BlendMode::Luminosity:
            return CAIRO_OPERATOR_HSL_LUMINOSITY;
        case BlendMode::Clear:
            return CAIRO_OPERATOR_CLEAR;
        case BlendMode::Copy:
            return CAIRO_OPERATOR_SOURCE;
        case BlendMode::SourceIn:
            return CAIRO_OPERATOR_IN;
        case BlendMode::SourceOut:
            return CAIRO_OPERATOR_OUT;
        case BlendMode::SourceAtop:
            return CAIRO_OPERATOR_ATOP;
        case BlendMode::DestinationOver:
            return CAIRO_OPERATOR_DEST_OVER;
        case BlendMode::DestinationIn:
            return CAIRO_OPERATOR_DEST_IN;
        case BlendMode::DestinationOut:
            return CAIRO_OPERATOR_DEST_OUT;
        case BlendMode::DestinationAtop:
            return CAIRO_OPERATOR_DEST_ATOP;
        case BlendMode::XOR:
            return CAIRO_OPERATOR_XOR;
        case BlendMode::PlusDarker:
            return CAIRO_OPERATOR_DARKEN;  // cairo has no plus-darker
        case BlendMode::PlusLighter:
            // PlusLighter adds source and destination, which cairo's ADD does.
            return CAIRO_OPERATOR_ADD;
    }
    // Reached only for a value outside the enumeration.
    return CAIRO_OPERATOR_OVER;
}

// Byte positions of A, R, G, B (or -1 for a missing alpha) in one 32-bit pixel of a layout.
struct Layout32 {
    // Each field is a byte offset within the 4-byte pixel, or -1 when that component is absent.
    int a, r, g, b;
    bool premultiplied;
};

// Accepts only the four 32-bit alpha kinds below with default, big- or little-endian 32-bit order;
// anything else returns false and leaves out unchanged.
bool layoutFor(std::uint32_t bitmapInfo, Layout32& out) {
    const auto alpha = static_cast<AlphaInfo>(bitmapInfo & BitmapAlphaInfoMask);
    const std::uint32_t order = bitmapInfo & BitmapByteOrderMask;
    int first[4];  // memory order for big-endian / default: component indices A=0 R=1 G=2 B=3, X=-1
    bool pm = true;
    switch (alpha) {
        case AlphaInfo::PremultipliedFirst:
            first[0] = 0, first[1] = 1, first[2] = 2, first[3] = 3;
            break;
        case AlphaInfo::PremultipliedLast:
            first[0] = 1, first[1] = 2, first[2] = 3, first[3] = 0;
            break;
        case AlphaInfo::NoneSkipFirst:
            first[0] = -1, first[1] = 1, first[2] = 2, first[3] = 3, pm = false;
            break;
        case AlphaInfo::NoneSkipLast:
            first[0] = 1, first[1] = 2, first[2] = 3, first[3] = -1, pm = false;
            break;
        default:
            return false;
    }
    // In little-endian order the bytes reverse. Example: PremultipliedLast gives {1,2,3,0},
    // reversed {0,3,2,1}, so a=0, b=1, g=2 and r=3. PremultipliedFirst gives a=3, r=2, g=1 and
    // b=0, the layout of cairo's ARGB32 on a little-endian machine.
    if (order == BitmapByteOrder32Little)
        std::reverse(first, first + 4);
    else if (order != BitmapByteOrderDefault && order != BitmapByteOrder32Big)
        return false;
    // Reset first so that a component the layout lacks stays -1.
    out = {-1, -1, -1, -1, pm};
    for (int i = 0; i < 4; ++i) {
        if (first[i] == 0) out.a = i;
        if (first[i] == 1) out.r = i;
        if (first[i] == 2) out.g = i;
        if (first[i] == 3) out.b = i;
    }
    return true;
}

cairo_surface_t* surfaceFor(const Image& image) {
    // Packed rows of width pixels; they are copied row by row because cairo's stride may be wider
    // than width times 4.
    std::vector<std::uint32_t> argb = image.premultipliedARGB();
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.width(), image.height());
    // Flush before writing to the surface's memory directly, and mark it dirty afterwards, as
    // cairo requires.
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < image.height(); ++y)
        std::copy_n(argb.data() + static_cast<std::size_t>(y) * image.width(), image.width(),
                    reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * stride));
    cairo_surface_mark_dirty(s);
    return s;
}

// The mask image as an A8 surface: its alpha, or its gray level when it has none.
cairo_surface_t* maskSurfaceFor(const Image& image) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_A8, image.width(), image.height());
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    int stride = cairo_image_surface_get_stride(s);
    const bool alpha = image.format().hasAlpha();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            RGBA8 p = image.pixel(x, y);
            // Weights of 299, 587 and 114 thousandths add up to 1000, so white (255,255,255) gives
            // 255 and black gives 0.
            dst[static_cast<std::size_t>(y) * stride + x] =
                alpha ? p.a : (p.r * 299 + p.g * 587 + p.b * 114) / 1000;
        }
    cairo_surface_mark_dirty(s);
    return s;
}

}  // namespace

// Only 8 bits per component and sides from 1 to 32768 are accepted; other requests return nullptr.
std::shared_ptr<Context> Context::createBitmap(int width, int height, int bpc, int bytesPerRow,
                                               ColorModel model, std::uint32_t bitmapInfo,
                                               std::uint8_t* data) {
    if (width <= 0 || height <= 0 || bpc != 8 || width > 32768 || height > 32768) return nullptr;
    const auto alpha = static_cast<AlphaInfo>(bitmapInfo & BitmapAlphaInfoMask);
    std::shared_ptr<Context> ctx(new Context);
    // Starts as 32 bits per pixel; the two 8-bit cases below lower it.
    ImageFormat f{8, 32, bitmapInfo, model};
    cairo_format_t cf = CAIRO_FORMAT_ARGB32;
    // Coverage-only bitmaps use cairo's A8 format and are not marked non-native here.
    if (alpha == AlphaInfo::Only) {
        f.bitsPerPixel = 8;
        cf = CAIRO_FORMAT_A8;
    } else if (model == ColorModel::Monochrome && alpha == AlphaInfo::None) {
        f.bitsPerPixel = 8;
        ctx->native_ = false;
    } else if (model == ColorModel::RGB) {
        Layout32 l;
        if (!layoutFor(bitmapInfo, l)) return nullptr;
        const bool little = std::endian::native == std::endian::little;
        const std::uint32_t nativeOrder = little ? BitmapByteOrder32Little : BitmapByteOrder32Big;
        if (bitmapInfo == info(AlphaInfo::PremultipliedFirst, nativeOrder)) {
            cf = CAIRO_FORMAT_ARGB32;
        } else if (bitmapInfo == info(AlphaInfo::NoneSkipFirst, nativeOrder)) {
            cf = CAIRO_FORMAT_RGB24;
        } else {
            ctx->native_ = false;
        }
    } else {
        return nullptr;
    }
    // Example: 100 pixels at 32 bits need 400 bytes per row, and at 8 bits 100.
    const int minRow = width * f.bitsPerPixel / 8;
    // A row size of 0 means cairo's own stride, which always suits drawing in place.
    if (bytesPerRow == 0) bytesPerRow = cairo_format_stride_for_width(cf, width);
    if (bytesPerRow < minRow) return nullptr;
    // cairo needs its own stride alignment to draw in place.
    if (ctx->native_ && bytesPerRow != cairo_format_stride_for_width(cf, width) && bytesPerRow % 4 != 0)
        ctx->native_ = false;
    ctx->width_ = width;
    ctx->height_ = height;
    ctx->bytesPerRow_ = bytesPerRow;
    ctx->format_ = f;
    // Without caller memory the context owns a zeroed buffer, and data_ points into it.
    if (!data) {
        ctx->own_.assign(static_cast<std::size_t>(bytesPerRow) * height, 0);
        data = ctx->own_.data();
    }
    ctx->data_ = data;
    // In place the surface shares the caller's buffer; otherwise a separate ARGB32 surface is kept
    // in step by pullPixels() and pushPixels().
    if (ctx->native_) {
        ctx->surface_ = cairo_image_surface_create_for_data(data, cf, width, height, bytesPerRow);
    } else {
        ctx->surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    }
    // On failure the half-built context is released by its shared_ptr and nullptr is returned.
    if (cairo_surface_status(ctx->surface_) != CAIRO_STATUS_SUCCESS) return nullptr;
    ctx->cr_ = cairo_create(ctx->surface_);
    // The platform's bitmap user space has its origin at the bottom left.
    cairo_matrix_t flip;
    // The matrix maps y to height minus y. Example with height 100: user y 0 is cairo's bottom
    // row, and y 100 is its top.
    cairo_matrix_init(&flip, 1, 0, 0, -1, 0, height);
    cairo_set_matrix(ctx->cr_, &flip);
    return ctx;
}

std::shared_ptr<Context> Context::createImageContext(Size size, bool opaque, double scale) {
    if (scale <= 0) scale = 1;
    // Example: 10.3 by 5 points at scale 2 gives ceil(20.6)=21 by 10 pixels.
    const double pixelsWide = std::ceil(size.width * scale), pixelsHigh = std::ceil(size.height * scale);
    // Past int (or NaN) the cast below would be undefined; no bitmap is that large anyway.
    if (!(std::fabs(pixelsWide) <= INT_MAX && std::fabs(pixelsHigh) <= INT_MAX)) return nullptr;
    const int w = static_cast<int>(pixelsWide), h = static_cast<int>(pixelsHigh);
    const std::uint32_t order =
        std::endian::native == std::endian::little ? BitmapByteOrder32Little : BitmapByteOrder32Big;
    // The machine's own byte order makes this an in-place context.
    auto ctx = createBitmap(w, h, 8, 0, ColorModel::RGB,
                            info(opaque ? AlphaInfo::NoneSkipFirst : AlphaInfo::PremultipliedFirst, order));
    if (!ctx) return nullptr;
    ctx->scale_ = scale;
    // Replaces the bitmap flip, so image contexts have their origin at the top left and one unit
    // is `scale` pixels.
    cairo_identity_matrix(ctx->cr_);
    cairo_scale(ctx->cr_, scale, scale);
    return ctx;
}

Context::~Context() {
    // Each saved state holds its own reference to every mask pattern, taken in saveGState().
    for (GState& s : states_)
        for (cairo_pattern_t* p : s.masks) cairo_pattern_destroy(p);
    if (cr_) cairo_destroy(cr_);
    if (surface_) cairo_surface_destroy(surface_);
}

// Before each drawing operation the caller's buffer is copied into the shadow surface, so blending
// sees the current pixels, including any changes made to the buffer outside this context.
void Context::pullPixels() {
    if (native_) return;
    cairo_surface_flush(surface_);
    auto* dst = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    Layout32 l{};
    const bool gray = format_.bitsPerPixel == 8;
    const bool coverage = format_.alphaInfo() == AlphaInfo::Only;
    if (!gray) layoutFor(format_.bitmapInfo, l);
    for (int y = 0; y < height_; ++y) {
        const std::uint8_t* row = data_ + static_cast<std::size_t>(y) * bytesPerRow_;
        auto* out = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            if (coverage) {
                out[x] = std::uint32_t{row[x]} << 24;  // premultiplied: no colour under the alpha
                continue;
            }
            if (gray) {
                std::uint32_t g = row[x];
                // Grey pixels become opaque grey.
                out[x] = 0xFF000000u | (g << 16) | (g << 8) | g;
                continue;
            }
            const std::uint8_t* p = row + x * 4;
            // A layout without alpha reads as fully opaque. The stored values go into cairo's
            // premultiplied pixel unchanged.
            std::uint32_t a = l.a >= 0 ? p[l.a] : 255;
            out[x] = (a << 24) | (std::uint32_t{p[l.r]} << 16) | (std::uint32_t{p[l.g]} << 8) | p[l.b];
        }
    }
    cairo_surface_mark_dirty(surface_);
}

// After drawing, the shadow surface is written back into the caller's layout; pixels are only read
// from the surface, so it is not marked dirty.
void Context::pushPixels() {
    if (native_) return;
    cairo_surface_flush(surface_);
    const auto* src = cairo_image_surface_get_data(surface_);
    const int stride = cairo_image_surface_get_stride(surface_);
    Layout32 l{};
    const bool gray = format_.bitsPerPixel == 8;
    const bool coverage = format_.alphaInfo() == AlphaInfo::Only;
    if (!gray) layoutFor(format_.bitmapInfo, l);
    for (int y = 0; y < height_; ++y) {
        std::uint8_t* row = data_ + static_cast<std::size_t>(y) * bytesPerRow_;
        const auto* in = reinterpret_cast<const std::uint32_t*>(src + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < width_; ++x) {
            std::uint32_t v = in[x];
            if (coverage) {
                row[x] = static_cast<std::uint8_t>(v >> 24);
                continue;
            }
            if (gray) {
                // Alpha is forced to full before unpacking, and the colour is reduced with the
                // same weights as maskSurfaceFor().
                RGBA8 s = unpackPremultipliedARGB(v | 0xFF000000u);
                row[x] = static_cast<std::uint8_t>((s.r * 299 + s.g * 587 + s.b * 114) / 1000);
                continue;
            }
            std::uint8_t* p = row + x * 4;
            // Without an alpha byte, the skipped byte, the one not used for r, g or b, is filled
            // with 0xFF.
            if (l.a >= 0)
                p[l.a] = v >> 24;
            else
                for (int i = 0; i < 4; ++i)
                    if (i != l.r && i != l.g && i != l.b) p[i] = 0xFF;
            p[l.r] = (v >> 16) & 0xFF;
            p[l.g] = (v >> 8) & 0xFF;
            p[l.b] = v & 0xFF;
        }
    }
}

// Runs one drawing operation under the current state's alpha, blend mode and masks. `draw` gets
// true when it must keep the blend to the shape itself.
template <class Fn>
void Context::paint(Fn&& draw) {
    pullPixels();
    GState& s = state();
    // Fast path: with no masks and full alpha the operation draws straight onto the surface with
    // the state's blend.
    if (s.masks.empty() && s.alpha >= 1) {
        cairo_set_operator(cr_, cairoOperator(s.blend));
        draw(s.blend != BlendMode::Normal);
        pushPixels();
        return;
    }
    // Otherwise the operation is drawn with OVER into an empty group, and the blend, masks and
    // alpha apply once when the group is composited.
    cairo_push_group(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    draw(false);
    cairo_pattern_t* src = cairo_pop_group(cr_);
    cairo_save(cr_);
    // The group is composited in device space: its pattern must not carry the user space's
    // transform, or a translucent drawing lands offset by the current translation.
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_pattern_set_matrix(src, &identity);
    // Masks were fixed in device space by clipToMask(), so compositing also runs under the
    // identity matrix.
    cairo_identity_matrix(cr_);
    // Masks after the first are applied one by one, each time nesting the result in a new group.
    for (std::size_t i = 1; i < s.masks.size(); ++i) {
        cairo_push_group(cr_);
        cairo_set_source(cr_, src);
        cairo_mask(cr_, s.masks[i]);
        cairo_pattern_destroy(src);
        src = cairo_pop_group(cr_);
    }
    // With partial alpha the first mask is folded into the group too, because the final step below
    // paints with alpha instead of masking.
    if (!s.masks.empty() && s.alpha < 1) {
        cairo_push_group(cr_);
        cairo_set_source(cr_, src);
        cairo_mask(cr_, s.masks[0]);
        cairo_pattern_destroy(src);
        src = cairo_pop_group(cr_);
    }
    cairo_set_source(cr_, src);
    cairo_set_operator(cr_, cairoOperator(s.blend));
    // Full alpha: the first mask is applied in the final composite. Example: with alpha 0.5 and
    // one mask, that mask goes into the group above, and the final paint uses alpha 0.5.
    if (!s.masks.empty() && s.alpha >= 1)
        cairo_mask(cr_, s.masks[0]);
    else
        cairo_paint_with_alpha(cr_, std::clamp(s.alpha, Float(0), Float(1)));
    cairo_restore(cr_);
    cairo_pattern_destroy(src);
    // pushPixels() writes the result back into the caller's buffer when it is shadowed.
    pushPixels();
}

void Context::saveGState() {
    cairo_save(cr_);
    GState copy = state();
    // The copy takes its own reference to each mask, so popping either state releases only its own
    // references.
    for (cairo_pattern_t*& p : copy.masks) p = cairo_pattern_reference(p);
    states_.push_back(std::move(copy));
}

void Context::restoreGState() {
    // Unbalanced restore (also past an open transparency layer's begin): ignored, as the platform logs
    // and ignores.
    if (states_.size() <= (layers_.empty() ? 1 : layers_.back())) return;
    // States are not popped below the depth stored for the innermost open layer, or below 1 with
    // no layer open. Example: with a layer opened at depth 3 they stop at 3, and only
    // endTransparencyLayer() pops the layer's own save.
    for (cairo_pattern_t* p : state().masks) cairo_pattern_destroy(p);
    states_.pop_back();
    // Paired with the cairo_save in saveGState(), so cairo's clip and matrix return with the
    // state.
    cairo_restore(cr_);
}

// The CTM calls change cairo's user-to-device matrix, which starts as the bitmap flip or the image
// context's scale.
void Context::translateCTM(Float tx, Float ty) {
    cairo_translate(cr_, tx, ty);
}
void Context::scaleCTM(Float sx, Float sy) {
    cairo_scale(cr_, sx, sy);
}
void Context::rotateCTM(Float angle) {
    cairo_rotate(cr_, angle);
}
void Context::concatCTM(const AffineTransform& t) {
    cairo_matrix_t m;
    // cairo takes xx, yx, xy, yy, x0, y0, which are a, b, c, d, tx and ty in this order.
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr_, &m);
}

AffineTransform Context::getCTM() const {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    // Composing with the top-left to bottom-left flip reports the CTM in the platform's device
    // space; for a fresh bitmap context the two flips cancel to the identity.
    AffineTransform userToCairo{m.xx, m.yx, m.xy, m.yy, m.x0, m.y0};
    // cairo's device space has its origin at the top left; the platform's at the bottom left.
    return userToCairo.concat(AffineTransform{1, 0, 0, -1, 0, static_cast<Float>(height_)});
}

void Context::setLineWidth(Float w) {
    cairo_set_line_width(cr_, w);
}
void Context::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}
void Context::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}
void Context::setLineDash(Float phase, const std::vector<Float>& lengths) {
    // An empty lengths vector turns dashing off.
    cairo_set_dash(cr_, lengths.data(), static_cast<int>(lengths.size()), phase);
}
void Context::setShouldAntialias(bool on) {
    cairo_set_antialias(cr_, on ? CAIRO_ANTIALIAS_DEFAULT : CAIRO_ANTIALIAS_NONE);
}

// path_ is cleared with cairo's path so that their emptiness and current point stay in step.
void Context::beginPath() {
    cairo_new_path(cr_);
    path_ = Path{};
}

void Context::moveToPoint(Float x, Float y) {
    cairo_move_to(cr_, x, y);
    path_.moveTo({x, y});
}

void Context::addLineToPoint(Float x, Float y) {
    if (path_.isEmpty()) return;  // no current point: the platform ignores the call
    cairo_line_to(cr_, x, y);
    path_.addLineTo({x, y});
}

void Context::addCurveToPoint(Float c1x, Float c1y, Float c2x, Float c2y, Float x, Float y) {
    // Like a line, a curve needs a current point.
    if (path_.isEmpty()) return;
    cairo_curve_to(cr_, c1x, c1y, c2x, c2y, x, y);
    path_.addCurveTo({c1x, c1y}, {c2x, c2y}, {x, y});
}

// Appends the elements of a piece from `first` on, to cairo's path and to ours.
void Context::replayFrom(const Path& piece, std::size_t first) {
    // Skipping the leading elements lets a piece that starts with a move to the current point
    // avoid adding that move twice.
    for (std::size_t i = first; i < piece.elements().size(); ++i) {
        const auto& e = piece.elements()[i];
        switch (e.type) {
            case Path::ElementType::MoveToPoint:
                cairo_move_to(cr_, e.points[0].x, e.points[0].y);
                path_.moveTo(e.points[0]);
                break;
            case Path::ElementType::AddLineToPoint:
                cairo_line_to(cr_, e.points[0].x, e.points[0].y);
                path_.addLineTo(e.points[0]);
                break;
            case Path::ElementType::AddCurveToPoint:
                cairo_curve_to(cr_, e.points[0].x, e.points[0].y, e.points[1].x, e.points[1].y, e.points[2].x,
                               e.points[2].y);
                path_.addCurveTo(e.points[0], e.points[1], e.points[2]);
                break;
            default:
                break;  // arcs produce only moves, lines and cubics
        }
    }
}

// With a current point the piece starts there, so the arc is joined to the path by the piece's own
// line, and the leading move is skipped. Without one, the arc's own move starts a new subpath.
void Context::addArc(Float x, Float y, Float radius, Float start, Float end, bool clockwise) {
    Path piece;
    const bool had = !path_.isEmpty();
    if (had) piece.moveTo(path_.currentPoint());
    piece.addArc({x, y}, radius, start, end, clockwise);
    replayFrom(piece, had ? 1 : 0);
}

void Context::addArcToPoint(Float x1, Float y1, Float x2, Float y2, Float radius) {
    // A tangent arc needs a current point; the piece starts from it, and that first move is not
    // replayed.
    if (path_.isEmpty()) return;
    Path piece;
    piece.moveTo(path_.currentPoint());
    piece.addArcToPoint({x1, y1}, {x2, y2}, radius);
    replayFrom(piece, 1);
}

void Context::addRect(const Rect& r) {
    Path p;
    p.addRect(r);
    addPath(p);
}

void Context::addPath(const Path& p) {
    // The same path goes to cairo and to path_.
    p.replay(cr_);
    path_.addPath(p);
}

void Context::closePath() {
    cairo_close_path(cr_);
    path_.closeSubpath();
}

// Sets the state's fill colour and the chosen fill rule on cairo, just before the fill.
void Context::fillCurrent(bool evenOdd) {
    const Color& c = state().fill;
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
    cairo_set_fill_rule(cr_, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
}

void Context::strokeCurrent() {
    const Color& c = state().stroke;
    cairo_set_source_rgba(cr_, c.red, c.green, c.blue, c.alpha);
}

// With an empty path nothing is drawn, and the path is kept.
void Context::drawPath(PathDrawingMode mode) {
    if (path_.isEmpty()) return;
    // Every mode but Stroke fills, the EO modes use the even-odd rule, and the three Stroke modes
    // stroke.
    const bool fill = mode != PathDrawingMode::Stroke;
    const bool eo = mode == PathDrawingMode::EOFill || mode == PathDrawingMode::EOFillStroke;
    const bool stroke = mode == PathDrawingMode::Stroke || mode == PathDrawingMode::FillStroke ||
                        mode == PathDrawingMode::EOFillStroke;
    // cairo_fill consumes the path, and the stroke and the clip-and-paint route need it again, so
    // a copy is appended before each use.
    cairo_path_t* saved = cairo_copy_path(cr_);
    paint([&](bool bounded) {
        if (fill) {
            cairo_new_path(cr_);
            cairo_append_path(cr_, saved);
            fillCurrent(eo);
            if (bounded) {
                // The platform composites only under the shape; cairo's unbounded operators would
                // reach the whole clip, so clip to the shape first.
                cairo_save(cr_);
                cairo_clip(cr_);
                cairo_paint(cr_);
                cairo_restore(cr_);
            } else {
                cairo_fill(cr_);
            }
        }
        if (stroke) {
            cairo_new_path(cr_);
            cairo_append_path(cr_, saved);
            strokeCurrent();
            // The stroke is drawn over the fill within the same painted operation.
            cairo_stroke(cr_);
        }
    });
    cairo_path_destroy(saved);
    // A drawn path is spent: both paths are cleared.
    beginPath();
}

void Context::beginTransparencyLayer() {
    saveGState();
    // Records the stack depth including the layer's own save, which restoreGState() cannot pop
    // below while the layer is open.
    layers_.push_back(states_.size());
    cairo_push_group(cr_);
    // Inside the layer, drawing is plain; the outer masks, alpha and blend are applied once, when
    // the layer ends.
    GState& s = state();
    for (cairo_pattern_t* p : s.masks) cairo_pattern_destroy(p);
    s.masks.clear();
    s.alpha = 1;
    s.blend = BlendMode::Normal;
}

void Context::endTransparencyLayer() {
    if (layers_.empty()) return;  // no layer open: ignored, as an unbalanced restore
    // States saved inside and not restored end with the layer.
    while (states_.size() > layers_.back()) {
        for (cairo_pattern_t* p : state().masks) cairo_pattern_destroy(p);
        states_.pop_back();
        // Each popped state undoes its own cairo_save; these must unwind before the group can be
        // popped.
        cairo_restore(cr_);
    }
    layers_.pop_back();
    // The group holds everything drawn since the layer began, in device space.
    cairo_pattern_t* group = cairo_pop_group(cr_);
    // Pops the layer's own save now that its depth mark is gone, bringing back the outer state
    // whose alpha, masks and blend paint() applies to the group.
    restoreGState();
    paint([&](bool) {
        cairo_save(cr_);
        cairo_matrix_t identity;  // the group is in device space
        cairo_matrix_init_identity(&identity);
        cairo_pattern_set_matrix(group, &identity);
        cairo_identity_matrix(cr_);
        cairo_set_source(cr_, group);
        cairo_paint(cr_);
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(group);
}

void Context::drawWithCairo(const std::function<void(cairo_t*)>& draw) {
    // An empty function draws nothing and leaves the buffer untouched.
    if (!draw) return;
    paint([&](bool) {
        cairo_save(cr_);
        cairo_new_path(cr_);
        // The callback starts with an empty path and cairo's current state; the save and restore
        // undo any changes it makes.
        draw(cr_);
        cairo_restore(cr_);
    });
}

void Context::fillRect(const Rect& r) {
    // Any path already built is discarded.
    beginPath();
    addRect(r);
    drawPath(PathDrawingMode::Fill);
}

void Context::strokeRect(const Rect& r) {
    beginPath();
    addRect(r);
    drawPath(PathDrawingMode::Stroke);
}

void Context::fillEllipseInRect(const Rect& r) {
    beginPath();
    Path p;
    p.addEllipseInRect(r);
    addPath(p);
    drawPath(PathDrawingMode::Fill);
}

void Context::clearRect(const Rect& r) {
    // Not routed through paint(): alpha, blend and masks are ignored, and only cairo's clip limits
    // the cleared area.
    pullPixels();
    cairo_save(cr_);
    cairo_new_path(cr_);
    // Standardizing turns a negative width or height into the same area with positive sides.
    Rect s = r.standardized();
    cairo_rectangle(cr_, s.minX(), s.minY(), s.width(), s.height());
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_fill(cr_);
    cairo_restore(cr_);
    pushPixels();
    beginPath();
}

void Context::clip() {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    // cairo_clip consumes the path, so path_ is emptied to match; mask patterns are not touched.
    cairo_clip(cr_);
    path_ = Path{};
}

void Context::eoClip() {
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_clip(cr_);
    path_ = Path{};
}

void Context::clipToRect(const Rect& r) {
    // Unlike clip(), the current path is kept: it is copied aside, the rectangle is clipped, and
    // the path is put back.
    cairo_path_t* saved = cairo_copy_path(cr_);
    cairo_new_path(cr_);
    Rect s = r.standardized();
    cairo_rectangle(cr_, s.minX(), s.minY(), s.width(), s.height());
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
    cairo_append_path(cr_, saved);  // the current path survives a rectangle clip
    cairo_path_destroy(saved);
}

void Context::clipToMask(const Rect& r, const Image& mask) {
    // The rectangle clips as well, so nothing outside it is drawn even where the mask would allow
    // it.
    clipToRect(r);
    cairo_surface_t* surface = maskSurfaceFor(mask);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(surface);
    cairo_surface_destroy(surface);
    // Fix the mask in device space now: user (rect, image rows top first at max y) to device.
    cairo_matrix_t ctm, place, imageToDevice;
    cairo_get_matrix(cr_, &ctm);
    Rect s = r.standardized();
    // Maps image pixels into the rectangle with row 0 at the top. Example: rect (0,0,100,50) and a
    // 200 by 100 mask give scales 0.5 and -0.5 and an offset of (0,50), so pixel (0,0) lands at
    // (0,50).
    cairo_matrix_init(&place, s.width() / mask.width(), 0, 0, -s.height() / mask.height(), s.minX(),
                      s.maxY());
    // cairo applies the first matrix and then the second, giving image to user to device.
    cairo_matrix_multiply(&imageToDevice, &place, &ctm);
    // cairo pattern matrices map from where the pattern is drawn into pattern space, and paint()
    // draws masks in device space, so the matrix is inverted. A degenerate rectangle has no
    // inverse, and only the rectangle clip remains.
    if (cairo_matrix_invert(&imageToDevice) != CAIRO_STATUS_SUCCESS) {
        cairo_pattern_destroy(pattern);
        return;
    }
    cairo_pattern_set_matrix(pattern, &imageToDevice);
    // The state now owns this pattern's reference; restoreGState() or the destructor releases it.
    state().masks.push_back(pattern);
}

Rect Context::clipBoundingBox() const {
    double x1, y1, x2, y2;
    // cairo reports the extents in current user space; min and fabs keep the rectangle's sides
    // positive.
    cairo_clip_extents(cr_, &x1, &y1, &x2, &y2);
    return Rect{std::min(x1, x2), std::min(y1, y2), std::fabs(x2 - x1), std::fabs(y2 - y1)};
}

void Context::drawImage(const Rect& r, const Image& image) {
    Rect s = r.standardized();
    // An empty rectangle draws nothing.
    if (s.isEmpty()) return;
    cairo_surface_t* surface = surfaceFor(image);
    paint([&](bool) {
        cairo_save(cr_);
        cairo_new_path(cr_);
        cairo_rectangle(cr_, s.minX(), s.minY(), s.width(), s.height());
        cairo_clip(cr_);
        cairo_translate(cr_, s.minX(), s.maxY());
        // Row 0 of the image lands at maxY. Example: a 200 by 100 image in (0,0,100,50) is scaled
        // by 0.5 and -0.5 from (0,50).
        cairo_scale(cr_, s.width() / image.width(), -s.height() / image.height());
        cairo_set_source_surface(cr_, surface, 0, 0);
        cairo_pattern_t* p = cairo_get_source(cr_);
        // PAD repeats the edge pixels, so filtering at the border does not fade to transparent.
        cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
        InterpolationQuality q = state().interpolation;
        // None maps to nearest-neighbour, Low to cairo's fast filter, and every other quality to
        // its good one.
        cairo_pattern_set_filter(p, q == InterpolationQuality::None  ? CAIRO_FILTER_NEAREST
                                    : q == InterpolationQuality::Low ? CAIRO_FILTER_FAST
                                                                     : CAIRO_FILTER_GOOD);
        cairo_paint(cr_);
        cairo_restore(cr_);
    });
    cairo_surface_destroy(surface);
}

void Context::drawLinearGradient(const Gradient& g, Point start, Point end, std::uint32_t options) {
    // Without stops nothing is drawn.
    if (g.stops.empty()) return;
    cairo_pattern_t* p = cairo_pattern_create_linear(start.x, start.y, end.x, end.y);
    for (const auto& stop : g.stops)
        cairo_pattern_add_color_stop_rgba(p, stop.location, stop.color.red, stop.color.green, stop.color.blue,
                                          stop.color.alpha);
    // Either option pads both ends; with neither, nothing is painted outside the start and end.
    const bool pad = options & (GradientDrawsBeforeStartLocation | GradientDrawsAfterEndLocation);
    cairo_pattern_set_extend(p, pad ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    paint([&](bool) {
        cairo_save(cr_);
        cairo_set_source(cr_, p);
        // The gradient covers the whole clip area.
        cairo_paint(cr_);
        cairo_restore(cr_);
    });
    cairo_pattern_destroy(p);
}

std::shared_ptr<Image> Context::makeImage() {
    // The flush lets cairo's pending drawing reach the memory before it is copied; a shadowed
    // buffer was already updated by pushPixels().
    cairo_surface_flush(surface_);
    // The image gets its own copy of the bytes, with the same row size and format as the context.
    std::vector<std::uint8_t> copy(data_, data_ + static_cast<std::size_t>(bytesPerRow_) * height_);
    return Image::create(width_, height_, bytesPerRow_, format_, std::move(copy));
}

RGBA8 Context::pixel(int x, int y) {
    cairo_surface_flush(surface_);
    return readPixel(data_, bytesPerRow_, format_, width_, height_, x, y);
}

}  // namespace cg
