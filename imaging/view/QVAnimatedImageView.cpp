/*
 * Plays a QVAnimatedImage in an image view. A display link on the main run loop calls step, which
 * accumulates time and moves to the next frame once the current frame's duration has passed.
 * Decoded frames come from buffer_, a map guarded by lock_ that a FetchOperation fills on a serial
 * queue. Images that answer contents-rectangle queries animate by moving the layer's contents
 * rectangle instead. Plain images and image arrays fall through to the base view's own animation.
 * resetAnimated creates the link, the queue and the observers on its first call and clears all
 * playback state; memory warnings and backgrounding trim the buffer down to the next frame.
 */
#include "imaging/view/QVAnimatedImageView.h"

#include <algorithm>

#include "imaging/image/QVImageCoder.h"
#include "platform/device/DeviceProfile.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Random.h"
#include "platform/runloop/RunLoop.h"
#include "platform/ui/Application.h"
#include "platform/ui/Layer.h"

namespace {

// A floor on the decode budget, however little memory is free.
constexpr std::int64_t kMinBufferBytes = 10485760;  // 10 MB
constexpr std::size_t kMaxBufferFrames = 512;

const ui::Rect kUnitRect(0, 0, 1, 1);

// Actions are disabled inside the transaction, so the contents rectangle moves at once instead of
// through the layer's implicit animation.
void setLayerContentsRect(ui::Layer& layer, const ui::Rect& rect) {
    ui::Transaction::begin();
    ui::Transaction::setDisableActions(true);
    layer.contentsRect = rect;
    ui::Transaction::commit();
}

}  // namespace

// Fills the view's buffer with the frames after `nextIndex`, more of them each time.
class QVAnimatedImageView::FetchOperation : public ns::Operation {
public:
    std::weak_ptr<QVAnimatedImageView> view;
    std::size_t nextIndex = 0;
    std::shared_ptr<QVAnimatedImage> curImage;

    // Each fetch decodes one frame more than the previous one (1, 2, 3 and so on, capped at
    // maxBufferCount_). With nextIndex 5, 8 frames and a count of 4, it fills frames 5, 6, 7 and
    // 0. Presence is checked under the lock, but decoding happens outside it, so step is not
    // blocked while a frame decodes.
    void main() override {
        auto v = view.lock();
        if (!v || isCancelled()) return;
        const std::int64_t incr = ++v->incrBufferCount_;
        // The count reaches zero only when it climbs back from the negative value a memory warning
        // sets; the budget is then recomputed from current memory.
        if (incr == 0) v->calcMaxBufferCount();
        if (incr > static_cast<std::int64_t>(v->maxBufferCount_))
            v->incrBufferCount_ = static_cast<std::int64_t>(v->maxBufferCount_);
        const std::int64_t max = std::max<std::int64_t>(v->incrBufferCount_, 1);
        const std::size_t total = curImage->animatedImageFrameCount();
        std::size_t index = nextIndex;
        for (std::int64_t i = 0; i < max; ++i, ++index) {
            if (index >= total) index = 0;
            if (isCancelled()) break;
            bool present;
            {
                ns::Locker guard(v->lock_);
                present = v->buffer_.count(index) > 0;
            }
            if (present) continue;
            auto frame = UIImage_QVImageCoder::QV_imageByDecoded(curImage->animatedImageFrameAtIndex(index));
            // A cancel issued during the decode drops that frame, so a reset buffer is not
            // refilled from the old image.
            if (isCancelled()) break;
            ns::Locker guard(v->lock_);
            v->buffer_[index] = frame;
        }
    }
};

QVAnimatedImageView::QVAnimatedImageView(const ui::Rect& frame)
    : ui::ImageView(frame), runloopMode_(ns::RunLoopCommonModes) {}

// Queued fetches are cancelled and observers removed before the link is invalidated, so no
// callback reaches a view that is going away.
QVAnimatedImageView::~QVAnimatedImageView() {
    if (requestQueue_) requestQueue_->cancelAllOperations();
    for (const auto& token : observers_) ns::NotificationCenter::defaultCenter().removeObserver(token);
    if (link_) link_->invalidate();
}

