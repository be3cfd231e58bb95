#include <gtest/gtest.h>
#include <functional>

#include <thread>
#include <variant>

#include "imaging/image/QVImage.h"
#include "imaging/image/QVSpriteSheetImage.h"
#include "imaging/view/QVAnimatedImageView.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/runloop/Clock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"
#include "testkit/MainLoop.h"
#include "tests/imaging/ImageFixtures.h"

namespace {

using ns::RunLoop;

const cg::RGBA8 kColours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};

std::shared_ptr<QVImage> gif(std::size_t loops, double delay = 0.1) {
    return QVImage::imageWithData(*img::codec::encodeGIF({{fixtures::solid(2, 2, kColours[0]), delay},
                                                          {fixtures::solid(2, 2, kColours[1]), delay},
                                                          {fixtures::solid(2, 2, kColours[2]), delay}},
                                                         static_cast<unsigned>(loops)),
                                  1);
}

class AnimatedImageView : public ::testing::Test {
protected:
    void SetUp() override {
        ns::Clock::useManualClock();
        window = std::make_shared<ui::Window>(ui::Rect(0, 0, 100, 100));
        window->makeKeyAndVisible();
    }
    void TearDown() override { ns::Clock::useRealClock(); }

    // One screen refresh, then the fetches it queued.
    void refresh(QVAnimatedImageView& view) {
        ns::Clock::advance(ns::DisplayLink::kFrameDuration);
        RunLoop::runUntilIdle();
        ASSERT_TRUE(RunLoop::runUntil([&] { return view.pendingFetches() == 0; }, testkit::kWait));
    }

    // Refreshes until the view stops or the budget runs out; records the frames shown.
    std::vector<std::size_t> play(QVAnimatedImageView& view, int refreshes) {
        std::vector<std::size_t> shown;
        auto token =
            view.addObserver("currentAnimatedImageIndex", [&](const ns::Value&, const ns::Value& now) {
                shown.push_back(static_cast<std::size_t>(now.longLongValue()));
            });
        for (int i = 0; i < refreshes && view.isAnimating(); ++i) refresh(view);
        view.removeObserver(token);
        return shown;
    }

    std::shared_ptr<ui::Window> window;
};

TEST_F(AnimatedImageView, StillImagesNeedNoDisplayLink) {
    auto view = std::make_shared<QVAnimatedImageView>();
    view->setImage(QVImage::imageWithData(fixtures::png(fixtures::solid(2, 2, kColours[0])), 1));
    window->addSubview(view);
    EXPECT_FALSE(view->hasDisplayLink());
    EXPECT_FALSE(view->isAnimating());
    view->setImage(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kColours[0])));
    EXPECT_FALSE(view->hasDisplayLink());
}

TEST_F(AnimatedImageView, PlaysEveryFrameForItsLoopsAndStopsOnTheLast) {
    auto view = QVAnimatedImageView::initWithImage(gif(2));
    EXPECT_FALSE(view->isAnimating()) << "not on screen yet";
    window->addSubview(view);
    ASSERT_TRUE(view->isAnimating());
    const auto shown = play(*view, 200);
    EXPECT_EQ(shown, (std::vector<std::size_t>{1, 2, 0, 1, 2}));
    EXPECT_TRUE(view->loopEnded());
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->currentFrame()->CGImage()->pixel(0, 0), kColours[2]);
    EXPECT_EQ(view->layer().contents, view->currentFrame()->CGImage());
    // Playing again starts from the shown last frame: leaving it ends the first loop.
    view->startAnimating();
    EXPECT_EQ(play(*view, 200), (std::vector<std::size_t>{0, 1, 2}));
    EXPECT_TRUE(view->loopEnded());
}

