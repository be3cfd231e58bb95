/*
 * Runs a view setter's request in three phases. On the caller's thread, it moves the setter's
 * sentinel on. On the main thread, synchronously, it removes a running fade and shows either a
 * memory-cached image, which ends the request, or the placeholder. On the serial setter queue, it
 * has the setter start and install the request. Reports come back through a wrapper that hops to
 * the main thread and compares the setter's sentinel with the one recorded in Installed, so a
 * superseded result is not shown and its completion hears Cancelled instead.
 */
#include "imaging/web/QVWebImageSetting.h"

#include <atomic>

#include "imaging/web/QVWebImageManager.h"
#include "platform/base/Mutex.h"
#include "platform/runloop/Thread.h"
#include "platform/runtime/Associated.h"

namespace QVWebImageSetting {

namespace {

// The sentinel under which a request's operation was installed, written on the setter queue and
// read on the main thread; until it is known every result counts as current.
struct Installed {
    // Set to true only after sentinel has been stored, so a reader that sees true reads the
    // installed value.
    std::atomic<bool> known{false};
    std::atomic<std::int32_t> sentinel{0};
    // Held weakly so that pending reports do not keep the setter alive; once the setter is gone,
    // no report counts as superseded.
    std::weak_ptr<QVWebImageSetter> setter;
};

void addFade(const Target& target, double duration) {
    auto layer = target.fadeLayer ? target.fadeLayer() : nullptr;
    // Targets without a fade layer, or whose view is gone, get no animation.
    if (!layer) return;
    auto transition = std::make_shared<ui::Transition>();
    transition->type = "fade";
    transition->timingFunction = "easeInEaseOut";
    transition->duration = duration;
    // The fixed key lets setImage remove a fade that is still running when a new request starts.
    layer->addAnimation(transition, kFadeAnimationKey);
}

bool fades(const Target& target, QVWebImageOptions options) {
    // True only when the option bit is set and the target has a fade condition that currently
    // holds.
    return (options & QVWebImageOptionFade) && target.fadeCondition && target.fadeCondition();
}

void onMainThread(const std::function<void()>& block) {
    if (ns::Thread::isMainThread()) {
        block();
    } else {
        // Synchronous, so a block that captures the caller's locals by reference finishes before
        // this returns.
        dispatch::Queue::main()->sync(block);
    }
}

}  // namespace

std::function<std::shared_ptr<ui::Layer>()> layerOfView(std::weak_ptr<ui::View> view) {
    return [view]() -> std::shared_ptr<ui::Layer> {
        auto strong = view.lock();
        // A view that is gone yields a null layer, so addFade does nothing.
        return strong ? strong->layer().shared_from_this() : nullptr;
    };
}

template <class Setter>
std::shared_ptr<Setter> attached(const std::shared_ptr<const void>& owner, const std::string& key,
                                 bool create) {
    // The lookup and the attach happen under one process-wide lock, so two callers cannot both
    // find nothing and each attach their own setter.
    static ns::Lock attaching;  // two threads must not attach two setters to one view
    ns::Locker guard(attaching);
    std::any value = rt::associatedObject(owner, key);
    // A value of another type stored under the key fails the cast and is treated as missing.
    if (auto* setter = std::any_cast<std::shared_ptr<Setter>>(&value)) return *setter;
    if (!create) return nullptr;
    auto setter = std::make_shared<Setter>();
    rt::setAssociatedObject(owner, key, setter);
    return setter;
}

// Explicit instantiations for the two setter kinds, needed because the template body exists only
// in this file.
template std::shared_ptr<QVWebImageSetter> attached(const std::shared_ptr<const void>&, const std::string&,
                                                    bool);
template std::shared_ptr<QVWebImageSetterDicForButton> attached(const std::shared_ptr<const void>&,
                                                                const std::string&, bool);

void setImage(const std::shared_ptr<QVWebImageSetter>& setter, const Target& target,
              const std::optional<ns::URL>& url, const std::shared_ptr<ui::Image>& placeholder,
              QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager,
              QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
              QVWebImageCompletionBlock completion) {
    // A null manager means the shared one.
    if (!manager) manager = QVWebImageManager::sharedManager();
    // Done first, on the calling thread, so any later report from the previous request already
    // counts as superseded.
    const std::int32_t sentinel = setter->cancelWithNewURL(url);
    // Written inside the main-thread block and readable right after it, because onMainThread waits
    // for the block to finish.
    bool done = false;

    onMainThread([&] {
        // Unless results are set by hand, a fade still running from an earlier image is removed
        // before anything new is shown.
        if ((options & QVWebImageOptionFade) && !(options & QVWebImageOptionManualSet) &&
            fades(target, options))
            if (auto layer = target.fadeLayer ? target.fadeLayer() : nullptr)
                layer->removeAnimationForKey(kFadeAnimationKey);
        // With no URL, the placeholder is shown and the request stops here: no request is made and
        // no completion is called.
        if (!url) {
            if (!(options & QVWebImageOptionNoPlaceholder)) target.put(QVCachedImage(placeholder));
            done = true;
            return;
        }
        // A memory-cached image shows in this very turn, before the call returns.
        if (manager->cache && !(options & (QVWebImageOptionUseURLCache | QVWebImageOptionRefreshCache))) {
            const auto key = manager->cacheKeyForURL(url);
            if (QVCachedImage image =
                    manager->cache->getImageForKey(key.value_or(""), QVImageCacheTypeMemory)) {
                // With ManualSet the view is left alone, but the completion still receives the
                // image, marked as found fast in memory.
                if (!(options & QVWebImageOptionManualSet)) target.put(image);
                if (completion)
                    completion(image, url, QVWebImageFromMemoryFast, QVWebImageStageFinished, std::nullopt);
                done = true;
                return;
            }
        }
        // Not cached in memory, so the placeholder shows until results arrive.
        if (!(options & QVWebImageOptionNoPlaceholder)) target.put(QVCachedImage(placeholder));
    });
    // The cases with no URL and with a memory hit end here, without any work on the setter queue.
    if (done) return;

    // Shared between the setter-queue task, which fills it, and every report, which reads it on
    // the main thread.
    auto installed = std::make_shared<Installed>();
    installed->setter = setter;
    QVWebImageSetter::setterQueue()->async([setter, target, url, options, manager,
                                            progress = std::move(progress), transform = std::move(transform),
                                            completion = std::move(completion), sentinel, installed] {
        QVWebImageProgressBlock progressWrapper;
        if (progress)
            progressWrapper = [progress](std::int64_t received, std::int64_t expected) {
                dispatch::Queue::main()->async(
                    [progress, received, expected] { progress(received, expected); });
            };
        QVWebImageCompletionBlock completionWrapper =
            [target, options, completion, installed](
                const QVCachedImage& image, const std::optional<ns::URL>& url, QVWebImageFromType from,
                QVWebImageStage stage, const std::optional<ns::Error>& error) {
                // Only an image in a Finished or Progress report is put into the view, and never
                // with ManualSet; Cancelled and failed reports still reach the completion.
                const bool apply = image &&
                                   (stage == QVWebImageStageFinished || stage == QVWebImageStageProgress) &&
                                   !(options & QVWebImageOptionManualSet);
                dispatch::Queue::main()->async([=] {
                    bool superseded = false;
                    // Until the install step has stored its sentinel, or once the setter is gone,
                    // a report counts as current. Example: a request installed under 6, after a
                    // later setImage moved the setter to 7, compares 7 with 6 and is dropped.
                    if (auto setter = installed->setter.lock(); setter && installed->known.load())
                        superseded = setter->sentinel() != installed->sentinel.load();
                    // exists() skips the put when the view was released while the report waited in
                    // the queue.
                    if (apply && !superseded && target.exists()) {
                        if (fades(target, options))
                            addFade(target, stage == QVWebImageStageFinished ? 0.2 : 0.4);
                        target.put(image);
                    }
                    if (!completion) return;
                    if (superseded) {
                        // A superseded report loses its image and error and reads as a cancel.
                        completion({}, url, QVWebImageFromNone, QVWebImageStageCancelled, std::nullopt);
                    } else {
                        completion(image, url, from, stage, error);
                    }
                });
            };
        // Answers the sentinel the operation was installed under or, when it was not installed, an
        // older value that the setter has already moved past.
        const std::int32_t value =
            setter->setOperationWithSentinel(sentinel, url, options, manager, std::move(progressWrapper),
                                             transform, std::move(completionWrapper));
        // Stored before known is set, in the order that the main-thread readers rely on.
        installed->sentinel.store(value);
        installed->known.store(true);
    });
}

}  // namespace QVWebImageSetting