std::shared_ptr<QVAnimatedImageView> QVAnimatedImageView::initWithImage(
    const std::shared_ptr<QVAnimatedImage>& image) {
    const ui::Size size = image && image->image() ? image->image()->size() : ui::Size{};
    // The frame takes the still image's point size, or zero when there is no image.
    auto view = std::make_shared<QVAnimatedImageView>(ui::Rect(0, 0, size.width, size.height));
    view->setImage(image);
    return view;
}

std::shared_ptr<QVAnimatedImageView> QVAnimatedImageView::initWithImage(
    const std::shared_ptr<QVAnimatedImage>& image, const std::shared_ptr<QVAnimatedImage>& highlightedImage) {
    const std::shared_ptr<QVAnimatedImage>& sizing = image ? image : highlightedImage;
    const ui::Size size = sizing && sizing->image() ? sizing->image()->size() : ui::Size{};
    auto view = std::make_shared<QVAnimatedImageView>(ui::Rect(0, 0, size.width, size.height));
    view->setImage(image);
    view->setHighlightedImage(highlightedImage);
    return view;
}

void QVAnimatedImageView::setImage(const std::shared_ptr<QVAnimatedImage>& image) {
    // The comparison also checks the still image, so reassigning the same animated object whose
    // still image has changed is not skipped.
    if (image == animated_[0] && (!image || image->image() == ImageView::image())) return;
    setImageOfKind(KindImage, image, image ? image->image() : nullptr);
}

void QVAnimatedImageView::setImage(const std::shared_ptr<ui::Image>& image) {
    if (!animated_[0] && image == ImageView::image()) return;
    setImageOfKind(KindImage, nullptr, image);
}

void QVAnimatedImageView::setHighlightedImage(const std::shared_ptr<QVAnimatedImage>& image) {
    if (image == animated_[1] && (!image || image->image() == highlightedImage)) return;
    setImageOfKind(KindHighlightedImage, image, image ? image->image() : nullptr);
}

void QVAnimatedImageView::setHighlightedImage(const std::shared_ptr<ui::Image>& image) {
    if (!animated_[1] && image == highlightedImage) return;
    setImageOfKind(KindHighlightedImage, nullptr, image);
}

// Image arrays are handed to the base view; passing no images only stops, resets and re-evaluates
// what to show.
void QVAnimatedImageView::setAnimationImages(std::vector<std::shared_ptr<ui::Image>> images) {
    if (images == animationImages) return;
    animationImages = std::move(images);
    setImageOfKind(KindImages, nullptr, nullptr);
}

void QVAnimatedImageView::setHighlightedAnimationImages(std::vector<std::shared_ptr<ui::Image>> images) {
    if (images == highlightedAnimationImages) return;
    highlightedAnimationImages = std::move(images);
    setImageOfKind(KindHighlightedImages, nullptr, nullptr);
}

// Animation is stopped and the buffer reset before the new image is stored. imageChanged then
// decides from the stored values what to show.
void QVAnimatedImageView::setImageOfKind(Kind kind, const std::shared_ptr<QVAnimatedImage>& animated,
                                         const std::shared_ptr<ui::Image>& still) {
    stopAnimating();
    if (link_) resetAnimated();
    curFrame_ = nullptr;
    if (kind == KindImage) {
        animated_[0] = animated;
        ImageView::setImage(still);
    } else if (kind == KindHighlightedImage) {
        animated_[1] = animated;
        highlightedImage = still;
    }
    imageChanged();
}

// Highlighting can change which kind is current, so playback state is reset and re-evaluated.
void QVAnimatedImageView::setHighlighted(bool on) {
    highlighted = on;
    if (link_) resetAnimated();
    imageChanged();
}

QVAnimatedImageView::Kind QVAnimatedImageView::currentImageType() const {
    // Highlighted content wins only while highlighted and present; otherwise the normal arrays,
    // then the normal image, are used.
    if (highlighted) {
        if (!highlightedAnimationImages.empty()) return KindHighlightedImages;
        if (highlightedImage) return KindHighlightedImage;
    }
    if (!animationImages.empty()) return KindImages;
    if (ImageView::image()) return KindImage;
    return KindNone;
}

