// QVImageDecoder: turns encoded image data, complete or still arriving, into frames. Still formats
// and GIF go through the platform's image sources; animated PNG is cut into per-frame PNG streams
// and composited here on one canvas. One decoder may be shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "imaging/image/QVImageCoder.h"
#include "imaging/image/QVPNGChunks.h"
#include "platform/base/Mutex.h"
#include "platform/graphics/Context.h"
#include "platform/imageio/ImageSource.h"

class QVImageDecoder {
public:
    // nil for no data; otherwise a decoder of the complete data when it has at least one frame.
    static std::shared_ptr<QVImageDecoder> decoderWithData(const std::optional<ns::Data>& data, double scale);

    QVImageDecoder();  // at the main screen's scale
    explicit QVImageDecoder(double scale);
    QVImageDecoder(const QVImageDecoder&) = delete;
    QVImageDecoder& operator=(const QVImageDecoder&) = delete;

    // Feeds the data received so far (each call holds all of it); NO after a final update, for
    // shorter data, or when the data's format changed.
    bool updateData(const ns::Data& data, bool final);
    // A copy of the frame record with its image, or none.
    std::optional<QVImageFrame> frameAtIndex(std::size_t index, bool decodeForDisplay);
    // Never waits for decoding; 0 out of range.
    double frameDurationAtIndex(std::size_t index);
    std::optional<ns::Dictionary> framePropertiesAtIndex(std::size_t index);
    std::optional<ns::Dictionary> imageProperties();

    ns::Data data() const;
    QVImageFormat type() const;
    bool isFinalized() const;
    double scale() const { return scale_; }
    std::size_t frameCount() const;
    std::size_t loopCount() const;
    std::size_t width() const;
    std::size_t height() const;

    static constexpr std::size_t NSNotFound = static_cast<std::size_t>(INT64_MAX);

private:
    struct Frame : QVImageFrame {
        bool hasAlpha = false;
        bool isFullSize = false;
        std::size_t blendFromIndex = 0;
    };

    void updateSource() KX_REQUIRES(lock_);
    void updateSourceImageIO() KX_REQUIRES(lock_);
    void updateSourceAPNG() KX_REQUIRES(lock_);
    std::shared_ptr<cg::Image> sourceImage(std::size_t index) const KX_REQUIRES(lock_);
    ns::Dictionary sourceProperties(std::size_t index) const KX_REQUIRES(lock_);
    std::shared_ptr<cg::Image> newUnblendedImage(std::size_t index, bool extendToCanvas, bool& decoded)
        KX_REQUIRES(lock_);
    std::shared_ptr<cg::Image> apngFrameImage(std::size_t index) KX_REQUIRES(lock_);
    std::optional<Frame> frameAt(std::size_t index, bool decodeForDisplay) KX_REQUIRES(lock_);
    bool createBlendContextIfNeeded() KX_REQUIRES(lock_);
    void blendImageWithFrame(const Frame& frame) KX_REQUIRES(lock_);
    std::shared_ptr<cg::Image> newBlendedImageWithFrame(const Frame& frame) KX_REQUIRES(lock_);
    void drawFrame(const Frame& frame, const cg::Image& image) KX_REQUIRES(lock_);
    static cg::Rect frameRect(const Frame& frame);

    // Lock order: lock_, then framesLock_ (which alone is enough to read the frame table).
    mutable ns::RecursiveLock lock_;
    mutable ns::Lock framesLock_ KX_ACQUIRED_AFTER(lock_);
    ns::Data data_ KX_GUARDED_BY(lock_);
    QVImageFormat type_ KX_GUARDED_BY(lock_) = QVImageFormatUnknown;
    bool sourceTypeDetected_ KX_GUARDED_BY(lock_) = false;
    bool finalized_ KX_GUARDED_BY(lock_) = false;
    double scale_ = 1;  // set at creation only
    std::shared_ptr<img::ImageSource> source_ KX_GUARDED_BY(lock_);
    // The first picture of PNG or JPEG data still arriving, decoded as far as it goes.
    std::optional<img::ImageSource::Frame> partial_ KX_GUARDED_BY(lock_);
    std::unique_ptr<QVPNGInfo> apngSource_ KX_GUARDED_BY(lock_);
    ui::ImageOrientation orientation_ KX_GUARDED_BY(lock_) = ui::ImageOrientation::Up;
    std::vector<Frame> frames_ KX_GUARDED_BY(framesLock_);
    std::size_t frameCount_ KX_GUARDED_BY(lock_) = 0, loopCount_ KX_GUARDED_BY(lock_) = 0;
    std::size_t width_ KX_GUARDED_BY(lock_) = 0, height_ KX_GUARDED_BY(lock_) = 0;
    bool needBlend_ KX_GUARDED_BY(lock_) = false;
    std::shared_ptr<cg::Context> blendCanvas_ KX_GUARDED_BY(lock_);
    std::size_t blendFrameIndex_ KX_GUARDED_BY(lock_) = NSNotFound;
};
