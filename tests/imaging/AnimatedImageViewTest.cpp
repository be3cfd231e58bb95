#include <gtest/gtest.h>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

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
#include "testkit/SavedDeviceProfile.h"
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

    // Refreshes until the view stops, the budget runs out or `changes` frames have been shown; records
    // the frames shown.
    std::vector<std::size_t> play(QVAnimatedImageView& view, int refreshes,
                                  std::size_t changes = std::numeric_limits<std::size_t>::max()) {
        std::vector<std::size_t> shown;
        auto token =
            view.addObserver("currentAnimatedImageIndex", [&](const ns::Value&, const ns::Value& now) {
                shown.push_back(static_cast<std::size_t>(now.longLongValue()));
            });
        for (int i = 0; i < refreshes && view.isAnimating() && shown.size() < changes; ++i) refresh(view);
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

namespace {

constexpr double kRefresh = ns::DisplayLink::kFrameDuration;

// An animated image of the test's own: a colour per frame, the delays and loop count it is given, and
// contents rectangles on a sheet when given some. It counts the frames the view asks of it (on the
// view's fetch thread) and can hold those requests until the test lets them through.
class PlayedImage : public QVAnimatedImage {
public:
    explicit PlayedImage(std::vector<double> delays, std::size_t loops = 0)
        : delays_(std::move(delays)), loops_(loops) {
        for (std::size_t i = 0; i < delays_.size(); ++i)
            frames_.push_back(ui::Image::imageWithCGImage(
                fixtures::solid(2, 2, {static_cast<std::uint8_t>(16 * i), 0, 0, 255})));
    }

    // Set before the view gets the image.
    std::uint64_t bytesPerFrame = 16;
    std::shared_ptr<ui::Image> sheet;  // the still, when the frames are rectangles of it
    std::vector<cg::Rect> rects;       // in the sheet's points

    std::size_t animatedImageFrameCount() override { return delays_.size(); }
    std::size_t animatedImageLoopCount() override { return loops_; }
    std::size_t animatedImageBytesPerFrame() override { return bytesPerFrame; }
    double animatedImageDurationAtIndex(std::size_t index) override { return delays_.at(index); }
    bool respondsToAnimatedImageContentsRect() const override { return !rects.empty(); }
    cg::Rect animatedImageContentsRectAtIndex(std::size_t index) override { return rects.at(index); }
    std::shared_ptr<ui::Image> image() const override { return sheet ? sheet : frames_.at(0); }

    std::shared_ptr<ui::Image> animatedImageFrameAtIndex(std::size_t index) override {
        std::unique_lock lock(mutex_);
        ++asked_[index];
        if (hold_) {
            holding_ = true;
            changed_.notify_all();
            changed_.wait_for(lock, std::chrono::duration<double>(testkit::kWait), [&] { return !hold_; });
            holding_ = false;
        }
        return index < frames_.size() ? frames_[index] : nullptr;
    }

    // How often each frame was asked for.
    std::map<std::size_t, int> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }
    int askedInAll() {
        int all = 0;
        for (const auto& [index, times] : asked()) all += times;
        return all;
    }
    void hold() {
        std::lock_guard lock(mutex_);
        hold_ = true;
    }
    void release() {
        std::lock_guard lock(mutex_);
        hold_ = false;
        changed_.notify_all();
    }
    bool holding() {
        std::lock_guard lock(mutex_);
        return holding_;
    }

private:
    std::vector<double> delays_;
    std::size_t loops_;
    std::vector<std::shared_ptr<ui::Image>> frames_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::size_t, int> asked_;
    bool hold_ = false, holding_ = false;
};

std::shared_ptr<QVAnimatedImageView> viewOf(const std::shared_ptr<PlayedImage>& image,
                                            std::uint64_t maxBufferSize = 0) {
    auto view = std::make_shared<QVAnimatedImageView>();
    view->setMaxBufferSize(maxBufferSize);
    view->setImage(std::static_pointer_cast<QVAnimatedImage>(image));
    return view;
}

}  // namespace

