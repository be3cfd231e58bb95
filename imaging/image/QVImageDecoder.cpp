/*
 * Turns encoded image data, complete or still arriving, into frame images and their timing.
 * updateData stores the whole data received so far and rebuilds the frame table, through either
 * the platform image source or an incremental decoder; finalized animated PNG is parsed into
 * chunks instead. Frames are requested through frameAtIndex. Plain formats wrap one source image.
 * APNG frames are rebuilt as standalone PNG streams and composited on a single canvas whose
 * contents carry over between calls, so asking for frames in order avoids redrawing from the frame
 * each one depends on. lock_ guards decoding state, and framesLock_ alone guards the frame table.
 */
#include "imaging/image/QVImageDecoder.h"

#include <zlib.h>

#include <cstring>

#include "platform/imageio/PartialDecode.h"
#include "platform/ui/Screen.h"

namespace {

constexpr std::uint32_t kCanvasInfo = 0x2002;  // 32-bit host order, premultiplied first

// Values 2 to 8 map to the listed orientations; any other value, including 1, gives Up.
ui::ImageOrientation orientationFromEXIF(long value) {
    switch (value) {
        case 2:
            return ui::ImageOrientation::UpMirrored;
        case 3:
            return ui::ImageOrientation::Down;
        case 4:
            return ui::ImageOrientation::DownMirrored;
        case 5:
            return ui::ImageOrientation::LeftMirrored;
        case 6:
            return ui::ImageOrientation::Right;
        case 7:
            return ui::ImageOrientation::RightMirrored;
        case 8:
            return ui::ImageOrientation::Left;
        default:
            return ui::ImageOrientation::Up;
    }
}

// Writes v as big-endian, which is the order of PNG length and CRC fields; for example, 13 becomes
// 00 00 00 0D.
void putBE32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24), p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8), p[3] = static_cast<std::uint8_t>(v);
}

std::shared_ptr<cg::Context> newCanvas(std::size_t width, std::size_t height) {
    // The pixel count is computed in 64 bits, so 100000 × 100000 = 10^10 is compared against the
    // limit without wrapping.
    if (width == 0 || height == 0 || std::uint64_t{width} * height > QVImageMaxCanvasPixels) return nullptr;
    return cg::Context::createBitmap(static_cast<int>(width), static_cast<int>(height), 8, 0,
                                     cg::ColorModel::RGB, kCanvasInfo);
}

}  // namespace

std::shared_ptr<QVImageDecoder> QVImageDecoder::decoderWithData(const std::optional<ns::Data>& data,
                                                                double scale) {
    // The data is fed as final, so null comes back when no frame results: for 16 bytes or fewer,
    // for data the sources cannot read, and for WebP.
    if (!data) return nullptr;
    auto decoder = std::make_shared<QVImageDecoder>(scale);
    decoder->updateData(*data, true);
    return decoder->frameCount() > 0 ? decoder : nullptr;
}

QVImageDecoder::QVImageDecoder() : QVImageDecoder(ui::Screen::mainScreen().scale()) {}

// A zero or negative scale becomes 1.
QVImageDecoder::QVImageDecoder(double scale) : scale_(scale <= 0 ? 1.0 : scale) {}

ns::Data QVImageDecoder::data() const {
    ns::Locker guard(lock_);
    return data_;
}
QVImageFormat QVImageDecoder::type() const {
    ns::Locker guard(lock_);
    return type_;
}
bool QVImageDecoder::isFinalized() const {
    ns::Locker guard(lock_);
    return finalized_;
}
std::size_t QVImageDecoder::frameCount() const {
    ns::Locker guard(lock_);
    return frameCount_;
}
std::size_t QVImageDecoder::loopCount() const {
    ns::Locker guard(lock_);
    return loopCount_;
}
std::size_t QVImageDecoder::width() const {
    ns::Locker guard(lock_);
    return width_;
}
std::size_t QVImageDecoder::height() const {
    ns::Locker guard(lock_);
    return height_;
}

