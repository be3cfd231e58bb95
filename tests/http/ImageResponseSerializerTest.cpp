/*
 * Tests the image response serializer by building PNG fixtures in memory with libpng, re-encoding
 * some to JPEG or TIFF through the platform writers, and wrapping them in an HTTP response whose
 * only header is a Content-Type. The data then goes through responseObjectForResponse or straight
 * through SDPInflatedImageFromResponseWithDataAtScale. Results are judged by the returned bitmap's
 * alphaInfo, which tells a pre-rendered image from one kept as decoded, and by its scale, point
 * size and width. imageOf unwraps the SDPResponseImage holder that the serializer returns, giving
 * null when the value holds none.
 */
#include <gtest/gtest.h>
#include <png.h>

#include "http/image/SDPImageResponseSerializer.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"

namespace {

// An RGB (or RGBA) PNG of the given size, one colour throughout.
ns::Data makePNG(int width, int height, bool alpha) {
    // libpng's simplified API needs the struct zeroed apart from version, so the
    // value-initialisation must stay.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = alpha ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
    const std::size_t channels = alpha ? 4 : 3;
    // Every byte, the alpha byte included, is 0x80, so each pixel is the same mid value.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * channels, 0x80);
    png_alloc_size_t size = 0;
    // With a null buffer this call only stores the needed byte count in size. A row stride of 0
    // lets libpng derive it from width and format.
    png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr);
    ns::Data out(size);
    // The second call writes into a buffer of that size, and the resize trims it to the bytes
    // actually written.
    png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr);
    out.resize(size);
    return out;
}

// The same picture in another format, through the platform's writers.
ns::Data reencoded(const ns::Data& png, const std::string& type) {
    // Only the first frame is decoded. Any type other than image/tiff gets a JPEG at quality 0.9,
    // and a failed encode yields empty data.
    auto bitmap = img::ImageSource::createWithData(png)->createImageAtIndex(0);
    std::optional<ns::Data> out =
        type == "image/tiff" ? img::codec::encodeTIFF({bitmap}) : img::codec::encodeJPEG(*bitmap, 0.9);
    return out.value_or(ns::Data());
}

// Status defaults to 200.
std::shared_ptr<ns::URLResponse> imageResponse(const std::string& type, long status = 200) {
    return std::make_shared<ns::HTTPURLResponse>(*ns::URL::URLWithString("http://cdn.kx.example/i"), status,
                                                 "HTTP/1.1", ns::HTTPHeaderFields{{"Content-Type", type}});
}

std::shared_ptr<ui::Image> imageOf(const ns::Value& value) {
    auto holder = value.objectAs<SDPResponseImage>();
    return holder ? holder->image : nullptr;
}

}  // namespace

TEST(SDPImageResponseSerializer, DecodesAtTheScaleAndPreRendersIntoTheDeviceLayout) {
    auto serializer = SDPImageResponseSerializer::serializer();
    // At scale 2 the 8x6 pixel PNG becomes 4x3 points, which is what the size checks below expect.
    serializer->setImageScale(2);
    std::optional<ns::Error> error;
    auto image = imageOf(
        serializer->responseObjectForResponse(imageResponse("image/png"), makePNG(8, 6, false), &error));
    EXPECT_FALSE(error);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->scale(), 2);
    EXPECT_EQ(image->size().width, 4);
    EXPECT_EQ(image->size().height, 3);
    // The opaque image now skips its alpha byte; one with alpha is premultiplied first.
    EXPECT_EQ(image->CGImage()->alphaInfo(), cg::AlphaInfo::NoneSkipFirst);
    auto withAlpha = imageOf(
        serializer->responseObjectForResponse(imageResponse("image/png"), makePNG(4, 4, true), &error));
    ASSERT_TRUE(withAlpha);
    EXPECT_EQ(withAlpha->CGImage()->alphaInfo(), cg::AlphaInfo::PremultipliedFirst);
    // The mid value of 0x80 must come back in the red channel after the premultiplied pre-render.
    EXPECT_EQ(withAlpha->CGImage()->pixel(1, 1).r, 0x80);

    // With inflation turned off, the decoded layout None is returned as it is.
    serializer->setAutomaticallyInflatesResponseImage(false);
    auto plain = imageOf(
        serializer->responseObjectForResponse(imageResponse("image/png"), makePNG(8, 6, false), &error));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->CGImage()->alphaInfo(), cg::AlphaInfo::None);
}

// 1024x1024 is 1048576 pixels and is pre-rendered, while 1025x1024 is 1049600 pixels, is kept as
// decoded and keeps its full width.
TEST(SDPImageResponseSerializer, ImagesAboveAMegapixelStayAsDecoded) {
    auto serializer = SDPImageResponseSerializer::serializer();
    std::optional<ns::Error> error;
    auto rendered = imageOf(serializer->responseObjectForResponse(imageResponse("image/png"),
                                                                  makePNG(1024, 1024, false), &error));
    auto large = imageOf(serializer->responseObjectForResponse(imageResponse("image/png"),
                                                               makePNG(1025, 1024, false), &error));
    ASSERT_TRUE(rendered && large);
    EXPECT_EQ(rendered->CGImage()->alphaInfo(), cg::AlphaInfo::NoneSkipFirst);
    EXPECT_EQ(large->CGImage()->alphaInfo(), cg::AlphaInfo::None);
    EXPECT_EQ(large->CGImage()->width(), 1025);
}