// With room for three of its ten frames the view never holds more, decodes no frame twice (each frame
// decoded is shown or still waits in the buffer), and asks for no frame past the last as it wraps.
TEST_F(AnimatedImageView, ABudgetOfThreeFramesHoldsNoMoreAndDecodesEachFrameOnce) {
    auto image = std::make_shared<PlayedImage>(std::vector<double>(10, 2 * kRefresh));
    image->bytesPerFrame = 100;
    auto view = viewOf(image, 300);
    ASSERT_EQ(view->maxBufferCount(), 3u);
    window->addSubview(view);
    std::vector<std::size_t> shown;
    std::size_t most = 0;
    for (int i = 0; i < 90; ++i) {
        for (std::size_t index : play(*view, 1)) shown.push_back(index);
        most = std::max(most, view->bufferedFrameCount());
    }
    ASSERT_GE(shown.size(), 20u) << "two loops at least";
    for (std::size_t i = 0; i < shown.size(); ++i) ASSERT_EQ(shown[i], (i + 1) % 10) << i;
    EXPECT_LE(most, 3u);
    const auto asked = image->asked();
    EXPECT_LT(asked.rbegin()->first, 10u) << "no frame past the last";
    EXPECT_EQ(image->askedInAll(), static_cast<int>(shown.size() + view->bufferedFrameCount()));
}

// Once the buffer holds every frame it keeps them: later loops decode nothing and fetch nothing, with
// room to spare in the budget or room for exactly the frames there are.
TEST_F(AnimatedImageView, AFullBufferKeepsEveryFrameAndFetchesNoMore) {
    for (std::uint64_t budget : {0, 3 * 16}) {
        SCOPED_TRACE(budget);
        auto image = std::make_shared<PlayedImage>(std::vector<double>(3, 2 * kRefresh));
        auto view = viewOf(image, budget);
        window->addSubview(view);
        ASSERT_GE(play(*view, 40).size(), 12u);
        ASSERT_EQ(view->bufferedFrameCount(), 3u);
        const auto asked = image->asked();
        const std::int64_t fetches = view->incrBufferCount();
        EXPECT_GE(play(*view, 30).size(), 9u);
        EXPECT_EQ(image->asked(), asked) << "nothing decoded again";
        EXPECT_EQ(view->incrBufferCount(), fetches) << "nothing fetched";
        EXPECT_EQ(view->bufferedFrameCount(), 3u);
        view->removeFromSuperview();
    }
}

// After a memory warning or a move to the background the view keeps only the next frame, shows it
// without decoding it again, and goes on loading the frames after it.
TEST_F(AnimatedImageView, DroppingFramesKeepsTheNextAndPlaysOn) {
    for (const std::string& name : {ui::ApplicationDidReceiveMemoryWarningNotification,
                                    ui::ApplicationDidEnterBackgroundNotification}) {
        SCOPED_TRACE(name);
        auto image = std::make_shared<PlayedImage>(std::vector<double>(6, 2 * kRefresh));
        auto view = viewOf(image);
        window->addSubview(view);
        play(*view, 30);
        ASSERT_GE(view->bufferedFrameCount(), 2u);
        const std::size_t next = (view->currentAnimatedImageIndex() + 1) % 6;
        const int decoded = image->asked()[next];
        ns::NotificationCenter::defaultCenter().postNotificationName(name);
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return view->bufferedFrameCount() <= 1 && view->pendingFetches() == 0; }, testkit::kWait));
        EXPECT_EQ(view->bufferedFrameCount(), 1u);
        EXPECT_EQ(play(*view, 10, 1), std::vector<std::size_t>{next});
        EXPECT_EQ(image->asked()[next], decoded);
        EXPECT_GE(play(*view, 40).size(), 8u) << "the frames after it still load";
        view->removeFromSuperview();
    }
}

// A memory warning holds the buffer back for 60 to 179 fetches; the amount is random, so several
// warnings in a row try it.
TEST_F(AnimatedImageView, EachMemoryWarningHoldsTheBufferBackSixtyFetchesAtLeast) {
    auto view = QVAnimatedImageView::initWithImage(gif(0));
    window->addSubview(view);
    for (int i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        play(*view, 3);
        ns::NotificationCenter::defaultCenter().postNotificationName(
            ui::ApplicationDidReceiveMemoryWarningNotification);
        ASSERT_TRUE(RunLoop::runUntil([&] { return view->pendingFetches() == 0; }, testkit::kWait));
        EXPECT_LE(view->incrBufferCount(), -60);
        EXPECT_GE(view->incrBufferCount(), -179);
    }
}

TEST_F(AnimatedImageView, AOneFrameAnimationShowsAsAStill) {
    auto image = std::make_shared<PlayedImage>(std::vector<double>{0.1});
    auto view = viewOf(image);
    window->addSubview(view);
    EXPECT_FALSE(view->hasDisplayLink());
    EXPECT_FALSE(view->isAnimating());
    EXPECT_EQ(view->image(), image->image());
}

