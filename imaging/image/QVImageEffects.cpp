/*
 * Builds new images from a source image by drawing into fresh contexts or by rewriting 32-bit
 * pixel buffers, and never alters the input. Most context-based effects go through drawn(), which
 * opens an image context, runs a drawing callback and hands back the picture. Pixel effects go
 * through redrawn(), which copies a bitmap into a fresh 8-bit-per-component context so its bytes
 * can be read. The blur path ping-pongs between two byte buffers for box passes and a colour
 * matrix, then merge() lays the result over the original with an optional tint and mask. Small
 * GIFs become one animated image whose frames are repeated to reproduce their delays.
 */
#include "imaging/image/QVImageEffects.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <numeric>

#include "platform/foundation/Log.h"
#include "platform/graphics/PixelOps.h"
#include "platform/imageio/ImageSource.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Graphics.h"

namespace UIImage_QVWebImage {

namespace {

// Float epsilon, used as the zero threshold for tint alpha, blur radius, the distance of
// saturation from 1 and GIF delays.
constexpr double kEpsilon = std::numeric_limits<float>::epsilon();
constexpr std::uint32_t kARGBLittle = 0x2002;     // premultiplied first, 32-bit little-endian
constexpr std::uint32_t kOpaqueLittle = 0x2006;   // skip first, 32-bit little-endian
constexpr std::uint32_t kPremultipliedFirst = 2;  // default byte order

// Runs the drawing in a new image context and answers its picture.
ImagePtr drawn(ui::Size size, bool opaque, double scale, const std::function<void(cg::Context&)>& draw) {
    ui::GraphicsBeginImageContextWithOptions(size, opaque, scale);
    cg::Context* context = ui::GraphicsGetCurrentContext();
    // If no context came up, the begun context is still ended so begin and end stay paired; the
    // callback is not run and null is returned.
    if (!context) {
        ui::GraphicsEndImageContext();
        return nullptr;
    }
    draw(*context);
    // The picture must be taken while the context is still current, so it comes before the end
    // call.
    ImagePtr image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    return image;
}

// The bitmap redrawn into a bitmap context of its own pixel size.
std::shared_ptr<cg::Context> redrawn(const cg::Image& bitmap, int width, int height, std::uint32_t info) {
    // Rows are packed at four bytes per pixel (width * 4) with 8 bits per component. Drawing the
    // bitmap across the whole context converts it to the layout given by info. Returns null if the
    // context cannot be made.
    auto context = cg::Context::createBitmap(width, height, 8, width * 4, cg::ColorModel::RGB, info);
    if (context) context->drawImage(cg::Rect(0, 0, bitmap.width(), bitmap.height()), bitmap);
    return context;
}

// Works out where an image of size s lands inside r for a content mode. Example for a 100x50 rect
// and a 200x200 image: the image is narrower in aspect (1 < 2), so ScaleAspectFit scales by height
// with k = 0.25, giving (25, 0, 50, 50), and ScaleAspectFill scales by width with k = 0.5, giving
// (0, -25, 100, 100).
ui::Rect placed(ui::Rect r, ui::Size s, ui::ContentMode mode) {
    // Negative widths and heights are normalised first, so midpoints and edges are taken from a
    // positive rect and size.
    r = r.standardized();
    s = {std::fabs(s.width), std::fabs(s.height)};
    const ui::Point c{r.midX(), r.midY()};
    const auto centred = [&](ui::Size z) {
        return ui::Rect(c.x - z.width / 2, c.y - z.height / 2, z.width, z.height);
    };
    switch (mode) {
        case ui::ContentMode::ScaleAspectFit:
        case ui::ContentMode::ScaleAspectFill: {
            // Any side under 0.01 answers an empty rect, which QV_drawInRect treats as nothing to
            // draw; this also keeps the aspect ratios below free of division by zero.
            if (s.width < 0.01 || s.height < 0.01 || r.size.width < 0.01 || r.size.height < 0.01) return {};
            const bool imageNarrower = s.width / s.height < r.size.width / r.size.height;
            // Fit scales by height exactly when the image is narrower than the rect, and Fill does
            // the opposite, so fit leaves bars and fill overflows.
            const bool byHeight = (mode == ui::ContentMode::ScaleAspectFit) == imageNarrower;
            const double k = byHeight ? r.size.height / s.height : r.size.width / s.width;
            return centred({s.width * k, s.height * k});
        }
        case ui::ContentMode::Center:
            return centred(s);
        case ui::ContentMode::Top:
            return {c.x - s.width / 2, r.minY(), s.width, s.height};
        case ui::ContentMode::Bottom:
            return {c.x - s.width / 2, r.maxY() - s.height, s.width, s.height};
        case ui::ContentMode::Left:
            return {r.minX(), c.y - s.height / 2, s.width, s.height};
        case ui::ContentMode::Right:
            return {r.maxX() - s.width, c.y - s.height / 2, s.width, s.height};
        case ui::ContentMode::TopLeft:
            return {r.minX(), r.minY(), s.width, s.height};
        case ui::ContentMode::TopRight:
            return {r.maxX() - s.width, r.minY(), s.width, s.height};
        case ui::ContentMode::BottomLeft:
            return {r.minX(), r.maxY() - s.height, s.width, s.height};
        case ui::ContentMode::BottomRight:
            return {r.maxX() - s.width, r.maxY() - s.height, s.width, s.height};
        // Any mode not listed above fills the whole rect.
        default:
            return r;
    }
}

// Mirrors the image by redrawing its bitmap into a premultiplied 32-bit buffer, reflecting a copy
// of the bytes and wrapping them in a new bitmap with the receiver's scale and orientation.
// Flipping both axes gives the same pixels as a half turn, which is how QV_imageByRotate180 uses
// it.
ImagePtr flipped(const ImagePtr& image, bool horizontal, bool vertical) {
    if (!image || !image->CGImage()) return nullptr;
    const auto& bitmap = *image->CGImage();
    auto context = redrawn(bitmap, bitmap.width(), bitmap.height(), kPremultipliedFirst);
    auto pixels = context ? context->makeImage() : nullptr;
    if (!pixels) return nullptr;
    // The reflection works on this vector, and the new bitmap reuses the context image's size, row
    // stride and format.
    std::vector<std::uint8_t> bytes = pixels->data();
    cg::reflect8888({bytes.data(), pixels->width(), pixels->height(), pixels->bytesPerRow()}, horizontal,
                    vertical);
    auto result = cg::Image::create(pixels->width(), pixels->height(), pixels->bytesPerRow(),
                                    pixels->format(), std::move(bytes));
    return result ? ui::Image::imageWithCGImage(result, image->scale(), image->imageOrientation()) : nullptr;
}

// Composes the finished effect bitmap over the receiver. With a mask, the original is drawn first
// and the effect shows only through the mask. A tint with visible alpha is then filled over it
// with tintMode. The saveGState and restoreGState pairs undo the tint's blend mode and fill
// colour, then the mask clip, in that order.
ImagePtr merge(const ImagePtr& image, const std::shared_ptr<cg::Image>& effect,
               const std::optional<ui::Color>& tint, cg::BlendMode tintMode, const ImagePtr& mask,
               bool opaque) {
    const bool hasTint = tint && tint->alpha() > kEpsilon;
    // The effect keeps the receiver's scale, so the result has the receiver's size in points.
    if (!hasTint && !mask) return ui::Image::imageWithCGImage(effect, image->scale());
    const ui::Size size = image->size();
    return drawn(size, opaque, image->scale(), [&](cg::Context& context) {
        // The y axis is flipped and shifted by the height, so the rect (0, 0, size) still covers
        // the canvas while the bitmaps are drawn directly through the context.
        context.scaleCTM(1, -1);
        context.translateCTM(0, -size.height);
        const cg::Rect rect(0, 0, size.width, size.height);
        if (mask) {
            context.drawImage(rect, *image->CGImage());
            context.saveGState();
            // The clip stays in force through the effect and the tint, and is lifted by the
            // restore at the end.
            context.clipToMask(rect, *mask->CGImage());
        }
        context.drawImage(rect, *effect);
        if (hasTint) {
            context.saveGState();
            context.setBlendMode(tintMode);
            context.setFillColor(tint->CGColor());
            context.fillRect(rect);
            context.restoreGState();
        }
        if (mask) context.restoreGState();
    });
}

// Text used in log messages to name an image by its source, or (null).
std::string describe(const ImagePtr& image) {
    return image ? "<UIImage " + image->source() + ">" : "(null)";
}

}  // namespace

// Decodes every GIF frame into memory as a premultiplied or opaque 32-bit bitmap, and builds one
// animated image whose frames are repeated in proportion to their delays. Single-frame data goes
// straight to the platform decoder. Any frame that fails to decode makes the whole result null.
ImagePtr QV_imageWithSmallGIFData(const ns::Data& data, double scale) {
    auto source = img::ImageSource::createWithData(data);
    if (!source) return nullptr;
    if (source->count() <= 1) return ui::Image::imageWithData(data, scale);
    std::vector<long> units;
    double total = 0;
    long gcd = 0;
    for (std::size_t i = 0; i < source->count(); ++i) {
        const ns::Dictionary properties = source->propertiesAtIndex(i);
        const ns::Value& gif = properties[img::PropertyGIFDictionary];
        double delay = gif[img::PropertyGIFUnclampedDelayTime].doubleValue();
        // The unclamped delay is preferred; the clamped one is read only when the unclamped value
        // is missing or zero.
        if (delay <= kEpsilon) delay = gif[img::PropertyGIFDelayTime].doubleValue();
        // Any delay under 0.02 s is counted as 0.1 s, both in the frame's unit count and in the
        // total duration.
        if (delay < 0.02) delay = 0.1;
        // Each delay becomes a count of 0.02 s units, at least 1, and the gcd of all counts keeps
        // repetitions to a minimum. Example: delays 0.1 and 0.2 give units 5 and 10 with gcd 5, so
        // the frames appear once and twice over 0.3 s; delays 0.1 and 0.04 give 5 and 2 with gcd
        // 1, so five copies and two copies.
        const long unit = std::max(1L, static_cast<long>(std::nearbyint(delay / 0.02)));
        units.push_back(unit);
        total += delay;
        gcd = i == 0 ? unit : std::gcd(gcd, unit);
    }
    std::vector<ImagePtr> frames;
    for (std::size_t i = 0; i < source->count(); ++i) {
        auto bitmap = source->createImageAtIndex(i);
        if (!bitmap || bitmap->width() == 0 || bitmap->height() == 0) return nullptr;
        // Frames whose alpha kind is 1 to 4, the range QV_hasAlphaChannel counts as alpha, keep
        // their alpha; the rest are drawn opaque.
        const auto kind = static_cast<unsigned>(bitmap->alphaInfo());
        auto context = redrawn(*bitmap, bitmap->width(), bitmap->height(),
                               kind >= 1 && kind <= 4 ? kARGBLittle : kOpaqueLittle);
        auto frame = context ? context->makeImage() : nullptr;
        if (!frame) return nullptr;
        auto image = ui::Image::imageWithCGImage(frame, scale);
        // The copies share one image object. The animated image spreads the total duration evenly
        // over all entries, so the repetitions reproduce unequal delays.
        for (long n = 0; n < units[i] / gcd; ++n) frames.push_back(image);
    }
    return ui::Image::animatedImageWithImages(std::move(frames), total);
}

// Answers a solid fill of the given size, or null for a non-positive size. Scale 0 is passed to
// the context here and in QV_imageWithSize, while the resize methods pass the receiver's scale.
ImagePtr QV_imageWithColor(const ui::Color& color, ui::Size size) {
    if (size.width <= 0 || size.height <= 0) return nullptr;
    return drawn(size, false, 0, [&](cg::Context& context) {
        context.setFillColor(color.CGColor());
        context.fillRect(cg::Rect(0, 0, size.width, size.height));
    });
}

// Null when no drawing callback is given; the size is not checked here.
ImagePtr QV_imageWithSize(ui::Size size, const std::function<void(cg::Context&)>& drawBlock) {
    if (!drawBlock) return nullptr;
    return drawn(size, false, 0, drawBlock);
}

// Alpha kinds 1 to 4 count as having an alpha channel; an image without a bitmap answers false.
bool QV_hasAlphaChannel(const ImagePtr& image) {
    if (!image || !image->CGImage()) return false;
    const auto kind = static_cast<unsigned>(image->CGImage()->alphaInfo());
    return kind >= 1 && kind <= 4;
}

// Draws into the current context at the rect that placed() computes for the content mode. Clipping
// uses the caller's rect, not the placed one, so an aspect-fill image is cut to the rect. When
// clipping is asked and there is no current context, nothing is drawn.
void QV_drawInRect(const ImagePtr& image, const ui::Rect& rect, ui::ContentMode contentMode,
                   bool clipsToBounds) {
    if (!image) return;
    const ui::Rect target = placed(rect, image->size(), contentMode);
    // Catches the empty rect that placed() answers for degenerate sizes.
    if (target.size.width == 0 || target.size.height == 0) return;
    if (!clipsToBounds) {
        image->drawInRect(target);
        return;
    }
    cg::Context* context = ui::GraphicsGetCurrentContext();
    if (!context) return;
    context->saveGState();
    context->clipToRect(rect);
    image->drawInRect(target);
    context->restoreGState();
}

// Stretches the image to exactly the given size in points, ignoring its aspect ratio.
ImagePtr QV_imageByResizeToSize(const ImagePtr& image, ui::Size size) {
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    return drawn(size, false, image->scale(),
                 [&](cg::Context&) { image->drawInRect(ui::Rect(0, 0, size.width, size.height)); });
}

// Places the image with the content mode inside a canvas of the given size. Anything outside the
// canvas falls off its bounds, so no clip is asked for.
ImagePtr QV_imageByResizeToSize(const ImagePtr& image, ui::Size size, ui::ContentMode contentMode) {
    if (!image || size.width <= 0 || size.height <= 0) return nullptr;
    return drawn(size, false, image->scale(), [&](cg::Context&) {
        QV_drawInRect(image, ui::Rect(0, 0, size.width, size.height), contentMode, false);
    });
}

// Crops by a rect in points. The rect is scaled by the image scale to pixels, with the origin
// floored and the size ceiled so partly covered pixels are kept. Example at scale 2: (0.3, 0,
// 10.2, 5) becomes (0.6, 0, 20.4, 10) and crops pixels (0, 0, 21, 10).
ImagePtr QV_imageByCropToRect(const ImagePtr& image, const ui::Rect& rect) {
    if (!image || !image->CGImage()) return nullptr;
    const double s = image->scale();
    const ui::Rect r(rect.origin.x * s, rect.origin.y * s, rect.size.width * s, rect.size.height * s);
    // Zero or negative sizes and NaN values answer null before any cast to int.
    if (r.size.width <= 0 || r.size.height <= 0) return nullptr;
    if (std::isnan(r.origin.x) || std::isnan(r.origin.y) || std::isnan(r.size.width) ||
        std::isnan(r.size.height))
        return nullptr;
    // Clamped before the cast, which past int is undefined; cropped() reads INT_MAX as "to the edge".
    const auto pixel = [](double v) {
        return static_cast<int>(
            std::clamp(v, double(std::numeric_limits<int>::min()), double(std::numeric_limits<int>::max())));
    };
    auto part = image->CGImage()->cropped(pixel(std::floor(r.origin.x)), pixel(std::floor(r.origin.y)),
                                          pixel(std::ceil(r.size.width)), pixel(std::ceil(r.size.height)));
    return part ? ui::Image::imageWithCGImage(part, s, image->imageOrientation()) : nullptr;
}

// Resizes the canvas by the insets: positive insets cut edges off and negative ones add space
// around the image. Example: a 100x100 image with every inset -10 gives a 120x120 canvas with the
// image at (10, 10).
ImagePtr QV_imageByInsetEdge(const ImagePtr& image, ui::EdgeInsets insets,
                             const std::optional<ui::Color>& color) {
    if (!image) return nullptr;
    const ui::Size size = image->size();
    const ui::Size inner{size.width - (insets.left + insets.right),
                         size.height - (insets.top + insets.bottom)};
    if (inner.width <= 0 || inner.height <= 0) return nullptr;
    const ui::Rect imageRect(-insets.left, -insets.top, size.width, size.height);
    return drawn(inner, false, image->scale(), [&](cg::Context& context) {
        if (color) {
            context.setFillColor(color->CGColor());
            context.beginPath();
            context.addRect(cg::Rect(0, 0, inner.width, inner.height));
            context.addRect(imageRect);
            // Even-odd filling of the canvas rect and the image rect paints only where the canvas
            // lies outside the image. The colour therefore fills added margins, and fills nothing
            // when all insets are positive.
            context.eoFillPath();
        }
        image->drawInRect(imageRect);
    });
}

// No border: width 0 and no colour.
ImagePtr QV_imageByRoundCornerRadius(const ImagePtr& image, double radius) {
    return QV_imageByRoundCornerRadius(image, radius, 0, std::nullopt);
}

// Rounds all four corners and mitres the border's joins.
ImagePtr QV_imageByRoundCornerRadius(const ImagePtr& image, double radius, double borderWidth,
                                     const std::optional<ui::Color>& borderColor) {
    return QV_imageByRoundCornerRadius(image, radius, ui::RectCornerAllCorners, borderWidth, borderColor,
                                       cg::LineJoin::Miter);
}

// Clips the image to a rounded rect inset by the border width, then strokes the border over it,
// all in a vertically flipped space.
ImagePtr QV_imageByRoundCornerRadius(const ImagePtr& image, double radius, unsigned corners,
                                     double borderWidth, const std::optional<ui::Color>& borderColor,
                                     cg::LineJoin borderLineJoin) {
    if (!image || !image->CGImage()) return nullptr;
    // A full set of corners is unchanged by the vertical flip, so the swap runs only for a partial
    // set.
    if (corners != ui::RectCornerAllCorners) {
        // Drawing happens in a vertically flipped space.
        unsigned swapped = 0;
        if (corners & ui::RectCornerTopLeft) swapped |= ui::RectCornerBottomLeft;
        if (corners & ui::RectCornerTopRight) swapped |= ui::RectCornerBottomRight;
        if (corners & ui::RectCornerBottomLeft) swapped |= ui::RectCornerTopLeft;
        if (corners & ui::RectCornerBottomRight) swapped |= ui::RectCornerTopRight;
        corners = swapped;
    }
    const ui::Size size = image->size();
    const double scale = image->scale();
    return drawn(size, false, scale, [&](cg::Context& context) {
        const cg::Rect rect(0, 0, size.width, size.height);
        context.scaleCTM(1, -1);
        context.translateCTM(0, -rect.size.height);
        if (borderWidth >= std::min(size.width, size.height) / 2) return;  // a transparent image
        const cg::Rect inner(borderWidth, borderWidth, size.width - 2 * borderWidth,
                             size.height - 2 * borderWidth);
        context.saveGState();
        context.addPath(ui::BezierPath::bezierPathWithRoundedRect(inner, corners, {radius, radius}).CGPath());
        context.clip();
        // The image is drawn at full size, so the border band is clipped away rather than the
        // image being shrunk.
        context.drawImage(rect, *image->CGImage());
        context.restoreGState();
        if (borderColor && borderWidth > 0) {
            // The stroke is centred on a half-pixel line inside the edge. Example: border 1 at
            // scale 2 gives (2 + 0.5) / 2 = 1.25 points, and a radius of 10 becomes 10 - 1 = 9 for
            // the stroke path.
            const double strokeInset = (std::floor(borderWidth * scale) + 0.5) / scale;
            const double strokeRadius = radius > scale / 2 ? radius - scale / 2 : 0;
            const cg::Rect strokeRect(strokeInset, strokeInset, size.width - 2 * strokeInset,
                                      size.height - 2 * strokeInset);
            context.addPath(
                ui::BezierPath::bezierPathWithRoundedRect(strokeRect, corners, {strokeRadius, strokeRadius})
                    .CGPath());
            context.setLineWidth(borderWidth);
            context.setLineJoin(borderLineJoin);
            context.setStrokeColor(borderColor->CGColor());
            context.strokePath();
        }
    });
}

// Rotates in pixel space about the image centre into a fresh premultiplied context. With fitSize
// the canvas is the bounding box of the rotated bitmap, truncated to whole pixels, so a 100x50
// bitmap turned a quarter gives about 50x100. Without it the canvas keeps the original size, and
// parts that rotate outside it are cut.
ImagePtr QV_imageByRotate(const ImagePtr& image, double radians, bool fitSize) {
    if (!image || !image->CGImage()) return nullptr;
    const auto& bitmap = *image->CGImage();
    const double w = bitmap.width(), h = bitmap.height();
    cg::Rect canvas(0, 0, w, h);
    if (fitSize) canvas = cg::AffineTransform::rotation(radians).apply(canvas);
    const int cw = static_cast<int>(canvas.size.width), ch = static_cast<int>(canvas.size.height);
    auto context = cw > 0 && ch > 0 ? cg::Context::createBitmap(cw, ch, 8, cw * 4, cg::ColorModel::RGB,
                                                                kPremultipliedFirst)
                                    : nullptr;
    if (!context) return nullptr;
    // Antialiasing and high-quality interpolation smooth edges and resampling at angles that are
    // not multiples of a quarter turn.
    context->setShouldAntialias(true);
    context->setInterpolationQuality(cg::InterpolationQuality::High);
    // Moving the origin to the canvas centre before rotating, then drawing the bitmap centred on
    // it, keeps the rotated picture centred on any canvas size.
    context->translateCTM(cw * 0.5, ch * 0.5);
    context->rotateCTM(radians);
    context->drawImage(cg::Rect(-w * 0.5, -h * 0.5, w, h), bitmap);
    auto rotated = context->makeImage();
    return rotated ? ui::Image::imageWithCGImage(rotated, image->scale(), image->imageOrientation())
                   : nullptr;
}

ImagePtr QV_imageByRotateLeft90(const ImagePtr& image) {
    return QV_imageByRotate(image, std::numbers::pi / 2, true);
}
ImagePtr QV_imageByRotateRight90(const ImagePtr& image) {
    return QV_imageByRotate(image, -std::numbers::pi / 2, true);
}
ImagePtr QV_imageByRotate180(const ImagePtr& image) {
    return flipped(image, true, true);
}
ImagePtr QV_imageByFlipVertical(const ImagePtr& image) {
    return flipped(image, false, true);
}
ImagePtr QV_imageByFlipHorizontal(const ImagePtr& image) {
    return flipped(image, true, false);
}

// Fills the whole canvas with the colour, then draws the image with destination-in. Only the
// image's alpha is used, so the colour survives where the image is opaque and the image's own
// colours are discarded.
ImagePtr QV_imageByTintColor(const ImagePtr& image, const ui::Color& color) {
    if (!image) return nullptr;
    const ui::Size size = image->size();
    return drawn(size, false, image->scale(), [&](cg::Context& context) {
        const cg::Rect rect(0, 0, size.width, size.height);
        context.setFillColor(color.CGColor());
        context.fillRect(rect);
        context.setBlendMode(cg::BlendMode::DestinationIn);
        context.setAlpha(1);
        image->drawInRect(rect);
    });
}

// Saturation 0 with no blur runs only the colour matrix, which gives every colour output the same
// luminance weights.
ImagePtr QV_imageByGrayscale(const ImagePtr& image) {
    return QV_imageByBlurRadius(image, 0, std::nullopt, cg::BlendMode::Normal, 0, nullptr);
}
ImagePtr QV_imageByBlurSoft(const ImagePtr& image) {
    return QV_imageByBlurRadius(image, 60, ui::Color::colorWithWhite(0.84, 0.36), cg::BlendMode::Normal, 1.8,
                                nullptr);
}
ImagePtr QV_imageByBlurLight(const ImagePtr& image) {
    return QV_imageByBlurRadius(image, 60, ui::Color::colorWithWhite(1.0, 0.3), cg::BlendMode::Normal, 1.8,
                                nullptr);
}
ImagePtr QV_imageByBlurExtraLight(const ImagePtr& image) {
    return QV_imageByBlurRadius(image, 40, ui::Color::colorWithWhite(0.97, 0.82), cg::BlendMode::Normal, 1.8,
                                nullptr);
}
ImagePtr QV_imageByBlurDark(const ImagePtr& image) {
    return QV_imageByBlurRadius(image, 40, ui::Color::colorWithWhite(0.11, 0.73), cg::BlendMode::Normal, 1.8,
                                nullptr);
}
// Keeps the tint's grey or RGB components but forces alpha to 0.6; a colour that answers neither
// keeps its own alpha. Saturation -1 still runs the colour matrix, because only 1 skips it.
ImagePtr QV_imageByBlurWithTint(const ImagePtr& image, const ui::Color& tintColor) {
    double white = 0, r = 0, g = 0, b = 0, a = 0;
    ui::Color tint = tintColor;
    if (tintColor.getWhite(&white, &a))
        tint = ui::Color::colorWithWhite(white, 0.6);
    else if (tintColor.getRed(&r, &g, &b, &a))
        tint = ui::Color::colorWithRed(r, g, b, 0.6);
    return QV_imageByBlurRadius(image, 20, tint, cg::BlendMode::Normal, -1.0, nullptr);
}

// Validates the input, logging each failure. When blur or a saturation change is asked, it redraws
// the bitmap into a 32-bit buffer, runs box passes and the colour matrix, and hands the result to
// merge(). With neither, the untouched bitmap goes to merge() for tint and mask alone.
ImagePtr QV_imageByBlurRadius(const ImagePtr& image, double blurRadius,
                              const std::optional<ui::Color>& tintColor, cg::BlendMode tintMode,
                              double saturation, const ImagePtr& maskImage) {
    if (!image) return nullptr;
    const ui::Size size = image->size();
    if (size.width < 1 || size.height < 1) {
        char text[128];
        std::snprintf(text, sizeof text,
                      "UIImage+QVAdd error: invalid size: (%.2f x %.2f). Both dimensions must be >= 1: ",
                      size.width, size.height);
        ns::Log(text + describe(image));
        return nullptr;
    }
    if (!image->CGImage()) {
        ns::Log("UIImage+QVAdd error: inputImage must be backed by a CGImage: " + describe(image));
        return nullptr;
    }
    if (maskImage && !maskImage->CGImage()) {
        ns::Log("UIImage+QVAdd error: effectMaskImage must be backed by a CGImage: " + describe(maskImage));
        return nullptr;
    }
    // Blur counts only above epsilon, and saturation only when it differs from 1, so grayscale (0)
    // and negative values do run the matrix.
    const bool hasBlur = blurRadius > kEpsilon, hasSaturation = std::fabs(saturation - 1) > kEpsilon;
    if (!hasBlur && !hasSaturation)
        return merge(image, image->CGImage(), tintColor, tintMode, maskImage, false);

    const auto& bitmap = *image->CGImage();
    auto context = redrawn(bitmap, bitmap.width(), bitmap.height(), kARGBLittle);
    auto loaded = context ? context->makeImage() : nullptr;
    if (!loaded) {
        ns::Log("UIImage+QVAdd error: vImageBuffer_InitWithCGImage returned error code -1 for inputImage: " +
                describe(image));
        return nullptr;
    }
    // Two equal buffers are swapped after each pass, so current always holds the latest output and
    // other is free to be written; nothing is allocated per pass.
    std::vector<std::uint8_t> a = loaded->data(), b(a.size());
    const int w = loaded->width(), h = loaded->height(), bpr = loaded->bytesPerRow();
    cg::PixelBuffer current{a.data(), w, h, bpr}, other{b.data(), w, h, bpr};
    if (hasBlur) {
        // The radius is in points, so it is first converted to pixels. Example: radius 60 at scale
        // 2 gives r = 120, and (120 * 3 * sqrt(2 pi) / 4 + 0.5) / 2 ≈ 113.05, which floors to 113
        // and stays odd, with three passes. For r = 1 the box radius is raised to 2, giving width
        // 3 and two passes.
        const double r = blurRadius * image->scale();
        // The box never shrinks below a radius of 2, but the pass count follows the radius asked for.
        const double boxRadius = r - 2 < kEpsilon ? 2 : r;
        const int box =
            static_cast<int>(std::floor((boxRadius * 3 * std::sqrt(2 * std::numbers::pi) / 4 + 0.5) / 2)) | 1;
        const int passes = r < 0.5 ? 1 : r < 1.5 ? 2 : 3;
        for (int i = 0; i < passes; ++i) {
            cg::boxConvolve8888(current, other, box, box);
            std::swap(current, other);
        }
    }
    if (hasSaturation) {
        const double s = saturation;
        // At s = 1 the diagonal entries are 1 and the others 0, so colours are unchanged. At s = 0
        // every entry in a group of four equals that channel's weight, 0.0722, 0.7152 or 0.2126,
        // so each colour output gets the same sum, which is grey. The last group and the zero
        // column leave alpha as it is.
        const double floats[16] = {0.0722 + 0.9278 * s,
                                   0.0722 - 0.0722 * s,
                                   0.0722 - 0.0722 * s,
                                   0,
                                   0.7152 - 0.7152 * s,
                                   0.7152 + 0.2848 * s,
                                   0.7152 - 0.7152 * s,
                                   0,
                                   0.2126 - 0.2126 * s,
                                   0.2126 - 0.2126 * s,
                                   0.2126 + 0.7873 * s,
                                   0,
                                   0,
                                   0,
                                   0,
                                   1};
        std::int16_t matrix[16];
        // Entries are fixed point with 256 as one, and the same 256 is passed as the divisor.
        // Example at s = 0: 0.0722, 0.7152 and 0.2126 become 18, 183 and 54.
        for (int i = 0; i < 16; ++i) matrix[i] = static_cast<std::int16_t>(std::lround(floats[i] * 256));
        cg::matrixMultiply8888(current, other, matrix, 256);
        std::swap(current, other);
    }
    // current points at whichever buffer took the last write, so the bytes are copied from it
    // before both vectors go out of scope.
    std::vector<std::uint8_t> pixels(current.data, current.data + static_cast<std::size_t>(bpr) * h);
    auto effect = cg::Image::create(w, h, bpr, loaded->format(), std::move(pixels));
    if (!effect) return nullptr;
    return merge(image, effect, tintColor, tintMode, maskImage, false);
}

}  // namespace UIImage_QVWebImage
