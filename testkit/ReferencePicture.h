// Pictures compared with reference PNGs kept in a suite's data/reference/, by a tolerant comparison:
// a pixel differs when one of its channels differs by more than kChannelTolerance, and at most
// kDifferingShare of the pixels may differ (anti-aliasing and font rasterizer versions move edges a
// little; a missing or misplaced element moves many pixels). scripts/reference-pictures.sh writes the
// references anew (KX_WRITE_REFERENCE_PICTURES=1).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/graphics/Image.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "testkit/TestData.h"

namespace kxtest {

constexpr int kChannelTolerance = 48;
constexpr double kDifferingShare = 0.02;

// Pixels of two pictures of one size that differ by more than the tolerance in a channel.
inline long differingPixels(const cg::Image& a, const cg::Image& b) {
    long differing = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const cg::RGBA8 p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(p.r - q.r) > kChannelTolerance || std::abs(p.g - q.g) > kChannelTolerance ||
                std::abs(p.b - q.b) > kChannelTolerance)
                ++differing;
        }
    return differing;
}

// The reference of that name, decoded; none (and a failure) when it is missing.
inline std::shared_ptr<cg::Image> referencePicture(const std::string& name) {
    auto source = img::ImageSource::createWithData(testData("reference/" + name + ".png"));
    EXPECT_TRUE(source && source->count() == 1) << testDataPath("reference/" + name + ".png");
    return source && source->count() == 1 ? source->createImageAtIndex(0) : nullptr;
}

// Compares the picture with the reference of that name, or writes it when asked to.
inline void expectMatchesReference(const cg::Image& picture, const std::string& name) {
    if (std::getenv("KX_WRITE_REFERENCE_PICTURES")) {
        auto png = img::codec::encodePNG(picture);
        ASSERT_TRUE(png);
        std::ofstream(testDataPath("reference/" + name + ".png"), std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
        return;
    }
    auto reference = referencePicture(name);
    ASSERT_TRUE(reference);
    ASSERT_EQ(reference->width(), picture.width()) << name;
    ASSERT_EQ(reference->height(), picture.height()) << name;
    const long differing = differingPixels(picture, *reference);
    const double share = static_cast<double>(differing) / (picture.width() * picture.height());
    EXPECT_LE(share, kDifferingShare) << name << ": " << differing << " pixels differ";
}

}  // namespace kxtest
