/*
 * Builds an animation from one sheet bitmap plus a rectangle and a duration per frame. Every frame
 * is the same sheet image; playback moves a layer's contents rectangle across it instead of
 * swapping bitmaps. Rectangles given in the sheet's point space become unit-space contents
 * rectangles, clipped to the sheet.
 */
#include "imaging/image/QVSpriteSheetImage.h"

#include "imaging/image/QVImageCoder.h"

// For a 200x100 sheet, the rectangle (50,0,50,100) becomes (0.25,0,0.25,1). A rectangle at x 250
// lies off the sheet, so its clipped result is empty and the unit rectangle is returned.
cg::Rect QVUnitContentsRect(const cg::Rect& rect, cg::Size size) {
    const cg::Rect unit(0, 0, 1, 1);
    if (!(size.width > 0.01 && size.height > 0.01)) return unit;
    const cg::Rect scaled(rect.origin.x / size.width, rect.origin.y / size.height,
                          rect.size.width / size.width, rect.size.height / size.height);
    const cg::Rect clipped = scaled.intersection(unit);
    return clipped.isNull() || clipped.isEmpty() ? unit : clipped;
}

std::shared_ptr<QVSpriteSheetImage> QVSpriteSheetImage::initWithSpriteSheetImage(
    const std::shared_ptr<ui::Image>& sheet, const std::vector<cg::Rect>& contentRects,
    const std::vector<double>& frameDurations, std::size_t loopCount) {
    if (!sheet || !sheet->CGImage() || contentRects.empty() || frameDurations.empty() ||
        contentRects.size() != frameDurations.size())
        return nullptr;
    std::shared_ptr<QVSpriteSheetImage> image(new QVSpriteSheetImage);
    // The sheet is rewrapped with its own scale and orientation, so the stored image is a distinct
    // object from the caller's.
    image->image_ = ui::Image::imageWithCGImage(sheet->CGImage(), sheet->scale(), sheet->imageOrientation());
    UIImage_QVImageCoder::setQV_isDecodedForDisplay(image->image_,
                                                    true);  // sheets are always shown as they are
    image->contentRects_ = contentRects;
    image->frameDurations_ = frameDurations;
    image->loopCount_ = loopCount;
    return image;
}

double QVSpriteSheetImage::animatedImageDurationAtIndex(std::size_t index) {
    // An index past the list gives a zero duration instead of failing.
    return index < frameDurations_.size() ? frameDurations_[index] : 0;
}

cg::Rect QVSpriteSheetImage::animatedImageContentsRectAtIndex(std::size_t index) {
    return index < contentRects_.size() ? contentRects_[index] : cg::Rect();
}

cg::Rect QVSpriteSheetImage::contentsRectForCALayerAtIndex(std::size_t index) const {
    if (index >= contentRects_.size()) return cg::Rect(0, 0, 1, 1);
    // The sheet's size in points is the space the content rectangles are measured in.
    const ui::Size size = image_->size();
    return QVUnitContentsRect(contentRects_[index], cg::Size{size.width, size.height});
}