QVAnimatedImageView::ImageOfKind QVAnimatedImageView::imageForType(Kind kind) const {
    switch (kind) {
        case KindImage:
            return ImageView::image();
        case KindHighlightedImage:
            return highlightedImage;
        case KindImages:
            return animationImages;
        case KindHighlightedImages:
            return highlightedAnimationImages;
        default:
            return std::monostate{};
    }
}

void QVAnimatedImageView::imageChanged() {
    const Kind kind = currentImageType();
    const std::shared_ptr<QVAnimatedImage> image = kind == KindImage              ? animated_[0]
                                                   : kind == KindHighlightedImage ? animated_[1]
                                                                                  : nullptr;
    const std::size_t count = image ? image->animatedImageFrameCount() : 0;
    // Two or more frames that answer contents-rectangle queries animate through the layer's
    // contents rectangle. Frame 0's rectangle is applied at once, which needs curAnimatedImage_
    // set first.
    if (count >= 2 && image->respondsToAnimatedImageContentsRect()) {
        curImageHasContentsRect_ = true;
        curAnimatedImage_ = image;
        applyContentsRect(0);
    } else {
        // When leaving contents-rectangle mode, the layer is returned to the whole bitmap.
        if (curImageHasContentsRect_ && !(layer().contentsRect == kUnitRect))
            setLayerContentsRect(layer(), kUnitRect);
        curImageHasContentsRect_ = false;
        // Fewer than two frames means a still image: it is drawn, autoplay is re-evaluated, and no
        // playback state is set up.
        if (count < 2) {
            layer().setNeedsDisplay();
            didMoved();
            return;
        }
    }
    // The flag is carried across resetAnimated, and the image is stored again after the reset
    // clears it.
    const bool hasContentsRect = curImageHasContentsRect_;
    resetAnimated();
    curImageHasContentsRect_ = hasContentsRect;
    curAnimatedImage_ = image;
    // Playback starts on the still image, which for a sheet is the whole sheet shown through frame
    // 0's rectangle.
    curFrame_ = image->image();
    totalLoop_ = image->animatedImageLoopCount();
    totalFrameCount_ = count;
    calcMaxBufferCount();
    displayCurrentFrame();
    didMoved();
}

// The link, the queue and the observers are created lazily on the first reset. The queue runs one
// operation at a time, so at most one fetch touches the buffer. The link starts paused until
// startAnimating.
void QVAnimatedImageView::resetAnimated() {
    if (!link_) {
        requestQueue_ = ns::OperationQueue::create();
        requestQueue_->setMaxConcurrentOperationCount(1);
        // If the view is not owned by a shared_ptr this weak reference is empty, and the link and
        // notification callbacks do nothing.
        std::weak_ptr<QVAnimatedImageView> weak =
            std::dynamic_pointer_cast<QVAnimatedImageView>(weak_from_this().lock());
        // The link holds only a weak reference, so the view can go while the link exists.
        link_ = ns::DisplayLink::displayLinkWithCallback([weak](ns::DisplayLink&) {
            if (auto view = weak.lock()) view->step();
        });
        if (!runloopMode_.empty()) link_->addToRunLoop(ns::RunLoop::main(), runloopMode_);
        link_->setPaused(true);
        auto& center = ns::NotificationCenter::defaultCenter();
        observers_.push_back(center.addObserverForName(ui::ApplicationDidReceiveMemoryWarningNotification, {},
                                                       [weak](const ns::Notification&) {
                                                           if (auto view = weak.lock())
                                                               view->didReceiveMemoryWarning();
                                                       }));
        observers_.push_back(center.addObserverForName(ui::ApplicationDidEnterBackgroundNotification, {},
                                                       [weak](const ns::Notification&) {
                                                           if (auto view = weak.lock())
                                                               view->didEnterBackground();
                                                       }));
    }
    requestQueue_->cancelAllOperations();
    {
        ns::Locker guard(lock_);
        if (!buffer_.empty()) {
            // Decoded frames are freed off the main thread.
            auto old =
                std::make_shared<std::map<std::size_t, std::shared_ptr<ui::Image>>>(std::move(buffer_));
            buffer_.clear();
            dispatch::Queue::global(dispatch::Priority::Low)->async([old] { old->clear(); });
        }
    }
    link_->setPaused(true);
    time_ = 0;
    // Going through setIndex lets observers of currentAnimatedImageIndex see the return to 0.
    if (curIndex_ != 0) setIndex(0);
    curAnimatedImage_ = nullptr;
    curFrame_ = nullptr;
    curLoop_ = totalLoop_ = 0;
    // One frame, not zero, keeps the modulo in step and keepOnlyNextFrame defined.
    totalFrameCount_ = 1;
    loopEnd_ = bufferMiss_ = false;
    incrBufferCount_ = 0;
}