TEST_F(AnimatedImageView, EndlessLoopAndRemovalStops) {
    auto view = QVAnimatedImageView::initWithImage(gif(0));
    window->addSubview(view);
    EXPECT_EQ(play(*view, 120).size(), 19u) << "2 s of 0.1 s frames, one refresh of 1/60 s late per frame";
    EXPECT_TRUE(view->isAnimating());
    view->removeFromSuperview();
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(AnimatedImageView, ImageAndHighlightedImageAtCreationAndByKind) {
    using View = QVAnimatedImageView;
    using Images = std::vector<std::shared_ptr<ui::Image>>;
    auto sized = [](int width, int height) {
        return QVImage::imageWithData(
            *img::codec::encodeGIF({{fixtures::solid(width, height, kColours[0]), 0.1},
                                    {fixtures::solid(width, height, kColours[1]), 0.1}},
                                   0),
            1);
    };
    auto image = sized(4, 3), highlighted = sized(6, 5);
    auto view = View::initWithImage(image, highlighted);
    EXPECT_EQ(view->frame(), (ui::Rect{0, 0, 4, 3})) << "the image's size";
    EXPECT_EQ(View::initWithImage(nullptr, highlighted)->frame(), (ui::Rect{0, 0, 6, 5}))
        << "the highlighted image's size when there is no image";
    EXPECT_EQ(std::get<std::shared_ptr<ui::Image>>(view->imageForType(View::KindImage)), image->image());
    EXPECT_EQ(std::get<std::shared_ptr<ui::Image>>(view->imageForType(View::KindHighlightedImage)),
              highlighted->image());
    EXPECT_TRUE(std::get<Images>(view->imageForType(View::KindImages)).empty());
    view->setAnimationImages({image->image()});
    view->setHighlightedAnimationImages({image->image(), highlighted->image()});
    EXPECT_EQ(std::get<Images>(view->imageForType(View::KindImages)), Images{image->image()});
    EXPECT_EQ(std::get<Images>(view->imageForType(View::KindHighlightedImages)),
              (Images{image->image(), highlighted->image()}));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view->imageForType(View::KindNone)));
    EXPECT_TRUE(std::holds_alternative<std::monostate>(view->imageForType(static_cast<View::Kind>(5))));

    // Highlighted, the view plays the highlighted animated image.
    auto playing = View::initWithImage(image, highlighted);
    window->addSubview(playing);
    ASSERT_TRUE(playing->isAnimating());
    playing->setHighlighted(true);
    EXPECT_EQ(playing->currentImageType(), View::KindHighlightedImage);
    EXPECT_TRUE(playing->isAnimating());
    EXPECT_EQ(playing->currentFrame(), highlighted->image());
}

TEST_F(AnimatedImageView, AutoPlayOffLeavesItStill) {
    auto view = std::make_shared<QVAnimatedImageView>();
    view->setAutoPlayAnimatedImage(false);
    view->setImage(gif(0));
    window->addSubview(view);
    EXPECT_TRUE(view->hasDisplayLink());
    EXPECT_FALSE(view->isAnimating());
}

TEST_F(AnimatedImageView, BufferBudget) {
    const struct {
        std::uint64_t bytesPerFrame, memory;
        std::int64_t freeMemory;
        std::uint64_t maxBufferSize;
        std::size_t frames;
    } cases[] = {
        {4194304, 2147483648, 2147483648, 0, 102},
        {4194304, 2147483648, 2147483648, 41943040, 10},
        {0, 2147483648, 2147483648, 0, 512},
        {4194304, 1024, 1024, 0, 2},  // 10 MB at least
        {1ull << 30, 2147483648, 2147483648, 0, 1},
        {4194304, 2147483648, 20 << 20, 0, 5},
        {4194304, 2147483648, -1, 0, 2},
        {0, 2147483648, 2147483648, 4096, 4},  // a frame of unknown size counts as a kilobyte
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            QVAnimatedImageView::bufferCountFor(c.bytesPerFrame, c.memory, c.freeMemory, c.maxBufferSize),
            c.frames)
            << c.bytesPerFrame << " " << c.freeMemory << " " << c.maxBufferSize;
}