bool QVImageDecoder::updateData(const ns::Data& data, bool final) {
    ns::Locker guard(lock_);
    // Each call carries all the data so far. Shorter data, or any call after a final one, is
    // refused.
    if (finalized_ || data.size() < data_.size()) return false;
    // A refused update leaves the decoder as it was: its frames still describe the data it holds.
    const QVImageFormat sniffed = QVSniffImageType(data);
    // Once a format is detected, later data must sniff the same; for example, PNG data replaced by
    // JPEG bytes is refused.
    if (sourceTypeDetected_ && sniffed != type_) return false;
    finalized_ = final;
    data_ = data;
    if (!sourceTypeDetected_) {
        // Until more than 16 bytes have arrived, the data is only stored. Exactly 16 bytes still
        // waits, and nothing is decoded.
        if (data_.size() > 16) {
            type_ = sniffed;
            sourceTypeDetected_ = true;
            updateSource();
        }
        return true;
    }
    updateSource();
    return true;
}

void QVImageDecoder::updateSource() {
    // WebP only logs, so frameCount_ stays 0 and no frames exist.
    if (type_ == QVImageFormatWebP) {
        QVLogWebPUnavailable("-[QVImageDecoder updateSource]", __LINE__);
        return;
    }
    // PNG goes through the APNG path, which first runs the image-source path itself.
    if (type_ == QVImageFormatPNG)
        updateSourceAPNG();
    else
        updateSourceImageIO();
}

void QVImageDecoder::updateSourceImageIO() {
    // All derived state is cleared first, so a rebuild never mixes old frames with new data.
    loopCount_ = 0;
    orientation_ = ui::ImageOrientation::Up;
    width_ = height_ = 0;
    {
        ns::Locker frames(framesLock_);
        frames_.clear();
    }
    // Data still arriving is decoded again as it grows: PNG and JPEG as far as they go, other
    // formats once their first image can be read.
    source_.reset();
    partial_.reset();
    if (!finalized_ && (type_ == QVImageFormatPNG || type_ == QVImageFormatJPEG)) {
        partial_ = img::decodePartialImage(data_);
        frameCount_ = partial_ ? 1 : 0;
    } else {
        source_ = img::ImageSource::createWithData(data_);
        // A source that cannot be created gives 0 frames, and the method stops with an empty
        // table.
        frameCount_ = source_ ? source_->count() : 0;
    }
    if (frameCount_ == 0) return;
    if (!finalized_) {
        // Data still arriving exposes only its first image, even when the source already counts
        // more.
        frameCount_ = 1;
    } else if (type_ == QVImageFormatGIF) {
        const ns::Dictionary properties = source_->properties();
        const ns::Value& loop = properties[img::PropertyGIFDictionary][img::PropertyGIFLoopCount];
        // Without a loop entry, loopCount_ stays 0.
        if (loop.isNumber()) loopCount_ = static_cast<std::size_t>(loop.longLongValue());
    } else if (type_ == QVImageFormatPNG) {
        // Finalized PNG is treated as a still image here; updateSourceAPNG replaces this when the
        // data proves animated.
        frameCount_ = 1;
    }
    std::vector<Frame> frames;
    for (std::size_t i = 0; i < frameCount_; ++i) {
        Frame f;
        f.index = i;
        // Each frame blends from itself, so this path never needs the blend canvas.
        f.blendFromIndex = i;
        f.hasAlpha = true;
        f.isFullSize = true;
        const ns::Dictionary props = sourceProperties(i);
        f.width = static_cast<std::size_t>(props[img::PropertyPixelWidth].longLongValue());
        f.height = static_cast<std::size_t>(props[img::PropertyPixelHeight].longLongValue());
        if (type_ == QVImageFormatGIF) {
            const ns::Value& gif = props[img::PropertyGIFDictionary];
            const ns::Value& unclamped = gif[img::PropertyGIFUnclampedDelayTime];
            // The unclamped delay is preferred, and the clamped delay is used only when the
            // unclamped one is absent.
            f.duration =
                unclamped.isNumber() ? unclamped.doubleValue() : gif[img::PropertyGIFDelayTime].doubleValue();
        }
        // Canvas size and orientation come from frame 0 alone.
        if (i == 0 && width_ == 0 && height_ == 0) {
            width_ = f.width;
            height_ = f.height;
            orientation_ = orientationFromEXIF(props[img::PropertyOrientation].integerValue());
        }
        frames.push_back(std::move(f));
    }
    // The new table is swapped in whole under framesLock_, so frameDurationAtIndex sees either the
    // old table or the new one.
    ns::Locker guard(framesLock_);
    frames_ = std::move(frames);
}

