// QVImageDecoder: turns encoded image data, complete or still arriving, into frames. Still formats
// and GIF go through the platform's image sources; animated PNG is cut into per-frame PNG streams
// and composited here on one canvas. One decoder may be shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "imaging/image/QVImageCoder.h"
#include "imaging/image/QVPNGChunks.h"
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

    void updateSource();
    void updateSourceImageIO();
    void updateSourceAPNG();
    std::shared_ptr<cg::Image> sourceImage(std::size_t index) const;
    ns::Dictionary sourceProperties(std::size_t index) const;
    std::shared_ptr<cg::Image> newUnblendedImage(std::size_t index, bool extendToCanvas, bool& decoded);
    std::shared_ptr<cg::Image> apngFrameImage(std::size_t index);
    std::optional<Frame> frameAt(std::size_t index, bool decodeForDisplay);
    bool createBlendContextIfNeeded();
    void blendImageWithFrame(const Frame& frame);
    std::shared_ptr<cg::Image> newBlendedImageWithFrame(const Frame& frame);
    void drawFrame(const Frame& frame, const cg::Image& image);
    static cg::Rect frameRect(const Frame& frame);

    mutable std::recursive_mutex lock_;
    mutable std::mutex framesLock_;
    ns::Data data_;
    QVImageFormat type_ = QVImageFormatUnknown;
    bool sourceTypeDetected_ = false;
    bool finalized_ = false;
    double scale_ = 1;
    std::shared_ptr<img::ImageSource> source_;
    // The first picture of PNG or JPEG data still arriving, decoded as far as it goes.
    std::optional<img::ImageSource::Frame> partial_;
    std::unique_ptr<QVPNGInfo> apngSource_;
    ui::ImageOrientation orientation_ = ui::ImageOrientation::Up;
    std::vector<Frame> frames_;
    std::size_t frameCount_ = 0, loopCount_ = 0, width_ = 0, height_ = 0;
    bool needBlend_ = false;
    std::shared_ptr<cg::Context> blendCanvas_;
    std::size_t blendFrameIndex_ = NSNotFound;
};
