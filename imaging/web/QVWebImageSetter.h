// QVWebImageSetter: a view's bookkeeping for its latest image request: the URL, the running
// operation and a sentinel that every new request or cancel moves on, so that results of an older
// request are recognised and dropped. QVWebImageSetterDicForButton keeps one setter per control state.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>

#include "imaging/web/QVWebImageTypes.h"
#include "platform/base/Mutex.h"
#include "platform/dispatch/Queue.h"

class QVWebImageManager;
class QVWebImageOperation;

class QVWebImageSetter {
public:
    QVWebImageSetter() = default;
    // Moves the sentinel on and cancels the operation.
    ~QVWebImageSetter();
    QVWebImageSetter(const QVWebImageSetter&) = delete;
    QVWebImageSetter& operator=(const QVWebImageSetter&) = delete;

    std::optional<ns::URL> imageURL() const;
    std::int32_t sentinel() const { return sentinel_.load(); }

    // Cancels the current operation, records the URL of the new request (none allowed) and answers
    // the moved-on sentinel.
    std::int32_t cancelWithNewURL(const std::optional<ns::URL>& url);
    void cancel() { cancelWithNewURL(std::nullopt); }

    // Starts the request when `sentinel` is still current and installs its operation; answers the
    // sentinel that the request's results must match.
    std::int32_t setOperationWithSentinel(std::int32_t sentinel, const std::optional<ns::URL>& url,
                                          QVWebImageOptions options,
                                          const std::shared_ptr<QVWebImageManager>& manager,
                                          QVWebImageProgressBlock progress,
                                          QVWebImageTransformBlock transform,
                                          QVWebImageCompletionBlock completion);

    // The serial queue on which the view setters make their requests, in call order.
    static std::shared_ptr<dispatch::Queue> setterQueue();

private:
    mutable ns::Lock lock_;  // guards imageURL_ and operation_
    std::optional<ns::URL> imageURL_ KX_GUARDED_BY(lock_);
    std::shared_ptr<QVWebImageOperation> operation_ KX_GUARDED_BY(lock_);
    std::atomic<std::int32_t> sentinel_{0};
};

class QVWebImageSetterDicForButton {
public:
    std::shared_ptr<QVWebImageSetter> setterForState(unsigned state) const;
    std::shared_ptr<QVWebImageSetter> lazySetterForState(unsigned state);

private:
    mutable ns::Lock lock_;
    std::map<unsigned, std::shared_ptr<QVWebImageSetter>> dic_ KX_GUARDED_BY(lock_);
};