void QVImageDecoder::updateSourceAPNG() {
    apngSource_.reset();
    updateSourceImageIO();
    // Only finalized data is parsed as APNG; unfinished PNG keeps the single image built above.
    if (frameCount_ == 0 || !finalized_) return;
    auto info = QVParsePNGChunks(data_.data(), data_.size());
    if (!info) return;
    // No frames, or a single frame that is also the default image, means a still PNG, so the image
    // source stays in use.
    if (info->frames.empty() || (info->frames.size() == 1 && info->firstFrameIsDefaultImage)) return;
    // Dropping both sources makes newUnblendedImage take frames from apngFrameImage.
    source_.reset();
    partial_.reset();
    const std::size_t canvasW = info->header.width, canvasH = info->header.height;
    std::vector<Frame> frames;
    std::size_t lastBlend = 0;
    needBlend_ = false;
    for (std::size_t i = 0; i < info->frames.size(); ++i) {
        const QVAPNGFrameInfo& fi = info->frames[i];
        Frame f;
        f.index = i;
        // A zero denominator counts as 100; for example, delayNum 5 with delayDen 0 gives 0.05 s,
        // and 1/30 gives about 0.033 s.
        f.duration = static_cast<double>(fi.delayNum) / (fi.delayDen == 0 ? 100 : fi.delayDen);
        f.hasAlpha = true;
        f.width = fi.width;
        f.height = fi.height;
        f.offsetX = fi.offsetX;
        // Flips the frame's offset to count from the bottom: on a canvas 100 high, a frame 20 high
        // at top offset 10 gets offsetY 100 − 10 − 20 = 70.
        f.offsetY = canvasH - fi.offsetY - fi.height;  // the parser keeps frames inside the canvas
        f.isFullSize = fi.width == canvasW && fi.height == canvasH && fi.offsetX == 0 && fi.offsetY == 0;
        f.dispose = fi.disposeOp == 1   ? QVFrameDisposalBackground
                    : fi.disposeOp == 2 ? QVFrameDisposalPrevious
                                        : QVFrameDisposalNone;
        f.blend = fi.blendOp == 1 ? QVFrameBlendingOver : QVFrameBlendingSource;
        // A full-size frame drawn with source blending replaces the whole canvas, so compositing
        // can start at it. It also becomes the start for later frames, unless it disposes to
        // previous, in which case the canvas reverts to its earlier contents.
        if (f.blend == QVFrameBlendingSource && f.isFullSize) {
            f.blendFromIndex = i;
            if (f.dispose != QVFrameDisposalPrevious) lastBlend = i;
        } else if (f.dispose == QVFrameDisposalBackground && f.isFullSize) {
            f.blendFromIndex = lastBlend;
            lastBlend = i + 1;
        } else {
            f.blendFromIndex = lastBlend;
        }
        if (f.blendFromIndex != f.index) needBlend_ = true;
        frames.push_back(std::move(f));
    }
    width_ = canvasW;
    height_ = canvasH;
    frameCount_ = frames.size();
    loopCount_ = info->loopCount;
    apngSource_ = std::move(info);
    ns::Locker guard(framesLock_);
    frames_ = std::move(frames);
}

