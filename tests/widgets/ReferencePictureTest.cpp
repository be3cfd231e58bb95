// Pictures of widgets compared with reference PNGs kept in tests/widgets/data/reference/ by the
// tolerant comparison of testkit/ReferencePicture.h.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/graphics/Context.h"
#include "platform/runloop/Clock.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "testkit/ReferencePicture.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

namespace {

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

    std::shared_ptr<ui::View> host = std::make_shared<ui::View>(ui::Rect{0, 0, 320, 400});
};

}  // namespace

TEST_F(ReferencePictures, AToastMidShow) {
    host->setBackgroundColor(ui::Color::colorWithWhite(0.95));
    CXRMessage::showMessage(std::string("注册成功，已截图"), host);
    ns::Clock::advance(1);  // part way through its fade
    kxtest::expectMatchesReference(*pictureOf(*host), "toast-mid-show");
}

TEST_F(ReferencePictures, AProgressHUDWithText) {
    host->setBackgroundColor(ui::Color::colorWithWhite(0.95));
    auto hud = QVProgressHUD::showHUDAddedTo(host, false);
    hud->label()->setText("正在登录…");
    hud->layoutIfNeeded();
    kxtest::expectMatchesReference(*pictureOf(*host), "progress-hud-with-text");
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
    auto reference = kxtest::referencePicture("progress-hud-with-text");
    ASSERT_TRUE(reference);
    EXPECT_GT(kxtest::differingPixels(*pictureOf(*host), *reference), 200)
        << "the title's glyphs are missing";
}
