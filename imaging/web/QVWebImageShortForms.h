// The shorter setter forms every web-image view kind offers, made from its full form: what a short
// form lacks is nil or 0, and the manager is always the shared one. Also the URL and cancel
// accessors of kinds that keep one setter under a key.
#pragma once

#include <memory>
#include <optional>

#include "imaging/web/QVWebImageSetting.h"

namespace QVWebImageSetting {

// The full setter signature a view kind supplies: receiver, URL, placeholder, options, manager,
// progress, transform and completion, in that order.
template <class Receiver>
using FullForm = void (*)(const Receiver&, const QVWebImageURLArgument&, const std::shared_ptr<ui::Image>&,
                          QVWebImageOptions, std::shared_ptr<QVWebImageManager>, QVWebImageProgressBlock,
                          QVWebImageTransformBlock, QVWebImageCompletionBlock);

// Full is fixed at compile time as a function pointer, so each view kind gets its own set of
// static forwarders that hold no state of their own.
template <class Receiver, FullForm<Receiver> Full>
struct ShortForms {
    using Placeholder = std::shared_ptr<ui::Image>;
    static void url(const Receiver& r, const QVWebImageURLArgument& url) {
        // The bare form passes no placeholder, no option bits, a null manager and empty blocks.
        Full(r, url, nullptr, 0, nullptr, {}, {}, {});
    }
    static void placeholder(const Receiver& r, const QVWebImageURLArgument& url,
                            const Placeholder& placeholder) {
        // Only the placeholder is added to the bare form; options stay 0.
        Full(r, url, placeholder, 0, nullptr, {}, {}, {});
    }
    static void options(const Receiver& r, const QVWebImageURLArgument& url, QVWebImageOptions options) {
        // Only the option bits are added; no placeholder is passed.
        Full(r, url, nullptr, options, nullptr, {}, {}, {});
    }
    static void placeholderOptionsCompletion(const Receiver& r, const QVWebImageURLArgument& url,
                                             const Placeholder& placeholder, QVWebImageOptions options,
                                             QVWebImageCompletionBlock completion) {
        // The completion is passed on, while progress and transform stay empty.
        Full(r, url, placeholder, options, nullptr, {}, {}, std::move(completion));
    }
    static void placeholderOptionsProgressTransformCompletion(
        const Receiver& r, const QVWebImageURLArgument& url, const Placeholder& placeholder,
        QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
        QVWebImageCompletionBlock completion) {
        // This form differs from the full form only in always passing a null manager.
        Full(r, url, placeholder, options, nullptr, std::move(progress), std::move(transform),
             std::move(completion));
    }
};

// Like FullForm, but with the control state placed between the URL and the placeholder.
template <class Receiver>
using StateFullForm = void (*)(const Receiver&, const QVWebImageURLArgument&, unsigned,
                               const std::shared_ptr<ui::Image>&, QVWebImageOptions,
                               std::shared_ptr<QVWebImageManager>, QVWebImageProgressBlock,
                               QVWebImageTransformBlock, QVWebImageCompletionBlock);

// The same for forms that take a control state after the URL.
template <class Receiver, StateFullForm<Receiver> Full>
struct StateShortForms {
    using Placeholder = std::shared_ptr<ui::Image>;
    // There is no form taking only a URL and a state; the shortest state forms also add a
    // placeholder or options.
    static void placeholder(const Receiver& r, const QVWebImageURLArgument& url, unsigned state,
                            const Placeholder& placeholder) {
        Full(r, url, state, placeholder, 0, nullptr, {}, {}, {});
    }
    static void options(const Receiver& r, const QVWebImageURLArgument& url, unsigned state,
                        QVWebImageOptions options) {
        Full(r, url, state, nullptr, options, nullptr, {}, {}, {});
    }
    static void placeholderOptionsCompletion(const Receiver& r, const QVWebImageURLArgument& url,
                                             unsigned state, const Placeholder& placeholder,
                                             QVWebImageOptions options,
                                             QVWebImageCompletionBlock completion) {
        Full(r, url, state, placeholder, options, nullptr, {}, {}, std::move(completion));
    }
    static void placeholderOptionsProgressTransformCompletion(
        const Receiver& r, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
        QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
        QVWebImageCompletionBlock completion) {
        Full(r, url, state, placeholder, options, nullptr, std::move(progress), std::move(transform),
             std::move(completion));
    }
};

// The URL of the latest request kept under `key`, none without a setter.
inline std::optional<ns::URL> imageURL(const std::shared_ptr<const void>& owner, const char* key) {
    // create is false, so asking for the URL never attaches a setter to the owner.
    auto setter = attached<QVWebImageSetter>(owner, key, false);
    return setter ? setter->imageURL() : std::nullopt;
}

inline void cancel(const std::shared_ptr<const void>& owner, const char* key) {
    // Without an attached setter nothing happens; with one, its operation is cancelled, its URL
    // cleared and its sentinel moved on.
    if (auto setter = attached<QVWebImageSetter>(owner, key, false)) setter->cancel();
}

}  // namespace QVWebImageSetting