// A new image starts at its first frame, whichever frame the one before was showing.
TEST_F(AnimatedImageView, ANewImageStartsAtItsFirstFrame) {
    auto view = QVAnimatedImageView::initWithImage(gif(0));
    window->addSubview(view);
    view->setCurrentAnimatedImageIndex(2);
    ASSERT_EQ(view->currentAnimatedImageIndex(), 2u);
    view->setImage(gif(0));
    EXPECT_EQ(view->currentAnimatedImageIndex(), 0u);
    EXPECT_EQ(play(*view, 20, 1), std::vector<std::size_t>{1});
}

// The buffer takes at most six tenths of the free memory (here less than a fifth of the device's).
TEST_F(AnimatedImageView, TheBufferLeavesFourTenthsOfTheFreeMemory) {
    kxtest::SavedDeviceProfile saved;
    auto profile = dev::DeviceProfile::current();
    profile.physicalMemory = 8ULL << 30;
    profile.freeMemory = 100ULL << 20;
    dev::DeviceProfile::setCurrent(profile);
    auto image = std::make_shared<PlayedImage>(std::vector<double>(3, 0.1));
    image->bytesPerFrame = 1000000;
    EXPECT_EQ(viewOf(image)->maxBufferCount(), 62u);
}

// A frame moves on at the refresh where its delay has passed in full, not one later; the first change
// takes one refresh more, for the decode its miss starts.
TEST_F(AnimatedImageView, AFrameMovesOnOnceItsDelayHasPassed) {
    const struct {
        double delay;
        int refreshes;
    } cases[] = {{kRefresh, 2}, {2 * kRefresh, 3}, {2 * kRefresh + 1e-9, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay / kRefresh);
        auto view = viewOf(std::make_shared<PlayedImage>(std::vector<double>(3, c.delay)));
        window->addSubview(view);
        int refreshes = 0;
        while (refreshes < 10 && view->currentAnimatedImageIndex() == 0) {
            refresh(*view);
            ++refreshes;
        }
        EXPECT_EQ(refreshes, c.refreshes);
        view->removeFromSuperview();
    }
}

// Frames shorter than a refresh pass no time on to the frames after them: a frame of two and a half
// refreshes after three such frames still shows for two refreshes, every loop.
TEST_F(AnimatedImageView, ShortFramesDoNotCutTheNextFrameShort) {
    auto view =
        viewOf(std::make_shared<PlayedImage>(std::vector<double>{0.001, 0.001, 0.001, 2.5 * kRefresh}));
    window->addSubview(view);
    std::vector<std::size_t> seen;
    for (int i = 0; i < 60; ++i) {
        refresh(*view);
        seen.push_back(view->currentAnimatedImageIndex());
    }
    int runs = 0;
    for (std::size_t i = 0; i < seen.size();) {
        std::size_t end = i;
        while (end < seen.size() && seen[end] == seen[i]) ++end;
        if (seen[i] == 3 && end < seen.size()) {
            EXPECT_GE(end - i, 2u) << "at refresh " << i;
            ++runs;
        }
        i = end;
    }
    EXPECT_GE(runs, 8);
}

// While a fetch is at work, refreshes that find no frame queue no second one.
TEST_F(AnimatedImageView, OneFetchAtATime) {
    auto image = std::make_shared<PlayedImage>(std::vector<double>(3, kRefresh));
    struct Release {
        PlayedImage& image;
        ~Release() { image.release(); }
    } release{*image};
    auto view = viewOf(image);
    window->addSubview(view);
    image->hold();
    ns::Clock::advance(kRefresh);
    RunLoop::runUntilIdle();
    ASSERT_TRUE(RunLoop::runUntil([&] { return image->holding(); }, testkit::kWait));
    for (int i = 0; i < 5; ++i) {
        ns::Clock::advance(kRefresh);
        RunLoop::runUntilIdle();
    }
    EXPECT_EQ(view->pendingFetches(), 1u);
    image->release();
    ASSERT_TRUE(RunLoop::runUntil([&] { return view->pendingFetches() == 0; }, testkit::kWait));
    EXPECT_EQ(play(*view, 5, 1), std::vector<std::size_t>{1});
}

