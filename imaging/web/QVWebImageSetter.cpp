/*
 * Keeps one view's latest request consistent across threads: imageURL_ and operation_ change only
 * under lock_, and the atomic sentinel rises by one on every cancel, install and destruction. A
 * request takes two steps. First, cancelWithNewURL records the URL and answers the new sentinel.
 * Then setOperationWithSentinel, given that value, starts the request only if no later cancel came
 * in between, installs its operation, and answers the sentinel the results must match. Operations
 * being replaced are cancelled only after the lock is released. The button dictionary keeps one
 * such setter per state, made on demand.
 */
#include "imaging/web/QVWebImageSetter.h"

#include "imaging/web/QVWebImageManager.h"
#include "imaging/web/QVWebImageOperation.h"
#include "platform/base/NoDestructor.h"

QVWebImageSetter::~QVWebImageSetter() {
    ++sentinel_;
    if (operation_) operation_->cancel();
}

std::optional<ns::URL> QVWebImageSetter::imageURL() const {
    ns::Locker guard(lock_);
    return imageURL_;
}

std::int32_t QVWebImageSetter::cancelWithNewURL(const std::optional<ns::URL>& url) {
    std::shared_ptr<QVWebImageOperation> cancelled;
    std::int32_t sentinel;
    {
        ns::Locker guard(lock_);
        // The operation is taken out so that it can be cancelled once the lock is released.
        cancelled = std::move(operation_);
        operation_.reset();
        imageURL_ = url;
        // The incremented value is what the caller must hand to setOperationWithSentinel; for
        // example, 4 becomes 5.
        sentinel = ++sentinel_;
    }
    // Outside the lock: the cancelled operation may report, and its report may reach this setter.
    if (cancelled) cancelled->cancel();
    return sentinel;
}

std::int32_t QVWebImageSetter::setOperationWithSentinel(
    std::int32_t sentinel, const std::optional<ns::URL>& url, QVWebImageOptions options,
    const std::shared_ptr<QVWebImageManager>& manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    // An early check without the lock: if a cancel or a newer request came after the caller's
    // cancelWithNewURL, no request is made, the completion hears Cancelled, and the current
    // sentinel is answered.
    if (sentinel != sentinel_.load()) {
        if (completion) completion({}, url, QVWebImageFromNone, QVWebImageStageCancelled, std::nullopt);
        return sentinel_.load();
    }
    auto operation =
        manager->requestImageWithURL(url, options, std::move(progress), std::move(transform), completion);
    // A manager that makes no operation yields one Finished report with an error; the code still
    // goes on to install the empty operation and move the sentinel.
    if (!operation && completion)
        completion({}, url, QVWebImageFromNone, QVWebImageStageFinished,
                   ns::Error("com.corvane.webimage", -1,
                             {{ns::LocalizedDescriptionKey, "QVWebImageOperation create failed."}}));

    std::shared_ptr<QVWebImageOperation> cancelled;
    std::int32_t installed = sentinel;
    {
        ns::Locker guard(lock_);
        // Checked again under the lock, because a cancel may have come while the manager was
        // building the request. Example: handed 5 and still current, the operation is installed
        // and 6 is answered. If a cancel moved the sentinel to 6 in the meantime, the new
        // operation is cancelled and 5 is answered instead.
        if (sentinel == sentinel_.load()) {
            cancelled = std::move(operation_);
            operation_ = operation;
            installed = ++sentinel_;
        } else {
            cancelled = operation;  // a newer request won
        }
    }
    if (cancelled) cancelled->cancel();
    return installed;
}

std::shared_ptr<dispatch::Queue> QVWebImageSetter::setterQueue() {
    // Built once in a function-local static and never destroyed. The queue is serial and runs on
    // the global queue, so requests start in the order they were queued.
    static const kx::NoDestructor<std::shared_ptr<dispatch::Queue>> queue(dispatch::Queue::create(
        "com.corvane.webimage.setter", dispatch::Queue::Attribute::Serial, dispatch::Queue::global()));
    return *queue;
}

std::shared_ptr<QVWebImageSetter> QVWebImageSetterDicForButton::setterForState(unsigned state) const {
    ns::Locker guard(lock_);
    auto it = dic_.find(state);
    return it == dic_.end() ? nullptr : it->second;
}

std::shared_ptr<QVWebImageSetter> QVWebImageSetterDicForButton::lazySetterForState(unsigned state) {
    ns::Locker guard(lock_);
    // operator[] inserts an empty entry for a new state, which is filled at once, so under the
    // lock each state ends up with exactly one setter.
    auto& setter = dic_[state];
    if (!setter) setter = std::make_shared<QVWebImageSetter>();
    return setter;
}
