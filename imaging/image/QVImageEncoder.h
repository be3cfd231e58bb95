// QVImageEncoder: turns one or more images (with per-frame durations and a loop count) into
// encoded data of a chosen format: single images and GIF through the platform's image
// destinations, animated PNG through its own writer. Also the bitmap operations the codec rests on.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "imaging/image/QVImageCoder.h"
#include "platform/graphics/Geometry.h"

class QVImageDecoder;

class QVImageEncoder {
public:
    // Raises "QVImageEncoder init error": an encoder needs a type.
    [[noreturn]] static std::shared_ptr<QVImageEncoder> init();
    // Formats 1...8; WebP and anything else give nil (with a log line).
    static std::shared_ptr<QVImageEncoder> initWithType(QVImageFormat type);

    QVImageFormat type() const { return type_; }
    std::size_t loopCount() const { return loopCount_; }
    void setLoopCount(std::size_t count) { loopCount_ = count; }
    double quality() const { return quality_; }
    void setQuality(double quality);
    bool lossless() const { return lossless_; }
    void setLossless(bool lossless) { lossless_ = lossless; }

    void addImage(const std::shared_ptr<ui::Image>& image, double duration);
    void addImageWithData(const ns::Data& data, double duration);
    // The file is read when encoding (through a file URL); a missing file fails the encoding.
    void addImageWithFile(const std::string& path, double duration);

    std::optional<ns::Data> encode();
    bool encodeToFile(const std::string& path);

    static std::optional<ns::Data> encodeImage(const std::shared_ptr<ui::Image>& image, QVImageFormat type,
                                               double quality);
    static std::optional<ns::Data> encodeImageWithDecoder(const std::shared_ptr<QVImageDecoder>& decoder,
                                                          QVImageFormat type, double quality);

    struct FileURL {
        std::string path;
    };
    using Entry = std::variant<std::shared_ptr<ui::Image>, FileURL, ns::Data>;

private:
    explicit QVImageEncoder(QVImageFormat type);
    bool imageIOUsable() const;
    std::optional<ns::Data> encodeWithImageIO();
    std::optional<ns::Data> encodeAPNG();

    QVImageFormat type_;
    std::vector<Entry> images_;
    std::vector<double> durations_;
    std::size_t loopCount_ = 0;
    double quality_ = 1;
    bool lossless_ = true;
};

// One bitmap encoded alone; none for WebP, formats without a type identifier or a failed encode.
std::optional<ns::Data> QVEncodeImageData(const std::shared_ptr<cg::Image>& image, QVImageFormat type,
                                          double quality);
// The bitmap turned upright from an orientation (the same bitmap for up).
std::shared_ptr<cg::Image> QVUprightImageCopy(const std::shared_ptr<cg::Image>& image,
                                              ui::ImageOrientation orientation, std::uint32_t bitmapInfo);
// The bitmap drawn through a transform (bottom-left origin) into a width by height bitmap.
std::shared_ptr<cg::Image> QVWarpImageCopy(const std::shared_ptr<cg::Image>& image,
                                           const cg::AffineTransform& transform, std::uint32_t bitmapInfo,
                                           double width, double height);
// A 32-bit RGB pixel buffer of the bitmap in the requested layout; none for unsupported layouts.
struct QVPixelBuffer {
    std::vector<std::uint8_t> data;
    int width = 0, height = 0, bytesPerRow = 0;
};
std::optional<QVPixelBuffer> QVImageToPixelBuffer(const std::shared_ptr<cg::Image>& image,
                                                  std::uint32_t bitmapInfo);
// A duration as an animated PNG's delay fraction (numerator and denominator up to 255).
void QVDelayToFraction(double seconds, std::uint16_t& numerator, std::uint16_t& denominator);
