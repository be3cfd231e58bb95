#include <gtest/gtest.h>

#include <atomic>

#include "WebImageFixture.h"
#include "imaging/web/QVWebImageProgressiveDecoder.h"
#include "platform/runloop/Clock.h"
#include "testkit/MainLoop.h"

namespace {

using namespace webimage;
using ns::RunLoop;

class WebImageProgressive : public WebImageTest {
protected:
    void SetUp() override {
        WebImageTest::SetUp();
        ns::Clock::useManualClock();  // partial decodes are spaced on the clock
    }
    void TearDown() override {
        ns::Clock::useRealClock();
        WebImageTest::TearDown();
    }

    // Starts the request and lets the chunks go one by one, each after the throttle time and each
    // taken in whole (partial decode included) before the next; then the rest.
    Report load(const std::string& path, const testkit::ImageHost::Image& served, QVWebImageOptions options,
                Recorder& recorder) {
        host.serve(path, served);
        std::atomic<std::int64_t> received{0};
        auto operation = request(host.url(path), options, recorder,
                                 [&](std::int64_t bytes, std::int64_t) { received = bytes; });
        for (std::size_t i = 0; i <= served.holdAt.size(); ++i) {
            const std::size_t end = i < served.holdAt.size() ? served.holdAt[i] : served.body.size();
            EXPECT_TRUE(RunLoop::runUntil([&] { return received.load() >= static_cast<std::int64_t>(end); },
                                          testkit::kWait));
            drainNetworkThread();
            ns::Clock::advance(1);
            host.releaseChunk(path);
        }
        Report end = recorder.waitForEnd();
        operation->waitUntilFinished();
        return end;
    }
};

TEST_F(WebImageProgressive, PartialImagesArriveWhileScansArriveThenTheFinalOne) {
    for (QVWebImageOptions options : {QVWebImageOptionProgressive, QVWebImageOptionProgressiveBlur}) {
        SCOPED_TRACE(options);
        const auto served = progressiveInScans();
        ASSERT_GE(served.holdAt.size(), 4u);
        Recorder recorder;
        const Report end =
            load("/progressive-" + std::to_string(options) + ".jpg", served, options, recorder);
        EXPECT_EQ(end.stage, QVWebImageStageFinished);
        EXPECT_EQ(end.from, QVWebImageFromRemote);
        // Plain partials come with every chunk; blurred ones once a further scan has begun.
        EXPECT_GE(recorder.count(QVWebImageStageProgress), served.holdAt.size() - 1);
        for (const Report& r : recorder.reports()) {
            ASSERT_TRUE(r.image);
            EXPECT_EQ(r.from, QVWebImageFromRemote);
            EXPECT_EQ(r.image.image->CGImage()->width(), end.image.image->CGImage()->width());
        }
        EXPECT_EQ(recorder.reports().back().stage, QVWebImageStageFinished) << "the final report comes last";
    }
}

TEST_F(WebImageProgressive, PartialDecodesAreSpacedOnTheClock) {
    const auto served = progressiveInScans();
    host.serve("/p.jpg", served);
    std::atomic<std::int64_t> received{0};
    Recorder recorder;
    request(host.url("/p.jpg"), QVWebImageOptionProgressive, recorder,
            [&](std::int64_t bytes, std::int64_t) { received = bytes; });
    ASSERT_TRUE(
        RunLoop::runUntil([&] { return recorder.count(QVWebImageStageProgress) == 1; }, testkit::kWait));
    for (std::size_t i = 1; i < 3; ++i) {  // more scans, but the clock stands still
        host.releaseChunk("/p.jpg");
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return received.load() >= static_cast<std::int64_t>(served.holdAt[i]); }, 10));
        drainNetworkThread();
        EXPECT_EQ(recorder.count(QVWebImageStageProgress), 1u);
    }
    ns::Clock::advance(0.2);
    host.releaseChunk("/p.jpg");
    EXPECT_TRUE(
        RunLoop::runUntil([&] { return recorder.count(QVWebImageStageProgress) == 2; }, testkit::kWait));
    host.releaseAll();
    EXPECT_EQ(recorder.waitForEnd().stage, QVWebImageStageFinished);
}

