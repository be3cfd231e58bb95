// QVImage: an image made from encoded data (GIF, animated PNG or any still format) that keeps its
// decoder and decodes frames on demand; its still image is the first frame.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "imaging/image/QVAnimatedImage.h"
#include "imaging/image/QVImageDecoder.h"
#include "platform/base/Mutex.h"
#include "platform/foundation/KeyedArchiver.h"

class QVImage : public QVAnimatedImage, public ns::Coding, public std::enable_shared_from_this<QVImage> {
public:
    // A bundle image, preferring the screen's scale; read again on every call.
    static std::shared_ptr<QVImage> imageNamed(const std::string& name);
    static std::shared_ptr<QVImage> imageWithContentsOfFile(const std::string& path);
    // nil for empty or undecodable data; a scale of 0 or below means the screen's scale.
    static std::shared_ptr<QVImage> imageWithData(const ns::Data& data, double scale = 1);
    // Registers the archive factory ("QVImageScale", "QVImageData").
    static void registerArchiving();

    std::size_t animatedImageFrameCount() override;
    std::size_t animatedImageLoopCount() override;
    std::size_t animatedImageBytesPerFrame() override { return bytesPerFrame_; }
    std::shared_ptr<ui::Image> animatedImageFrameAtIndex(std::size_t index) override;
    double animatedImageDurationAtIndex(std::size_t index) override;
    std::shared_ptr<ui::Image> image() const override { return image_; }

    bool preloadAllAnimatedImageFrames() const { return preloadAll_; }
    void setPreloadAllAnimatedImageFrames(bool preload);
    QVImageFormat animatedImageType() const { return type_; }
    std::size_t animatedImageMemorySize() const { return memorySize_; }
    // The encoded data of an animated image; none for a still one.
    std::optional<ns::Data> animatedImageData() const;
    // What the image is stored under: its own data when animated (GIF and PNG always, other
    // formats unless forSystem), else the still image's representation.
    std::optional<ns::Data> dataRepresentation(bool forSystem = false) const;

    // Saves dataRepresentation(true) to the photo album; the completion runs on the main thread.
    void saveToAlbumWithCompletionBlock(UIImage_QVImageCoder::QVAlbumCompletion completion) const;

    std::string className() const override { return "QVImage"; }
    void encodeWithCoder(ns::Coder& coder) const override;

private:
    QVImage() = default;
    std::shared_ptr<ui::Image> image_;
    std::shared_ptr<QVImageDecoder> decoder_;
    std::optional<std::vector<std::shared_ptr<ui::Image>>> preloaded_ KX_GUARDED_BY(preloadedLock_);
    ns::Lock preloadedLock_;
    std::size_t bytesPerFrame_ = 0, memorySize_ = 0;
    bool preloadAll_ = false;
    QVImageFormat type_ = QVImageFormatUnknown;
};