std::shared_ptr<cg::Image> QVImageDecoder::apngFrameImage(std::size_t index) {
    const QVPNGInfo& info = *apngSource_;
    const QVAPNGFrameInfo& frame = info.frames[index];
    const bool defaultImage = index == 0 && info.firstFrameIsDefaultImage;
    // The size is 8 signature bytes, plus the shared chunks, plus the frame's chunks, less 4 bytes
    // per chunk for the sequence number each fdAT loses when it is not the default image.
    std::uint64_t size = 8 + info.sharedSize + frame.chunkSize;
    if (!defaultImage) size -= std::uint64_t{frame.chunkNum} * 4;
    if (size > data_.size() + 64) return nullptr;  // every part comes from the data itself
    ns::Data png;
    png.reserve(static_cast<std::size_t>(size));
    const std::uint8_t* bytes = data_.data();
    png.insert(png.end(), bytes, bytes + 8);
    bool inserted = false;
    auto insertFrame = [&] {
        for (std::uint32_t i = frame.chunkIndex; i < frame.chunkIndex + frame.chunkNum; ++i) {
            const QVPNGChunk& c = info.chunks[i];
            // An fdAT payload starts after the 8-byte length and type and the 4-byte sequence
            // number, hence offset + 12 and length − 4.
            if (c.type == QVPNGChunkType("fdAT")) {
                std::uint8_t head[8];
                putBE32(head, c.length - 4);
                std::memcpy(head + 4, "IDAT", 4);
                png.insert(png.end(), head, head + 8);
                const std::uint8_t* d = bytes + c.offset + 12;
                png.insert(png.end(), d, d + c.length - 4);
                std::uint8_t crc[4];
                // The CRC covers the new "IDAT" type followed by the data, as a PNG chunk CRC
                // must.
                uLong sum = crc32(0, head + 4, 4);
                putBE32(crc, static_cast<std::uint32_t>(crc32(sum, d, c.length - 4)));
                png.insert(png.end(), crc, crc + 4);
            } else {
                // A whole chunk is its length plus 12: 4 length bytes, 4 type bytes and 4 CRC
                // bytes.
                png.insert(png.end(), bytes + c.offset, bytes + c.offset + c.length + 12);
            }
        }
        inserted = true;
    };
    for (std::uint32_t index2 : info.sharedChunkIndexes) {
        const QVPNGChunk& c = info.chunks[index2];
        // The frame's chunks go before the first shared chunk at or past insertIndex. If there is
        // none, they are appended after the loop.
        if (!inserted && index2 >= info.insertIndex) insertFrame();
        if (c.type == QVPNGChunkType("IHDR")) {
            std::uint8_t ihdr[25];
            putBE32(ihdr, 13);
            std::memcpy(ihdr + 4, "IHDR", 4);
            putBE32(ihdr + 8, frame.width);
            putBE32(ihdr + 12, frame.height);
            // Copies the five IHDR bytes that follow width and height. The CRC then covers 17
            // bytes: the type plus the 13 data bytes.
            std::memcpy(ihdr + 16, bytes + c.offset + 16, 5);
            putBE32(ihdr + 21, static_cast<std::uint32_t>(crc32(0, ihdr + 4, 17)));
            png.insert(png.end(), ihdr, ihdr + 25);
        } else {
            png.insert(png.end(), bytes + c.offset, bytes + c.offset + c.length + 12);
        }
    }
    if (!inserted) insertFrame();
    auto source = img::ImageSource::createWithData(png);
    return source && source->count() > 0 ? source->createImageAtIndex(0) : nullptr;
}

std::shared_ptr<cg::Image> QVImageDecoder::newUnblendedImage(std::size_t index, bool extendToCanvas,
                                                             bool& decoded) {
    // decoded tells the caller whether the result is already a display copy, so it is not
    // converted twice.
    decoded = false;
    // Before the final update, only frame 0 can be built.
    if ((!finalized_ && index > 0) || index >= frameCount_) return nullptr;
    if (source_ || partial_) {
        auto image = sourceImage(index);
        if (!image || !extendToCanvas) return image;
        if (static_cast<std::size_t>(image->width()) == width_ &&
            static_cast<std::size_t>(image->height()) == height_) {
            auto copy = QVCopyImageForDisplay(image, true);
            // If the copy fails, the original comes back with decoded left false.
            if (!copy) return image;
            decoded = true;
            return copy;
        }
        auto canvas = newCanvas(width_, height_);
        if (!canvas) return image;
        // With the origin at the bottom, y = height_ − image height puts a smaller image against
        // the canvas's top-left corner.
        canvas->drawImage(
            cg::Rect(0, static_cast<double>(height_) - image->height(), image->width(), image->height()),
            *image);
        decoded = true;
        return canvas->makeImage();
    }
    if (!apngSource_ || index >= apngSource_->frames.size()) return nullptr;
    auto image = apngFrameImage(index);
    if (!image || !extendToCanvas) return image;
    auto canvas = newCanvas(width_, height_);
    // On this APNG path a canvas that cannot be made gives null, while the source path above falls
    // back to the plain image.
    if (!canvas) return nullptr;
    // The record is copied under framesLock_, and the lock is released before the slow draw.
    ns::Locker frames(framesLock_);
    const Frame f = frames_[index];
    frames.unlock();
    canvas->drawImage(frameRect(f), *image);
    decoded = true;
    return canvas->makeImage();
}