// The budget is the smaller of 20% of physical memory and the free-memory figure, raised to at
// least 10 MB, capped by maxBufferSize when it is nonzero, and divided by the frame size. For
// example, 4 GiB physical, 1 GiB free (passed in as 60%, 644245094) and 4,000,000-byte frames give
// 161 frames, which is then clamped to between 1 and 512.
std::size_t QVAnimatedImageView::bufferCountFor(std::uint64_t bytesPerFrame, std::uint64_t physicalMemory,
                                                std::int64_t freeMemory, std::uint64_t maxBufferSize) {
    // An unknown frame size (0) counts as 1024 bytes, which avoids dividing by zero.
    const std::uint64_t bytes = bytesPerFrame == 0 ? 1024 : bytesPerFrame;
    std::int64_t limit = static_cast<std::int64_t>(
        std::min(static_cast<double>(physicalMemory) * 0.2, static_cast<double>(freeMemory)));
    if (limit <= kMinBufferBytes) limit = kMinBufferBytes;
    if (maxBufferSize != 0 && static_cast<std::uint64_t>(limit) > maxBufferSize)
        limit = static_cast<std::int64_t>(maxBufferSize);
    const std::uint64_t count = static_cast<std::uint64_t>(limit) / bytes;
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(count, 1, kMaxBufferFrames));
}

void QVAnimatedImageView::calcMaxBufferCount() {
    auto image = curAnimatedImage_;
    const dev::DeviceProfile device = dev::DeviceProfile::current();
    // Only 60% of free memory is offered to the budget.
    const auto free = static_cast<std::int64_t>(static_cast<double>(device.freeMemory) * 0.6);
    maxBufferCount_ = bufferCountFor(image ? image->animatedImageBytesPerFrame() : 0, device.physicalMemory,
                                     free, maxBufferSize_);
}

void QVAnimatedImageView::setIndex(std::size_t index) {
    // Key-value notifications bracket the change, so observers see each new index.
    willChangeValueForKey("currentAnimatedImageIndex");
    curIndex_ = index;
    didChangeValueForKey("currentAnimatedImageIndex");
}

ns::Value QVAnimatedImageView::valueForKey(std::string_view keyPath) const {
    if (keyPath == "currentAnimatedImageIndex") return static_cast<long long>(curIndex_.load());
    return ns::ObservableObject::valueForKey(keyPath);
}

