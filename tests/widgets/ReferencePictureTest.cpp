// Pictures of widgets compared with reference PNGs kept in tests/widgets/data/reference/, by a
// tolerant comparison: a pixel differs when one of its channels differs by more than
// kChannelTolerance, and at most kDifferingShare of the pixels may differ (anti-aliasing and font
// rasterizer versions move edges a little; a missing or misplaced element moves many pixels).
// scripts/reference-pictures.sh writes the references anew (KX_WRITE_REFERENCE_PICTURES=1).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "platform/graphics/Context.h"
#include "platform/imageio/ImageDestination.h"
#include "platform/imageio/ImageSource.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "testkit/TestData.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

namespace {

constexpr int kChannelTolerance = 48;
constexpr double kDifferingShare = 0.02;

class ReferencePictures : public ::testing::Test {
protected:
    void SetUp() override { ns::Clock::useManualClock(1700000000); }
    void TearDown() override { ns::Clock::useRealClock(); }

    // A picture of the view at scale 2 on its background.
    static std::shared_ptr<cg::Image> pictureOf(ui::View& view) {
        auto ctx = cg::Context::createImageContext(view.bounds().size, true, 2);
        view.renderInContext(*ctx);
        return ctx->makeImage();
    }

    // Compares with the reference of that name, or writes it when asked to.
    static void expectMatchesReference(const cg::Image& picture, const std::string& name) {
        const std::string path = kxtest::testDataPath("reference/" + name + ".png");
        if (std::getenv("KX_WRITE_REFERENCE_PICTURES")) {
            auto png = img::codec::encodePNG(picture);
            ASSERT_TRUE(png);
            std::ofstream(path, std::ios::binary | std::ios::trunc)
                .write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
            return;
        }
        auto source = img::ImageSource::createWithData(kxtest::testData("reference/" + name + ".png"));
        ASSERT_TRUE(source && source->count() == 1) << path;
        auto reference = source->createImageAtIndex(0);
        ASSERT_EQ(reference->width(), picture.width()) << name;
        ASSERT_EQ(reference->height(), picture.height()) << name;
        long differing = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const cg::RGBA8 a = picture.pixel(x, y), b = reference->pixel(x, y);
                if (std::abs(a.r - b.r) > kChannelTolerance || std::abs(a.g - b.g) > kChannelTolerance ||
                    std::abs(a.b - b.b) > kChannelTolerance)
                    ++differing;
            }
        const double share = static_cast<double>(differing) / (picture.width() * picture.height());
        EXPECT_LE(share, kDifferingShare) << name << ": " << differing << " pixels differ";
    }

    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
};

}  // namespace

TEST_F(ReferencePictures, AToastMidShow) {
    host->setBackgroundColor(ui::Color::colorWithWhite(0.95));
    CXRMessage::showMessage(std::string("注册成功，已截图"), host);
    ns::Clock::advance(1);  // part way through its fade
    expectMatchesReference(*pictureOf(*host), "toast-mid-show");
}

TEST_F(ReferencePictures, AProgressHUDWithText) {
    host->setBackgroundColor(ui::Color::colorWithWhite(0.95));
    auto hud = QVProgressHUD::showHUDAddedTo(host, false);
    hud->label()->setText("正在登录…");
    hud->layoutIfNeeded();
    expectMatchesReference(*pictureOf(*host), "progress-hud-with-text");
}

TEST_F(ReferencePictures, TheComparisonToleratesSmallChangesButNotAMissingElement) {
    host->setBackgroundColor(ui::Color::colorWithWhite(0.95));
    auto hud = QVProgressHUD::showHUDAddedTo(host, false);
    hud->label()->setText("正在登录…");
    hud->layoutIfNeeded();
    if (std::getenv("KX_WRITE_REFERENCE_PICTURES")) GTEST_SKIP();
    // The same screen without its title is far from the reference.
    hud->label()->setText("");
    hud->layoutIfNeeded();
    auto source = img::ImageSource::createWithData(kxtest::testData("reference/progress-hud-with-text.png"));
    ASSERT_TRUE(source && source->count() == 1);
    auto reference = source->createImageAtIndex(0);
    auto picture = pictureOf(*host);
    long differing = 0;
    for (int y = 0; y < picture->height(); ++y)
        for (int x = 0; x < picture->width(); ++x) {
            const cg::RGBA8 a = picture->pixel(x, y), b = reference->pixel(x, y);
            if (std::abs(a.r - b.r) > kChannelTolerance) ++differing;
        }
    EXPECT_GT(differing, 200) << "the title's glyphs are missing";
}