// A frame's rectangle that covers nothing of the sheet, or a sheet too narrow or too low to measure,
// shows the whole layer; a sheet just wide and high enough is cut.
TEST_F(AnimatedImageView, RectanglesThatCutNothingShowTheWholeLayer) {
    const auto sheetOf = [](int width, int height, double scale) {
        return ui::Image::imageWithCGImage(fixtures::solid(width, height, kColours[0]), scale);
    };
    const cg::Rect whole(0, 0, 1, 1), middle(0.25, 0, 0.5, 1), band(0, 0.25, 1, 0.5);
    const struct {
        const char* name;
        std::shared_ptr<ui::Image> sheet;
        cg::Rect rect, shown;
    } cases[] = {
        {"half the sheet", sheetOf(100, 50, 1), {25, 0, 50, 50}, middle},
        {"outside the sheet", sheetOf(100, 50, 1), {200, 0, 50, 50}, whole},
        {"touching its edge", sheetOf(100, 50, 1), {100, 0, 50, 50}, whole},
        {"of no width", sheetOf(100, 50, 1), {25, 0, 0, 50}, whole},
        {"a sheet 1/64 wide", sheetOf(1, 8, 64), {1.0 / 256, 0, 1.0 / 128, 1.0 / 8}, middle},
        {"a sheet 1/128 wide", sheetOf(1, 8, 128), {1.0 / 512, 0, 1.0 / 256, 1.0 / 16}, whole},
        {"a sheet 1/64 high", sheetOf(8, 1, 64), {0, 1.0 / 256, 1.0 / 8, 1.0 / 128}, band},
        {"a sheet 1/128 high", sheetOf(8, 1, 128), {0, 1.0 / 512, 1.0 / 16, 1.0 / 256}, whole},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto image = std::make_shared<PlayedImage>(std::vector<double>(2, 0.1));
        image->sheet = c.sheet;
        image->rects = {c.rect, c.rect};
        EXPECT_EQ(viewOf(image)->layer().contentsRect, c.shown);
    }
}

// Asked to play while it plays, the view carries on: its loops are not counted afresh.
TEST_F(AnimatedImageView, PlayingWhilePlayingKeepsTheLoopCount) {
    auto view = QVAnimatedImageView::initWithImage(gif(2));
    window->addSubview(view);
    ASSERT_EQ(play(*view, 200, 3), (std::vector<std::size_t>{1, 2, 0}));
    view->startAnimating();
    EXPECT_TRUE(view->isAnimating());
    EXPECT_EQ(play(*view, 200), (std::vector<std::size_t>{1, 2}));
    EXPECT_TRUE(view->loopEnded());
}

// Seeking to the frame shown changes nothing: no change is told and the buffered frames stay.
TEST_F(AnimatedImageView, SeekingToTheShownFrameChangesNothing) {
    auto image = std::make_shared<PlayedImage>(std::vector<double>(3, 2 * kRefresh));
    auto view = viewOf(image);
    window->addSubview(view);
    play(*view, 20);
    const std::size_t buffered = view->bufferedFrameCount();
    ASSERT_GE(buffered, 1u);
    int told = 0;
    auto token =
        view->addObserver("currentAnimatedImageIndex", [&](const ns::Value&, const ns::Value&) { ++told; });
    view->setCurrentAnimatedImageIndex(view->currentAnimatedImageIndex());
    view->removeObserver(token);
    EXPECT_EQ(told, 0);
    EXPECT_EQ(view->bufferedFrameCount(), buffered);
}

// A view whose superview is in no window does not play; it starts when the superview is put in one.
TEST_F(AnimatedImageView, PlaysOnlyInAWindow) {
    auto container = std::make_shared<ui::View>(ui::Rect(0, 0, 50, 50));
    auto view = QVAnimatedImageView::initWithImage(gif(0));
    container->addSubview(view);
    EXPECT_FALSE(view->isAnimating());
    window->addSubview(container);
    EXPECT_TRUE(view->isAnimating());
    container->removeFromSuperview();
    EXPECT_FALSE(view->isAnimating());
}

// A caller that treats the view as a plain image view can put a still in place of the animation;
// setting the animated image again brings the animation back.
TEST_F(AnimatedImageView, TheSameAnimatedImageSetAgainReplacesAStillPutInItsPlace) {
    auto animated = gif(0);
    auto view = QVAnimatedImageView::initWithImage(animated);
    window->addSubview(view);
    auto still = ui::Image::imageWithCGImage(fixtures::solid(2, 2, kColours[1]));
    static_cast<ui::ImageView&>(*view).setImage(still);
    ASSERT_EQ(view->image(), still);
    view->setImage(animated);
    EXPECT_EQ(view->image(), animated->image());
    EXPECT_TRUE(view->isAnimating());
}