TEST(SDPImageResponseSerializer, WhatIsNoImageGivesNothing) {
    auto serializer = SDPImageResponseSerializer::serializer();
    std::optional<ns::Error> error;
    // Bytes that are not an image, empty data and absent data all give a nil value.
    EXPECT_TRUE(
        serializer->responseObjectForResponse(imageResponse("image/png"), ns::dataFromString("nope"), &error)
            .isNil());
    EXPECT_TRUE(
        serializer->responseObjectForResponse(imageResponse("image/png"), ns::Data(), &error).isNil());
    EXPECT_TRUE(
        serializer->responseObjectForResponse(imageResponse("image/png"), std::nullopt, &error).isNil());
    // A refused type is not decoded.
    EXPECT_TRUE(
        serializer->responseObjectForResponse(imageResponse("text/html"), makePNG(2, 2, false), &error)
            .isNil());
    // The refused text/html type is the case that has to leave an error behind.
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, -1016);
}

// Formats other than PNG are pre-rendered from the bitmap their decoder gives: a layout that skips a
// last byte already has no alpha and keeps it, a straight alpha becomes premultiplied first.
TEST(SDPImageResponseSerializer, EveryDecodedLayoutIsPreRendered) {
    struct Case {
        const char* type;
        bool alpha;
        cg::AlphaInfo rendered;
    };
    const Case cases[] = {
        {"image/jpeg", false, cg::AlphaInfo::NoneSkipFirst},
        {"image/tiff", false, cg::AlphaInfo::NoneSkipLast},
        {"image/tiff", true, cg::AlphaInfo::PremultipliedFirst},
    };
    // One serializer is reused, so each case also checks that no earlier case left state behind.
    auto serializer = SDPImageResponseSerializer::serializer();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + (c.alpha ? " with alpha" : ""));
        std::optional<ns::Error> error;
        auto image = imageOf(serializer->responseObjectForResponse(
            imageResponse(c.type), reencoded(makePNG(5, 3, c.alpha), c.type), &error));
        EXPECT_FALSE(error);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->CGImage()->width(), 5);
        EXPECT_EQ(image->CGImage()->alphaInfo(), c.rendered);
    }
}

// Without a response, or with no type a decoder is known for, the data is still decoded and
// pre-rendered.
TEST(SDPImageResponseSerializer, InflatingWithoutAResponseStillGivesTheImage) {
    // A null response and an octet-stream response must both fall back to decoding the data
    // anyway.
    for (const auto& response :
         {std::shared_ptr<ns::URLResponse>(), imageResponse("application/octet-stream")}) {
        SCOPED_TRACE(response ? "untyped" : "no response");
        // 4x2 pixels at scale 2 give a width of 2 points.
        auto image = SDPInflatedImageFromResponseWithDataAtScale(response, makePNG(4, 2, false), 2);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->scale(), 2);
        EXPECT_EQ(image->size().width, 2);
        EXPECT_EQ(image->CGImage()->alphaInfo(), cg::AlphaInfo::NoneSkipFirst);
    }
}

// An image wider than any drawing surface, though under the pixel bound, stays as decoded.
TEST(SDPImageResponseSerializer, AnImageTooWideToDrawStaysAsDecoded) {
    // A 40000x1 image has only 40000 pixels, far under the megapixel bound, yet it still must stay
    // in the None layout.
    auto image =
        SDPInflatedImageFromResponseWithDataAtScale(imageResponse("image/png"), makePNG(40000, 1, false), 1);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->CGImage()->width(), 40000);
    EXPECT_EQ(image->CGImage()->alphaInfo(), cg::AlphaInfo::None);
}

// A JPEG whose header reads but whose picture is cut off is not taken for a bitmap.
TEST(SDPImageResponseSerializer, ACutOffJPEGIsNoCrash) {
    ns::Data jpeg = reencoded(makePNG(64, 64, false), "image/jpeg");
    // The encoded 64x64 JPEG must exceed 400 bytes, so that both the 200-byte and the half-length
    // prefixes really cut it.
    ASSERT_GT(jpeg.size(), 400u);
    for (std::size_t length : {std::size_t{200}, jpeg.size() / 2}) {
        SCOPED_TRACE(length);
        ns::Data cut(jpeg.begin(), jpeg.begin() + static_cast<long>(length));
        // Only the absence of an exception is checked, and the returned image is not inspected.
        EXPECT_NO_THROW(SDPInflatedImageFromResponseWithDataAtScale(imageResponse("image/jpeg"), cut, 1));
    }
}

TEST(SDPImageResponseSerializer, AHolderWithoutAnImageDescribesItselfAsNull) {
    // A holder with no image must describe itself as "(null)".
    EXPECT_EQ(SDPResponseImage(nullptr).description(), "(null)");
    auto image =
        SDPInflatedImageFromResponseWithDataAtScale(imageResponse("image/png"), makePNG(4, 2, false), 2);
    // 4x2 pixels at scale 2 make a {2, 1} size, which ends the description.
    EXPECT_TRUE(SDPResponseImage(image).description().ends_with(">, {2, 1}"));
}
