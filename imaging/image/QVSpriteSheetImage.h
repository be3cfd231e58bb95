// QVSpriteSheetImage: an animation cut from rectangles of one sprite-sheet bitmap, played by moving
// the layer's contents rectangle; its still image is the whole sheet.
#pragma once

#include <vector>

#include "imaging/image/QVAnimatedImage.h"

class QVSpriteSheetImage : public QVAnimatedImage {
public:
    // nil when the sheet has no bitmap, a list is empty or the lists differ in length.
    static std::shared_ptr<QVSpriteSheetImage> initWithSpriteSheetImage(
        const std::shared_ptr<ui::Image>& sheet, const std::vector<cg::Rect>& contentRects,
        const std::vector<double>& frameDurations, std::size_t loopCount);

    const std::vector<cg::Rect>& contentRects() const { return contentRects_; }
    const std::vector<double>& frameDurations() const { return frameDurations_; }
    std::size_t loopCount() const { return loopCount_; }

    std::size_t animatedImageFrameCount() override { return contentRects_.size(); }
    std::size_t animatedImageLoopCount() override { return loopCount_; }
    std::size_t animatedImageBytesPerFrame() override { return 0; }
    std::shared_ptr<ui::Image> animatedImageFrameAtIndex(std::size_t) override { return image_; }
    double animatedImageDurationAtIndex(std::size_t index) override;
    bool respondsToAnimatedImageContentsRect() const override { return true; }
    cg::Rect animatedImageContentsRectAtIndex(std::size_t index) override;
    std::shared_ptr<ui::Image> image() const override { return image_; }

    // The rectangle in unit space for a layer's contents rectangle; the unit rectangle when out of
    // range, for a sheet of no size, or when nothing of the rectangle lies on the sheet.
    cg::Rect contentsRectForCALayerAtIndex(std::size_t index) const;

private:
    QVSpriteSheetImage() = default;
    std::shared_ptr<ui::Image> image_;
    std::vector<cg::Rect> contentRects_;
    std::vector<double> frameDurations_;
    std::size_t loopCount_ = 0;
};

// A rectangle in a size's point space as a unit-space contents rectangle (the unit rectangle when
// the size is too small or nothing of it remains).
cg::Rect QVUnitContentsRect(const cg::Rect& rect, cg::Size size);
