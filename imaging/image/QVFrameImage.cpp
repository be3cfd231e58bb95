/*
 * Builds an animation from separate image files or encoded data blocks. Each factory checks that
 * entries and durations pair up, decodes only the first entry to make the still image and to
 * measure a frame, then keeps the list of paths or data. Later frames are decoded from that list
 * each time animatedImageFrameAtIndex asks, so only the still image stays decoded between calls.
 */
#include "imaging/image/QVFrameImage.h"

#include "imaging/image/QVImageCoder.h"
#include "platform/storage/FileManager.h"
#include "platform/ui/Screen.h"

namespace {

std::shared_ptr<ui::Image> decodedFromFile(const std::string& path) {
    auto data = ns::dataWithContentsOfFile(path);
    if (!data) return nullptr;
    return UIImage_QVImageCoder::QV_imageByDecoded(
        ui::Image::imageWithData(*data, QVImageScaleFromPath(path)));
}

// Data carries no name, so the main screen's scale is used.
std::shared_ptr<ui::Image> decodedFromData(const ns::Data& data) {
    return UIImage_QVImageCoder::QV_imageByDecoded(
        ui::Image::imageWithData(data, ui::Screen::mainScreen().scale()));
}

}  // namespace

std::shared_ptr<QVFrameImage> QVFrameImage::make(std::shared_ptr<ui::Image> first, std::size_t loopCount,
                                                 const std::vector<double>& durations) {
    if (!first || !first->CGImage()) return nullptr;
    std::shared_ptr<QVFrameImage> image(new QVFrameImage);
    // The still image is rebuilt from the first bitmap at its scale and marked as decoded for
    // display.
    image->image_ = ui::Image::imageWithCGImage(first->CGImage(), first->scale());
    UIImage_QVImageCoder::setQV_isDecodedForDisplay(image->image_, true);
    // The first bitmap's row bytes times its height is the one size reported for every frame. For
    // example, 400 bytes per row and 300 rows give 120000.
    image->oneFrameBytes_ =
        static_cast<std::size_t>(first->CGImage()->bytesPerRow()) * first->CGImage()->height();
    image->loopCount_ = loopCount;
    image->frameDurations_ = durations;
    return image;
}

std::shared_ptr<QVFrameImage> QVFrameImage::initWithImagePaths(const std::vector<std::string>& paths,
                                                               const std::vector<double>& frameDurations,
                                                               std::size_t loopCount) {
    // Paths and durations must pair one to one, so three paths with two durations give nullptr.
    if (paths.empty() || paths.size() != frameDurations.size()) return nullptr;
    auto image = make(decodedFromFile(paths.front()), loopCount, frameDurations);
    if (image) image->imagePaths_ = paths;
    return image;
}

std::shared_ptr<QVFrameImage> QVFrameImage::initWithImagePaths(const std::vector<std::string>& paths,
                                                               double oneFrameDuration,
                                                               std::size_t loopCount) {
    // Repeats the single duration once per path.
    return initWithImagePaths(paths, std::vector<double>(paths.size(), oneFrameDuration), loopCount);
}

std::shared_ptr<QVFrameImage> QVFrameImage::initWithImageDataArray(const std::vector<ns::Data>& datas,
                                                                   const std::vector<double>& frameDurations,
                                                                   std::size_t loopCount) {
    if (datas.empty() || datas.size() != frameDurations.size()) return nullptr;
    auto image = make(decodedFromData(datas.front()), loopCount, frameDurations);
    if (image) image->imageDatas_ = datas;
    return image;
}

std::shared_ptr<QVFrameImage> QVFrameImage::initWithImageDataArray(const std::vector<ns::Data>& datas,
                                                                   double oneFrameDuration,
                                                                   std::size_t loopCount) {
    return initWithImageDataArray(datas, std::vector<double>(datas.size(), oneFrameDuration), loopCount);
}

std::size_t QVFrameImage::animatedImageFrameCount() {
    // The path list is checked before the data list. With neither, only the still image counts.
    if (!imagePaths_.empty()) return imagePaths_.size();
    if (!imageDatas_.empty()) return imageDatas_.size();
    return 1;
}

std::shared_ptr<ui::Image> QVFrameImage::animatedImageFrameAtIndex(std::size_t index) {
    // Every call decodes the frame again, and an index past the list gives nullptr.
    if (!imagePaths_.empty())
        return index < imagePaths_.size() ? decodedFromFile(imagePaths_[index]) : nullptr;
    if (!imageDatas_.empty())
        return index < imageDatas_.size() ? decodedFromData(imageDatas_[index]) : nullptr;
    return index == 0 ? image_ : nullptr;
}

double QVFrameImage::animatedImageDurationAtIndex(std::size_t index) {
    // An index without a duration answers 0.
    return index < frameDurations_.size() ? frameDurations_[index] : 0;
}
