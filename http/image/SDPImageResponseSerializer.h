// SDPImageResponseSerializer: image bodies (PNG, JPEG, GIF and the other image types) decoded into
// the platform's image at the screen's scale, pre-rendered into a bitmap so that the first drawing
// does not pay for decompression.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "http/SDPURLResponseSerialization.h"
#include "platform/ui/Image.h"

// The image serializer's reply object: the platform's image, in a form dynamic values hold.
class SDPResponseImage : public ns::Object {
public:
    explicit SDPResponseImage(std::shared_ptr<ui::Image> image) : image(std::move(image)) {}
    const std::shared_ptr<ui::Image> image;
    // "<UIImage: 0x...>, {width, height}" in points.
    std::string description() const override;
};

class SDPImageResponseSerializer : public SDPHTTPResponseSerializer {
public:
    static std::shared_ptr<SDPImageResponseSerializer> serializer();
    // The screen's scale; inflation on.
    SDPImageResponseSerializer();

    double imageScale() const { return imageScale_; }
    void setImageScale(double scale) { imageScale_ = scale; }
    bool automaticallyInflatesResponseImage() const { return automaticallyInflatesResponseImage_; }
    void setAutomaticallyInflatesResponseImage(bool on) { automaticallyInflatesResponseImage_ = on; }

    // An SDPResponseImage, or nil when the body is no image.
    ns::Value responseObjectForResponse(const std::shared_ptr<ns::URLResponse>& response,
                                        const std::optional<ns::Data>& data,
                                        std::optional<ns::Error>* error) const override;
    std::shared_ptr<SDPURLResponseSerialization> copy() const override;

    std::string className() const override { return "SDPImageResponseSerializer"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    static std::shared_ptr<SDPImageResponseSerializer> initWithCoder(ns::Coder& coder);

private:
    double imageScale_;
    bool automaticallyInflatesResponseImage_ = true;
};

// Decodes image data with no other decode running at the same time (the platform's image class,
// category SDPNetworkingSafeImageLoading).
namespace UIImage_SDPNetworkingSafeImageLoading {
std::shared_ptr<ui::Image> SDP_safeImageWithData(const ns::Data& data);
}

// The decoded image at `scale` (an animated image as it is).
std::shared_ptr<ui::Image> SDPScaledImageFromData(const ns::Data& data, double scale);
// The decoded image drawn once into a bitmap of the device's RGB layout; images above 1024 x 1024
// pixels or 8 bits per component stay as decoded.
std::shared_ptr<ui::Image> SDPInflatedImageFromResponseWithDataAtScale(
    const std::shared_ptr<ns::URLResponse>& response, const ns::Data& data, double scale);
