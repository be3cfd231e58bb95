// QVAnimatedImage: what the animated image view asks of an image it plays. Every such image is also a
// still image (`image()`, whose bitmap is the first frame or the whole sprite sheet).
#pragma once

#include <cstddef>
#include <memory>

#include "platform/graphics/Geometry.h"
#include "platform/ui/Image.h"

class QVAnimatedImage {
public:
    virtual ~QVAnimatedImage() = default;

    virtual std::size_t animatedImageFrameCount() = 0;
    virtual std::size_t animatedImageLoopCount() = 0;  // 0 loops for ever
    virtual std::size_t animatedImageBytesPerFrame() = 0;
    // May be called on a background thread; should answer a decoded image.
    virtual std::shared_ptr<ui::Image> animatedImageFrameAtIndex(std::size_t index) = 0;
    virtual double animatedImageDurationAtIndex(std::size_t index) = 0;
    // Images that answer contents rectangles are played by moving the layer's contents rectangle.
    virtual bool respondsToAnimatedImageContentsRect() const { return false; }
    virtual cg::Rect animatedImageContentsRectAtIndex(std::size_t) { return {}; }

    virtual std::shared_ptr<ui::Image> image() const = 0;
};

// The scale written in a file name: "@2x" or "@1.5x" at the end of the base name (at character 3
// or later), else 1.
double QVImageScaleFromPath(const std::string& path);