TEST_F(WebImageProgressive, NoPartialImagesWhereTheyCannotShow) {
    struct Case {
        const char* name;
        testkit::ImageHost::Image served;
        QVWebImageOptions options;
    };
    auto whole = progressiveInScans();
    whole.holdAt.clear();  // the whole image in one chunk
    const Case cases[] = {
        {"blur-of-baseline", baselineInChunks(), QVWebImageOptionProgressiveBlur},
        {"no-option", progressiveInScans(), 0},
        {"one-chunk", whole, QVWebImageOptionProgressive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder recorder;
        const Report end = load(std::string("/") + c.name + ".jpg", c.served, c.options, recorder);
        EXPECT_EQ(end.stage, QVWebImageStageFinished);
        EXPECT_TRUE(end.image);
        EXPECT_EQ(recorder.count(QVWebImageStageProgress), 0u);
    }
}

TEST_F(WebImageProgressive, PlainPartialsComeForBaselineJpegToo) {
    Recorder recorder;
    EXPECT_TRUE(load("/baseline.jpg", baselineInChunks(), QVWebImageOptionProgressive, recorder).image);
    EXPECT_GE(recorder.count(QVWebImageStageProgress), 1u);
}

// A chunk of sixteen bytes or fewer brings no partial image; one of seventeen does.
TEST_F(WebImageProgressive, ChunksOfSixteenBytesOrFewerBringNoPartialImage) {
    const auto jpeg = baselineInChunks();
    const std::size_t half = jpeg.body.size() / 2;
    for (const auto& [length, partial] : {std::pair<std::size_t, bool>{16, false}, {17, true}}) {
        SCOPED_TRACE(length);
        auto served = jpeg;
        served.holdAt = {half, half + length};  // half, then the small chunk, then the rest
        Recorder recorder;
        const Report end = load("/small-chunk-" + std::to_string(length) + ".jpg", served,
                                QVWebImageOptionProgressive, recorder);
        EXPECT_TRUE(end.image);
        EXPECT_EQ(recorder.count(QVWebImageStageProgress), partial ? 3u : 2u);
    }
}

// A first chunk of 99 % of the announced length or more is left to the final decode; one byte less
// brings a partial image.
TEST_F(WebImageProgressive, AChunkOfNearlyTheWholeImageWaitsForTheFinalDecode) {
    const auto jpeg = baselineInChunks();
    const std::size_t size = jpeg.body.size();
    std::size_t nearlyAll = 0;
    while (static_cast<double>(nearlyAll) < 0.99 * static_cast<double>(size)) ++nearlyAll;
    ASSERT_LT(nearlyAll + 16, size) << "the rest comes as a chunk of its own";
    for (const auto& [first, partial] :
         {std::pair<std::size_t, bool>{nearlyAll, false}, {nearlyAll - 1, true}}) {
        SCOPED_TRACE(first);
        const std::string path = "/nearly-" + std::to_string(first) + ".jpg";
        auto served = jpeg;
        served.holdAt = {first};
        host.serve(path, served);
        std::atomic<std::int64_t> received{0};
        Recorder recorder;
        request(host.url(path), QVWebImageOptionProgressive, recorder,
                [&](std::int64_t bytes, std::int64_t) { received = bytes; });
        ASSERT_TRUE(RunLoop::runUntil([&] { return received.load() >= static_cast<std::int64_t>(first); },
                                      testkit::kWait));
        drainNetworkThread();
        EXPECT_EQ(recorder.count(QVWebImageStageProgress), partial ? 1u : 0u);
        host.releaseChunk(path);
        EXPECT_TRUE(recorder.waitForEnd().image);
    }
}

// Blurred partial images come at most every 0.4 s of the clock, plain ones every 0.2 s.
TEST_F(WebImageProgressive, BlurredPartialsAreSpacedWiderThanPlainOnes) {
    struct Case {
        const char* name;
        QVWebImageOptions options;
        double wait;  // clock time between the first partial and the next chunk
        bool partial;
    };
    const Case cases[] = {
        {"blur-early", QVWebImageOptionProgressiveBlur, 0.3, false},
        {"blur-after", QVWebImageOptionProgressiveBlur, 0.41, true},
        {"plain-early", QVWebImageOptionProgressive, 0.19, false},
        {"plain-after", QVWebImageOptionProgressive, 0.21, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = std::string("/spaced-") + c.name + ".jpg";
        const auto served = progressiveInScans();
        host.serve(path, served);
        std::atomic<std::int64_t> received{0};
        Recorder recorder;
        request(host.url(path), c.options, recorder,
                [&](std::int64_t bytes, std::int64_t) { received = bytes; });
        ASSERT_TRUE(
            RunLoop::runUntil([&] { return recorder.count(QVWebImageStageProgress) == 1; }, testkit::kWait));
        ns::Clock::advance(c.wait);
        host.releaseChunk(path);
        ASSERT_TRUE(RunLoop::runUntil(
            [&] { return received.load() >= static_cast<std::int64_t>(served.holdAt[1]); }, testkit::kWait));
        drainNetworkThread();
        EXPECT_EQ(recorder.count(QVWebImageStageProgress), c.partial ? 2u : 1u);
        for (std::size_t i = 1; i < served.holdAt.size(); ++i) host.releaseChunk(path);
        EXPECT_EQ(recorder.waitForEnd().stage, QVWebImageStageFinished);
    }
}

ns::Data bytesOf(const std::string& text) {
    return ns::Data(text.begin(), text.end());
}
ns::Data head(const ns::Data& data, std::size_t n) {
    return ns::Data(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(n, data.size())));
}

// What one look at the bytes received so far gives: a partial image, or none, and whether partial
// decoding was given up for good. Blurred partials are only for progressive JPEG and interlaced PNG.
TEST(ProgressiveDecoder, OneLookAtTheBytesSoFar) {
    const ns::Data progressive = bytesOf(progressiveInScans().body);
    ns::Data webp = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P'};
    webp.resize(40);
    const struct {
        const char* name;
        ns::Data data;
        bool blur, image, ignored;
    } cases[] = {
        {"unknown bytes", ns::Data(40, 'x'), false, false, true},
        {"webp", webp, false, false, true},
        {"gif", bytesOf(gifOf({kRed, kBlue})), false, true, false},
        {"gif blurred", bytesOf(gifOf({kRed, kBlue})), true, false, true},
        {"baseline jpeg blurred", bytesOf(baselineInChunks().body), true, false, true},
        {"plain png blurred", fixtures::png(fixtures::noise(16, 16)), true, false, true},
        {"interlaced png blurred", fixtures::interlacedPng(*fixtures::noise(16, 16)), true, true, false},
        {"jpeg header still arriving, blurred", head(progressive, 20), true, false, false},
        {"progressive jpeg blurred", progressive, true, true, false},
    };
    for (const auto& c : cases) {
        QVWebImageProgressiveDecoder decoder(1);
        const auto image = decoder.partialImage(c.data, -1, c.blur, [] { return false; });
        EXPECT_EQ(static_cast<bool>(image), c.image) << c.name;
        EXPECT_EQ(decoder.ignored(), c.ignored) << c.name;
        EXPECT_EQ(decoder.displayCount(), c.blur && c.image ? 1u : 0u) << c.name;
    }
}

// An interlaced picture shows blurred only once something has reached its bottom row: the first pass
// fills the picture in blocks of eight rows, so a cut inside that pass leaves the bottom empty.
TEST(ProgressiveDecoder, BlurredInterlacedPartialsWaitForTheBottomRow) {
    const ns::Data png = fixtures::interlacedPng(*fixtures::noise(64, 64));
    QVWebImageProgressiveDecoder decoder(1);
    const auto never = [] { return false; };
    // The signature and IHDR, the IDAT's head, then about half of the first pass's 264 bytes.
    const std::size_t insideTheFirstPass = 33 + 8 + 100;
    EXPECT_FALSE(decoder.partialImage(head(png, insideTheFirstPass), png.size(), true, never));
    EXPECT_TRUE(decoder.detected());
    EXPECT_FALSE(decoder.ignored());
    EXPECT_EQ(decoder.displayCount(), 0u);
    EXPECT_TRUE(decoder.partialImage(png, png.size(), true, never));
    EXPECT_EQ(decoder.displayCount(), 1u);
}

// Each look searches only the bytes that came since the last one for a start-of-scan marker, and
// only once seven have come. The marker sits in a comment segment here, so that the bytes before it
// (the first scan whole) decode at every look.
TEST(ProgressiveDecoder, ANewScanIsLookedForOnceSevenNewBytesHaveCome) {
    const ns::Data jpeg = bytesOf(progressiveInScans().body);
    const std::string text(jpeg.begin(), jpeg.end());
    const std::size_t second = text.find("\xFF\xDA", text.find("\xFF\xDA") + 2);
    ASSERT_NE(second, std::string::npos);
    ns::Data data = head(jpeg, second);
    const std::uint8_t comment[] = {0xFF, 0xFE, 0x00, 0x10};
    data.insert(data.end(), std::begin(comment), std::end(comment));
    QVWebImageProgressiveDecoder decoder(1);
    const auto never = [] { return false; };
    ASSERT_TRUE(decoder.partialImage(data, -1, true, never));
    const std::uint8_t marker[] = {0xFF, 0xDA, 0, 0, 0, 0, 0};
    data.insert(data.end(), marker, marker + 6);
    EXPECT_FALSE(decoder.partialImage(data, -1, true, never)) << "six new bytes";
    data.push_back(marker[6]);
    EXPECT_TRUE(decoder.partialImage(data, -1, true, never)) << "seven new bytes";
    EXPECT_EQ(decoder.displayCount(), 2u);
}

bool samePixels(const std::shared_ptr<ui::Image>& a, const std::shared_ptr<ui::Image>& b) {
    if (!a || !b || !a->CGImage() || !b->CGImage()) return false;
    const auto &x = *a->CGImage(), &y = *b->CGImage();
    if (x.width() != y.width() || x.height() != y.height()) return false;
    for (int row = 0; row < x.height(); ++row)
        for (int column = 0; column < x.width(); ++column)
            if (!(x.pixel(column, row) == y.pixel(column, row))) return false;
    return true;
}

// The blur shrinks as the share of the expected size that has come grows: with more than expected
// none is left. An expected size below one is none, and the blur follows the count of partial images.
TEST(ProgressiveDecoder, TheBlurFollowsTheShareOfTheExpectedSizeThatHasCome) {
    const ns::Data jpeg = bytesOf(progressiveInScans().body);
    const auto never = [] { return false; };
    const auto partial = [&](std::int64_t expected, bool blur) {
        QVWebImageProgressiveDecoder decoder(1);
        return decoder.partialImage(jpeg, expected, blur, never);
    };
    const auto decoded = partial(-1, false);
    const auto unknown = partial(-1, true);
    ASSERT_TRUE(decoded);
    ASSERT_TRUE(unknown);
    EXPECT_FALSE(samePixels(unknown, decoded)) << "blurred";
    EXPECT_TRUE(samePixels(partial(0, true), unknown)) << "zero is no size";
    EXPECT_TRUE(samePixels(partial(1, true), decoded)) << "more than expected has come";
}

}  // namespace