cg::Rect QVImageDecoder::frameRect(const Frame& f) {
    return cg::Rect(static_cast<double>(f.offsetX), static_cast<double>(f.offsetY),
                    static_cast<double>(f.width), static_cast<double>(f.height));
}

bool QVImageDecoder::createBlendContextIfNeeded() {
    if (!blendCanvas_) {
        // A fresh canvas holds no composite yet, so no frame index can continue from it.
        blendFrameIndex_ = NSNotFound;
        blendCanvas_ = newCanvas(width_, height_);
    }
    return blendCanvas_ != nullptr;
}

void QVImageDecoder::drawFrame(const Frame& frame, const cg::Image& image) {
    // Source blending clears the frame's area first, so transparent pixels replace what lies below
    // instead of mixing with it.
    if (frame.blend == QVFrameBlendingSource) blendCanvas_->clearRect(frameRect(frame));
    blendCanvas_->drawImage(frameRect(frame), image);
}

// Replays an earlier frame only for its effect on the canvas. Previous disposal leaves the canvas
// unchanged, background disposal leaves the frame's area clear, and the frame is drawn only when
// it keeps its pixels.
void QVImageDecoder::blendImageWithFrame(const Frame& frame) {
    if (frame.dispose == QVFrameDisposalPrevious) return;
    if (frame.dispose == QVFrameDisposalBackground) {
        blendCanvas_->clearRect(frameRect(frame));
        return;
    }
    bool decoded = false;
    if (auto image = newUnblendedImage(frame.index, false, decoded)) drawFrame(frame, *image);
}

// Draws the frame, captures the composite, then applies the frame's disposal so the canvas is
// ready for the next index.
std::shared_ptr<cg::Image> QVImageDecoder::newBlendedImageWithFrame(const Frame& frame) {
    bool decoded = false;
    auto image = newUnblendedImage(frame.index, false, decoded);
    std::shared_ptr<cg::Image> snapshot;
    // For previous disposal, the canvas is captured before drawing and restored afterwards.
    if (frame.dispose == QVFrameDisposalPrevious) snapshot = blendCanvas_->makeImage();
    if (image) drawFrame(frame, *image);
    auto composite = blendCanvas_->makeImage();
    if (frame.dispose == QVFrameDisposalPrevious) {
        blendCanvas_->clearRect(cg::Rect(0, 0, static_cast<double>(width_), static_cast<double>(height_)));
        if (snapshot)
            blendCanvas_->drawImage(cg::Rect(0, 0, snapshot->width(), snapshot->height()), *snapshot);
    } else if (frame.dispose == QVFrameDisposalBackground) {
        blendCanvas_->clearRect(frameRect(frame));
    }
    return composite;
}

std::optional<QVImageFrame> QVImageDecoder::frameAtIndex(std::size_t index, bool decodeForDisplay) {
    ns::Locker guard(lock_);
    auto frame = frameAt(index, decodeForDisplay);
    if (!frame) return std::nullopt;
    // Slicing to QVImageFrame drops the internal blend fields.
    return static_cast<QVImageFrame>(*frame);
}