void QVAnimatedImageView::step() {
    auto image = curAnimatedImage_;
    if (!image) return;
    if (loopEnd_) {
        stopAnimating();
        return;
    }
    // The modulo wraps the last frame back to 0; wrapping is where a loop is counted.
    std::size_t next = (curIndex_ + 1) % totalFrameCount_;
    // After a buffer miss, time is not advanced; each tick retries the same frame until it is
    // buffered.
    if (!bufferMiss_) {
        time_ += link_->duration();
        const double delay = image->animatedImageDurationAtIndex(curIndex_);
        if (time_ < delay) return;
        time_ -= delay;
        if (next == 0) {
            ++curLoop_;
            // A loop count of 0 plays forever. With 2 loops and 3 frames, the second wrap from
            // frame 2 ends playback on frame 2.
            if (totalLoop_ != 0 && curLoop_ >= totalLoop_) {
                loopEnd_ = true;
                stopAnimating();
                displayCurrentFrame();
                return;
            }
        }
        const double nextDelay = image->animatedImageDurationAtIndex(next);
        // Clamping the leftover time to the next frame's delay means a long stall shows each frame
        // at least once.
        if (time_ > nextDelay) time_ = nextDelay;  // a stalled view does not skip frames
    }
    bool bufferIsFull = false;
    {
        ns::Locker guard(lock_);
        auto it = buffer_.find(next);
        if (it != buffer_.end()) {
            std::shared_ptr<ui::Image> frame = it->second;
            // While the buffer cannot yet hold the whole animation, used frames are dropped. Once
            // the fetch count reaches the frame count, frames are kept, the buffer fills, and
            // fetching stops.
            if (static_cast<std::size_t>(static_cast<std::int32_t>(incrBufferCount_)) < totalFrameCount_)
                buffer_.erase(it);
            setIndex(next);
            curFrame_ = frame;
            if (curImageHasContentsRect_) applyContentsRect(curIndex_);
            // The fetch starts after the frame just shown.
            next = (curIndex_ + 1) % totalFrameCount_;
            bufferMiss_ = false;
            bufferIsFull = buffer_.size() == totalFrameCount_;
        } else {
            bufferMiss_ = true;
        }
    }
    if (!bufferMiss_) displayCurrentFrame();
    // A new fetch is queued only when none is pending and the buffer does not already hold every
    // frame.
    if (!bufferIsFull && requestQueue_->operationCount() == 0) {
        auto fetch = std::make_shared<FetchOperation>();
        fetch->view = std::dynamic_pointer_cast<QVAnimatedImageView>(weak_from_this().lock());
        fetch->nextIndex = next;
        fetch->curImage = image;
        requestQueue_->addOperation(fetch);
    }
}

void QVAnimatedImageView::displayCurrentFrame() {
    // The bitmap is set directly as the layer's contents, bypassing the image view's own image.
    if (curFrame_ && curFrame_->CGImage()) layer().contents = curFrame_->CGImage();
    layer().setNeedsDisplay();
}

// The same unit-space conversion as QVUnitContentsRect: the unit rectangle is used for a sheet of
// no size or a rectangle off the sheet.
void QVAnimatedImageView::applyContentsRect(std::size_t index) {
    auto image = curAnimatedImage_;
    if (!image || !image->image()) return;
    const ui::Rect rect = image->animatedImageContentsRectAtIndex(index);
    const ui::Size size = image->image()->size();
    ui::Rect unit = kUnitRect;
    if (size.width > 0.01 && size.height > 0.01) {
        const ui::Rect scaled(rect.origin.x / size.width, rect.origin.y / size.height,
                              rect.size.width / size.width, rect.size.height / size.height);
        const ui::Rect clipped = scaled.intersection(kUnitRect);
        if (!clipped.isNull() && !clipped.isEmpty()) unit = clipped;
    }
    setLayerContentsRect(layer(), unit);
}

void QVAnimatedImageView::startAnimating() {
    const Kind kind = currentImageType();
    // Image arrays play through the base view. An animated image plays only once resetAnimated has
    // made the link, and only while the link is paused, restarting the loop count.
    if (kind == KindImages || kind == KindHighlightedImages) {
        const auto& images = kind == KindImages ? animationImages : highlightedAnimationImages;
        if (!images.empty()) {
            ImageView::startAnimating();
            playing_ = true;
        }
    } else if (curAnimatedImage_ && link_ && link_->isPaused()) {
        curLoop_ = 0;
        loopEnd_ = false;
        link_->setPaused(false);
        playing_ = true;
    }
}

void QVAnimatedImageView::stopAnimating() {
    ImageView::stopAnimating();
    // Pending fetches are cancelled so no decoding continues while stopped.
    if (requestQueue_) requestQueue_->cancelAllOperations();
    if (link_) link_->setPaused(true);
    playing_ = false;
}

