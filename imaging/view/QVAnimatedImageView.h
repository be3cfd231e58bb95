// QVAnimatedImageView: an image view that plays any QVAnimatedImage: frames are decoded ahead on a
// background queue into a bounded buffer, shown on the display link's refreshes, timed by each
// frame's duration and the loop count, and dropped again when memory runs short. Plain images,
// and animated ones of fewer than 2 frames, show as a plain image view shows them.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "imaging/image/QVAnimatedImage.h"
#include "platform/base/Mutex.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/runloop/DisplayLink.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/runloop/Observation.h"
#include "platform/runloop/Operation.h"
#include "platform/ui/ImageView.h"

// Observers of "currentAnimatedImageIndex" (ns::ObservableObject) see every change of the shown frame.
// Archived with its run-loop mode, auto play and its animated images ("QVAnimatedImage",
// "QVHighlightedAnimatedImage") when they have 2 or more frames and archive themselves.
class QVAnimatedImageView : public ui::ImageView, public ns::ObservableObject, public ns::Coding {
public:
    // Image kinds.
    enum Kind {
        KindNone = 0,
        KindImage = 1,
        KindHighlightedImage = 2,
        KindImages = 3,
        KindHighlightedImages = 4
    };

    explicit QVAnimatedImageView(const ui::Rect& frame = {});
    ~QVAnimatedImageView() override;
    // What the view holds of one kind: nothing, an image (kinds 1 and 2) or an image list (3 and 4).
    using ImageOfKind =
        std::variant<std::monostate, std::shared_ptr<ui::Image>, std::vector<std::shared_ptr<ui::Image>>>;

    // Sized to the image.
    static std::shared_ptr<QVAnimatedImageView> initWithImage(const std::shared_ptr<QVAnimatedImage>& image);
    // Sized to the image, or to the highlighted image when there is no image.
    static std::shared_ptr<QVAnimatedImageView> initWithImage(
        const std::shared_ptr<QVAnimatedImage>& image,
        const std::shared_ptr<QVAnimatedImage>& highlightedImage);

    // An animated image, or a plain one (set through the other overload).
    void setImage(const std::shared_ptr<QVAnimatedImage>& image);
    void setImage(const std::shared_ptr<ui::Image>& image);
    void setHighlightedImage(const std::shared_ptr<QVAnimatedImage>& image);
    void setHighlightedImage(const std::shared_ptr<ui::Image>& image);
    void setAnimationImages(std::vector<std::shared_ptr<ui::Image>> images);
    void setHighlightedAnimationImages(std::vector<std::shared_ptr<ui::Image>> images);
    void setHighlighted(bool highlighted);
    std::shared_ptr<QVAnimatedImage> animatedImage() const { return animated_[0]; }
    Kind currentImageType() const;
    // The platform view's value of that kind; nothing for any other kind.
    ImageOfKind imageForType(Kind kind) const;

    void startAnimating();
    void stopAnimating();
    bool isAnimating() const { return playing_; }

    bool autoPlayAnimatedImage() const { return autoPlay_; }
    void setAutoPlayAnimatedImage(bool on) { autoPlay_ = on; }
    const std::string& runloopMode() const { return runloopMode_; }
    void setRunloopMode(const std::string& mode);
    std::uint64_t maxBufferSize() const { return maxBufferSize_; }
    void setMaxBufferSize(std::uint64_t bytes) { maxBufferSize_ = bytes; }

    std::size_t currentAnimatedImageIndex() const { return curIndex_; }
    // Takes effect on the main thread.
    void setCurrentAnimatedImageIndex(std::size_t index);

    // The frame the layer shows now, and facts for tests and diagnostics.
    std::shared_ptr<ui::Image> currentFrame() const { return curFrame_; }
    bool hasDisplayLink() const { return link_ != nullptr; }
    bool loopEnded() const { return loopEnd_; }
    std::size_t maxBufferCount() const { return maxBufferCount_; }
    std::size_t bufferedFrameCount();
    std::int64_t incrBufferCount() const { return incrBufferCount_; }
    std::size_t pendingFetches() const { return requestQueue_ ? requestQueue_->operationCount() : 0; }

    ns::Value valueForKey(std::string_view keyPath) const override;

    void didMoveToWindow() override;
    void didMoveToSuperview() override;
    std::string className() const override { return "QVAnimatedImageView"; }
    void encodeWithCoder(ns::Coder& coder) const override;
    // Registers the archive factory under the class name.
    static void registerArchiving();

    // The buffer budget in frames for bytes per frame, the device's memory and a size cap (0: none).
    static std::size_t bufferCountFor(std::uint64_t bytesPerFrame, std::uint64_t physicalMemory,
                                      std::int64_t freeMemory, std::uint64_t maxBufferSize);

private:
    class FetchOperation;
    friend class FetchOperation;

    void setImageOfKind(Kind kind, const std::shared_ptr<QVAnimatedImage>& animated,
                        const std::shared_ptr<ui::Image>& still);
    void imageChanged();
    void resetAnimated();
    void calcMaxBufferCount();
    void step();
    void didMoved();
    void displayCurrentFrame();
    void applyContentsRect(std::size_t index);
    void setIndex(std::size_t index);
    void didReceiveMemoryWarning();
    void didEnterBackground();
    void keepOnlyNextFrame();

    std::shared_ptr<QVAnimatedImage> animated_[2];  // of the image and the highlighted image
    std::shared_ptr<QVAnimatedImage> curAnimatedImage_;
    std::shared_ptr<ui::Image> curFrame_;
    std::atomic<std::size_t> curIndex_{0};
    std::size_t totalFrameCount_ = 1;
    double time_ = 0;
    std::size_t curLoop_ = 0, totalLoop_ = 0;
    bool loopEnd_ = false;
    bool bufferMiss_ = false;
    // Index -> decoded frame (nullptr: the frame has no image).
    std::map<std::size_t, std::shared_ptr<ui::Image>> buffer_ KX_GUARDED_BY(lock_);
    ns::Lock lock_;
    std::atomic<std::size_t> maxBufferCount_{0};
    std::atomic<std::int64_t> incrBufferCount_{0};
    bool curImageHasContentsRect_ = false;
    std::shared_ptr<ns::OperationQueue> requestQueue_;
    std::shared_ptr<ns::DisplayLink> link_;
    bool autoPlay_ = true;
    bool playing_ = false;
    std::string runloopMode_;
    std::uint64_t maxBufferSize_ = 0;
    std::vector<ns::ObserverToken> observers_;
};