std::optional<QVImageDecoder::Frame> QVImageDecoder::frameAt(std::size_t index, bool decodeForDisplay) {
    if (index >= frameCount_) return std::nullopt;
    Frame frame;
    {
        ns::Locker frames(framesLock_);
        if (index >= frames_.size()) return std::nullopt;
        frame = frames_[index];
    }
    // ICO frames are never extended to the canvas and keep their own size.
    const bool extend = decodeForDisplay && type_ != QVImageFormatICO;
    if (!needBlend_) {
        bool decoded = false;
        auto image = newUnblendedImage(index, extend, decoded);
        if (!image) return std::nullopt;
        // A display copy is made here only when newUnblendedImage has not already produced one.
        if (decodeForDisplay && !decoded) {
            if (auto copy = QVCopyImageForDisplay(image, true)) {
                image = copy;
                decoded = true;
            }
        }
        frame.image = ui::Image::imageWithCGImage(image, scale_, orientation_);
        if (!frame.image) return std::nullopt;
        // The flag lets QV_imageByDecoded return this image without redrawing it.
        UIImage_QVImageCoder::setQV_isDecodedForDisplay(frame.image, decoded);
        return frame;
    }
    if (!createBlendContextIfNeeded()) return std::nullopt;
    std::shared_ptr<cg::Image> composite;
    // When the previous index was the last one composited, the canvas already holds its disposed
    // state, so only this frame is drawn.
    if (blendFrameIndex_ + 1 == index) {
        composite = newBlendedImageWithFrame(frame);
    } else {
        blendFrameIndex_ = NSNotFound;  // left unset below for a frame restored afterwards (no canvas kept)
        const cg::Rect whole(0, 0, static_cast<double>(width_), static_cast<double>(height_));
        blendCanvas_->clearRect(whole);
        if (frame.blendFromIndex == frame.index) {
            bool decoded = false;
            if (auto image = newUnblendedImage(index, false, decoded))
                blendCanvas_->drawImage(frameRect(frame), *image);
            composite = blendCanvas_->makeImage();
            if (frame.dispose == QVFrameDisposalBackground) blendCanvas_->clearRect(frameRect(frame));
        } else {
            // Frames from blendFromIndex up to index − 1 are replayed with their disposal, then
            // the requested frame supplies the composite.
            for (std::size_t j = frame.blendFromIndex; j <= index; ++j) {
                Frame other;
                {
                    ns::Locker frames(framesLock_);
                    other = frames_[j];
                }
                if (j < index)
                    blendImageWithFrame(other);
                else
                    composite = newBlendedImageWithFrame(other);
            }
        }
    }
    // On the fast path blendFrameIndex_ was index − 1, so it is always advanced. Requesting 0, 1,
    // 2 in order rebuilds only for frame 0.
    if (blendFrameIndex_ != NSNotFound || frame.dispose != QVFrameDisposalPrevious) blendFrameIndex_ = index;
    if (!composite) return std::nullopt;
    frame.image = ui::Image::imageWithCGImage(composite, scale_, orientation_);
    if (!frame.image) return std::nullopt;
    UIImage_QVImageCoder::setQV_isDecodedForDisplay(frame.image, true);
    // The composite covers the whole canvas, so the record is rewritten as a full-size frame with
    // nothing to dispose or blend.
    if (extend) {
        frame.width = width_;
        frame.height = height_;
        frame.offsetX = frame.offsetY = 0;
        frame.dispose = QVFrameDisposalNone;
        frame.blend = QVFrameBlendingSource;
    }
    return frame;
}

double QVImageDecoder::frameDurationAtIndex(std::size_t index) {
    // Takes only framesLock_, so it does not wait on lock_ while a decode holds it.
    ns::Locker guard(framesLock_);
    return index < frames_.size() ? frames_[index].duration : 0;
}

std::optional<ns::Dictionary> QVImageDecoder::framePropertiesAtIndex(std::size_t index) {
    ns::Locker guard(lock_);
    // APNG frames have no source, so they have no per-frame properties.
    if (index >= frameCount_ || (!source_ && !partial_)) return std::nullopt;
    return sourceProperties(index);
}

std::optional<ns::Dictionary> QVImageDecoder::imageProperties() {
    ns::Locker guard(lock_);
    // Data still arriving gives an empty dictionary, not none.
    if (partial_) return ns::Dictionary{};
    if (!source_) return std::nullopt;
    return source_->properties();
}

std::shared_ptr<cg::Image> QVImageDecoder::sourceImage(std::size_t index) const {
    // The incremental decoder holds a single picture, so any index other than 0 gives null.
    if (partial_) return index == 0 ? partial_->image : nullptr;
    return source_ ? source_->createImageAtIndex(index) : nullptr;
}

ns::Dictionary QVImageDecoder::sourceProperties(std::size_t index) const {
    // As with images, the incremental decoder has properties only for index 0.
    if (partial_) return index == 0 ? partial_->properties : ns::Dictionary{};
    return source_ ? source_->propertiesAtIndex(index) : ns::Dictionary{};
}
