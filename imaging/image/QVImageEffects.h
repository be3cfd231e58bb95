// UIImage(QVWebImage): pure image operations on platform images: small-GIF decoding, solid and
// drawn images, content-mode drawing, resize, crop, insets, rounded corners with a border, rotation,
// flips, tint, grayscale and a box blur with tint, saturation and mask. Each answers a new image
// or nil and leaves the receiver unchanged.
#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "platform/graphics/Context.h"
#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"

namespace UIImage_QVWebImage {

using ImagePtr = std::shared_ptr<ui::Image>;

// Builds an animated image from GIF data with per-frame delays; single-frame data gives a still
// image, and unreadable data gives null.
ImagePtr QV_imageWithSmallGIFData(const ns::Data& data, double scale);
// A solid colour image, 1x1 point by default; null for a non-positive size.
ImagePtr QV_imageWithColor(const ui::Color& color, ui::Size size = {1, 1});
ImagePtr QV_imageWithSize(ui::Size size, const std::function<void(cg::Context&)>& drawBlock);

// True only for a bitmap-backed image whose alpha kind is 1 to 4.
bool QV_hasAlphaChannel(const ImagePtr& image);
// Draws into the current graphics context, so a context must already be open.
void QV_drawInRect(const ImagePtr& image, const ui::Rect& rect, ui::ContentMode contentMode,
                   bool clipsToBounds);
// Stretches to the size, ignoring the aspect ratio.
ImagePtr QV_imageByResizeToSize(const ImagePtr& image, ui::Size size);
ImagePtr QV_imageByResizeToSize(const ImagePtr& image, ui::Size size, ui::ContentMode contentMode);
// The rect is in points and is converted to pixels with the image scale.
ImagePtr QV_imageByCropToRect(const ImagePtr& image, const ui::Rect& rect);
// Negative insets enlarge the canvas, and the colour, when given, fills the added margin.
ImagePtr QV_imageByInsetEdge(const ImagePtr& image, ui::EdgeInsets insets,
                             const std::optional<ui::Color>& color);
ImagePtr QV_imageByRoundCornerRadius(const ImagePtr& image, double radius);
ImagePtr QV_imageByRoundCornerRadius(const ImagePtr& image, double radius, double borderWidth,
                                     const std::optional<ui::Color>& borderColor);
// corners is a bit set of ui::RectCorner values; the border is stroked inside the image bounds.
ImagePtr QV_imageByRoundCornerRadius(const ImagePtr& image, double radius, unsigned corners,
                                     double borderWidth, const std::optional<ui::Color>& borderColor,
                                     cg::LineJoin borderLineJoin);
// Turns by radians about the centre; fitSize grows the canvas to hold the whole rotated image.
ImagePtr QV_imageByRotate(const ImagePtr& image, double radians, bool fitSize);
ImagePtr QV_imageByRotateLeft90(const ImagePtr& image);
ImagePtr QV_imageByRotateRight90(const ImagePtr& image);
ImagePtr QV_imageByRotate180(const ImagePtr& image);
ImagePtr QV_imageByFlipVertical(const ImagePtr& image);
ImagePtr QV_imageByFlipHorizontal(const ImagePtr& image);
ImagePtr QV_imageByTintColor(const ImagePtr& image, const ui::Color& color);
ImagePtr QV_imageByGrayscale(const ImagePtr& image);
ImagePtr QV_imageByBlurSoft(const ImagePtr& image);
ImagePtr QV_imageByBlurLight(const ImagePtr& image);
ImagePtr QV_imageByBlurExtraLight(const ImagePtr& image);
ImagePtr QV_imageByBlurDark(const ImagePtr& image);
ImagePtr QV_imageByBlurWithTint(const ImagePtr& image, const ui::Color& tintColor);
// blurRadius is in points, saturation 1 leaves colours as they are, and the mask limits where the
// effect shows; invalid input answers null.
ImagePtr QV_imageByBlurRadius(const ImagePtr& image, double blurRadius,
                              const std::optional<ui::Color>& tintColor, cg::BlendMode tintMode,
                              double saturation, const ImagePtr& maskImage);

}  // namespace UIImage_QVWebImage
