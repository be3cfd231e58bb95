// QVFrameImage: an animation assembled from separate image files or data blocks, each decoded when
// its frame is asked for; its still image is the first one.
#pragma once

#include <string>
#include <vector>

#include "imaging/image/QVAnimatedImage.h"
#include "platform/foundation/Value.h"

class QVFrameImage : public QVAnimatedImage {
public:
    // nil without entries, when the lists differ in length, or when the first entry cannot be read.
    static std::shared_ptr<QVFrameImage> initWithImagePaths(const std::vector<std::string>& paths,
                                                            const std::vector<double>& frameDurations,
                                                            std::size_t loopCount);
    static std::shared_ptr<QVFrameImage> initWithImagePaths(const std::vector<std::string>& paths,
                                                            double oneFrameDuration, std::size_t loopCount);
    static std::shared_ptr<QVFrameImage> initWithImageDataArray(const std::vector<ns::Data>& datas,
                                                                const std::vector<double>& frameDurations,
                                                                std::size_t loopCount);
    static std::shared_ptr<QVFrameImage> initWithImageDataArray(const std::vector<ns::Data>& datas,
                                                                double oneFrameDuration,
                                                                std::size_t loopCount);

    std::size_t animatedImageFrameCount() override;
    std::size_t animatedImageLoopCount() override { return loopCount_; }
    std::size_t animatedImageBytesPerFrame() override { return oneFrameBytes_; }
    std::shared_ptr<ui::Image> animatedImageFrameAtIndex(std::size_t index) override;
    double animatedImageDurationAtIndex(std::size_t index) override;
    std::shared_ptr<ui::Image> image() const override { return image_; }

private:
    QVFrameImage() = default;
    static std::shared_ptr<QVFrameImage> make(std::shared_ptr<ui::Image> first, std::size_t loopCount,
                                              const std::vector<double>& durations);
    std::shared_ptr<ui::Image> image_;
    std::size_t loopCount_ = 0, oneFrameBytes_ = 0;
    std::vector<std::string> imagePaths_;
    std::vector<ns::Data> imageDatas_;
    std::vector<double> frameDurations_;
};