TEST_F(AnimatedImageView, MemoryWarningKeepsOnlyTheNextFrame) {
    auto view = QVAnimatedImageView::initWithImage(gif(0));
    window->addSubview(view);
    play(*view, 60);
    ASSERT_GE(view->bufferedFrameCount(), 2u);
    ns::NotificationCenter::defaultCenter().postNotificationName(
        ui::ApplicationDidReceiveMemoryWarningNotification);
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->incrBufferCount() < 0 && view->pendingFetches() == 0; },
                                  testkit::kWait));
    EXPECT_GE(view->incrBufferCount(), -179);
    EXPECT_LE(view->incrBufferCount(), -60);
    EXPECT_LE(view->bufferedFrameCount(), 1u);
    const std::int64_t before = view->incrBufferCount();
    play(*view, 30);
    EXPECT_GT(view->incrBufferCount(), before) << "refills one frame per fetch";
}

TEST_F(AnimatedImageView, SeekingTakesEffectOnTheMainThread) {
    auto view = QVAnimatedImageView::initWithImage(gif(0));
    window->addSubview(view);
    std::thread([&] { view->setCurrentAnimatedImageIndex(2); }).join();
    EXPECT_EQ(view->currentAnimatedImageIndex(), 0u);
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->currentAnimatedImageIndex() == 2; }, testkit::kWait));
    EXPECT_EQ(view->currentFrame()->CGImage()->pixel(0, 0), kColours[2]);
    view->setCurrentAnimatedImageIndex(3);
    EXPECT_EQ(view->currentAnimatedImageIndex(), 2u);
}

TEST_F(AnimatedImageView, SpriteSheetMovesTheContentsRectangle) {
    auto sheet = QVSpriteSheetImage::initWithSpriteSheetImage(
        ui::Image::imageWithCGImage(fixtures::solid(100, 50, kColours[0])),
        {cg::Rect(0, 0, 50, 50), cg::Rect(50, 0, 50, 50)}, {0.1, 0.1}, 0);
    auto view = QVAnimatedImageView::initWithImage(sheet);
    window->addSubview(view);
    ASSERT_TRUE(view->isAnimating());
    EXPECT_EQ(view->layer().contentsRect, cg::Rect(0, 0, 0.5, 1));
    EXPECT_EQ(play(*view, 9), std::vector<std::size_t>{1}) << "the first miss queues the first fetch";
    EXPECT_EQ(view->layer().contentsRect, cg::Rect(0.5, 0, 0.5, 1));
    view->setImage(ui::Image::imageWithCGImage(fixtures::solid(2, 2, kColours[1])));
    EXPECT_EQ(view->layer().contentsRect, cg::Rect(0, 0, 1, 1));
}

}  // namespace

namespace {

std::shared_ptr<QVAnimatedImageView> archivedAndBack(const std::shared_ptr<QVAnimatedImageView>& view) {
    QVImage::registerArchiving();
    QVAnimatedImageView::registerArchiving();
    const ns::Data archive = ns::KeyedArchiver::archivedDataWithRootObject(
        ns::Value(std::static_pointer_cast<ns::Object>(std::static_pointer_cast<ns::Coding>(view))));
    ns::Error error;
    auto back = std::dynamic_pointer_cast<QVAnimatedImageView>(
        ns::KeyedUnarchiver::unarchiveObjectWithData(archive, &error).object());
    EXPECT_TRUE(back) << error.localizedDescription();
    return back;
}

}  // namespace

TEST_F(AnimatedImageView, ArchivesModeAutoPlayAndAnimatedImagesThatComeBackPlaying) {
    auto view = std::make_shared<QVAnimatedImageView>();
    view->setImage(gif(2));
    view->setHighlightedImage(gif(0));
    view->setRunloopMode(ns::DefaultRunLoopMode);
    auto back = archivedAndBack(view);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->runloopMode(), ns::DefaultRunLoopMode);
    EXPECT_TRUE(back->autoPlayAnimatedImage());
    ASSERT_TRUE(back->animatedImage());
    EXPECT_EQ(back->animatedImage()->animatedImageFrameCount(), 3u);
    EXPECT_EQ(back->animatedImage()->animatedImageLoopCount(), 2u);
    back->setHighlighted(true);
    EXPECT_EQ(back->currentImageType(), QVAnimatedImageView::KindHighlightedImage);
    back->setHighlighted(false);
    window->addSubview(back);
    EXPECT_TRUE(back->isAnimating());
    EXPECT_EQ(play(*back, 200), (std::vector<std::size_t>{1, 2, 0, 1, 2}));

    view->setAutoPlayAnimatedImage(false);
    view->setRunloopMode("");
    auto paused = archivedAndBack(view);
    ASSERT_TRUE(paused);
    EXPECT_FALSE(paused->autoPlayAnimatedImage());
    EXPECT_EQ(paused->runloopMode(), ns::RunLoopCommonModes) << "an empty mode comes back as the default";
    window->addSubview(paused);
    EXPECT_FALSE(paused->isAnimating());
}