void QVAnimatedImageView::setCurrentAnimatedImageIndex(std::size_t index) {
    auto image = curAnimatedImage_;
    // Indexes out of range, or equal to the current one, are ignored.
    if (!image || index >= image->animatedImageFrameCount() || index == curIndex_) return;
    std::weak_ptr<QVAnimatedImageView> weak =
        std::dynamic_pointer_cast<QVAnimatedImageView>(weak_from_this().lock());
    // The change runs on the main thread: immediately when already there, otherwise queued. The
    // view and its image are checked again because they may be gone by then.
    auto apply = [weak, index] {
        auto view = weak.lock();
        if (!view || !view->curAnimatedImage_) return;
        view->requestQueue_->cancelAllOperations();
        {
            ns::Locker guard(view->lock_);
            // The buffer is emptied because its frames were fetched for the old position. The new
            // frame is taken undecoded from the image.
            view->buffer_.clear();
            view->setIndex(index);
            view->curFrame_ = view->curAnimatedImage_->animatedImageFrameAtIndex(index);
            if (view->curImageHasContentsRect_) view->applyContentsRect(index);
            view->time_ = 0;
            view->loopEnd_ = view->bufferMiss_ = false;
        }
        view->displayCurrentFrame();
    };
    if (dispatch::Queue::current()->isMain())
        apply();
    else
        dispatch::Queue::main()->async(apply);
}

void QVAnimatedImageView::setRunloopMode(const std::string& mode) {
    // Moving the link between modes keeps it registered in exactly the stored mode; an empty mode
    // leaves it unscheduled.
    if (mode == runloopMode_) return;
    if (link_) {
        if (!runloopMode_.empty()) link_->removeFromRunLoop(ns::RunLoop::main(), runloopMode_);
        if (!mode.empty()) link_->addToRunLoop(ns::RunLoop::main(), mode);
    }
    runloopMode_ = mode;
}

std::size_t QVAnimatedImageView::bufferedFrameCount() {
    ns::Locker guard(lock_);
    return buffer_.size();
}

void QVAnimatedImageView::didMoveToWindow() {
    ImageView::didMoveToWindow();
    didMoved();
}

void QVAnimatedImageView::didMoveToSuperview() {
    ImageView::didMoveToSuperview();
    didMoved();
}

void QVAnimatedImageView::didMoved() {
    // Autoplay plays only while the view has both a superview and a window, and stops otherwise.
    if (!autoPlay_) return;
    if (superview() && window())
        startAnimating();
    else
        stopAnimating();
}

// Every frame except the next one to show is dropped, so playback can continue for one step
// without a fetch.
void QVAnimatedImageView::keepOnlyNextFrame() {
    ns::Locker guard(lock_);
    const std::size_t next = (curIndex_ + 1) % totalFrameCount_;
    for (auto it = buffer_.begin(); it != buffer_.end();)
        it = it->first == next ? std::next(it) : buffer_.erase(it);
}

// The trim runs as a queued operation after the cancel, so it does not overlap a running fetch.
// The count becomes -60 to -179. Each later fetch raises it by one but still decodes one frame
// (the max with 1) until it climbs back to 0 and the budget is recomputed.
void QVAnimatedImageView::didReceiveMemoryWarning() {
    requestQueue_->cancelAllOperations();
    std::weak_ptr<QVAnimatedImageView> weak =
        std::dynamic_pointer_cast<QVAnimatedImageView>(weak_from_this().lock());
    requestQueue_->addOperationWithBlock([weak] {
        auto view = weak.lock();
        if (!view) return;
        std::uint32_t r = 0;
        ns::randomBytes(&r, sizeof r);
        view->incrBufferCount_ = -60 - static_cast<std::int64_t>(r % 120);
        view->keepOnlyNextFrame();
    });
}

void QVAnimatedImageView::didEnterBackground() {
    // Unlike the memory-warning path, the trim runs at once on the calling thread, and the fetch
    // growth is left unchanged.
    requestQueue_->cancelAllOperations();
    keepOnlyNextFrame();
}