TEST_F(AnimatedImageView, StillImagesAreNotArchivedAsAnimatedImages) {
    auto view = std::make_shared<QVAnimatedImageView>();
    view->setImage(QVImage::imageWithData(fixtures::png(fixtures::solid(2, 2, kColours[0])), 1));
    auto back = archivedAndBack(view);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->animatedImage());
    EXPECT_EQ(back->currentImageType(), QVAnimatedImageView::KindNone);
}

// A stored view of another shape, written by an older version or by hand: a mode that is no text, a
// missing auto-play entry and an image entry that is no animated image come back as a fresh view's.
TEST_F(AnimatedImageView, StoredStateOfAnotherShapeComesBackAsTheDefaults) {
    class Stored : public ns::Coding {
    public:
        explicit Stored(std::function<void(ns::Coder&)> write) : write_(std::move(write)) {}
        std::string className() const override { return "QVAnimatedImageView"; }
        void encodeWithCoder(ns::Coder& coder) const override { write_(coder); }

    private:
        std::function<void(ns::Coder&)> write_;
    };
    QVAnimatedImageView::registerArchiving();
    const struct {
        const char* name;
        std::function<void(ns::Coder&)> write;
    } cases[] = {
        {"a number for the mode", [](ns::Coder& coder) { coder.encodeObject(7, "runloopMode"); }},
        {"nothing at all", [](ns::Coder&) {}},
        {"text for the image", [](ns::Coder& coder) { coder.encodeObject("picture", "QVAnimatedImage"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ns::Data archive = ns::KeyedArchiver::archivedDataWithRootObject(
            ns::Value(std::shared_ptr<ns::Object>(std::make_shared<Stored>(c.write))));
        auto back = std::dynamic_pointer_cast<QVAnimatedImageView>(
            ns::KeyedUnarchiver::unarchiveObjectWithData(archive).object());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->runloopMode(), ns::RunLoopCommonModes);
        EXPECT_TRUE(back->autoPlayAnimatedImage());
        EXPECT_FALSE(back->animatedImage());
    }
}

// An animated image of one frame, archivable as a class of the caller's own may be.
class OneFrameImage : public QVAnimatedImage, public ns::Coding {
public:
    std::size_t animatedImageFrameCount() override { return 1; }
    std::size_t animatedImageLoopCount() override { return 0; }
    std::size_t animatedImageBytesPerFrame() override { return 16; }
    std::shared_ptr<ui::Image> animatedImageFrameAtIndex(std::size_t) override { return still_; }
    double animatedImageDurationAtIndex(std::size_t) override { return 0.1; }
    std::shared_ptr<ui::Image> image() const override { return still_; }
    std::string className() const override { return "OneFrameImage"; }
    void encodeWithCoder(ns::Coder&) const override {}

private:
    std::shared_ptr<ui::Image> still_ = ui::Image::imageWithCGImage(fixtures::solid(2, 2, kColours[0]));
};

// An animation of one frame shows as a still and is not archived as an animated image: the archive
// reads back without knowing the image's class.
TEST_F(AnimatedImageView, AOneFrameAnimationIsNotArchivedAsAnAnimatedImage) {
    auto view = std::make_shared<QVAnimatedImageView>();
    view->setImage(std::static_pointer_cast<QVAnimatedImage>(std::make_shared<OneFrameImage>()));
    auto back = archivedAndBack(view);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->animatedImage());
}
