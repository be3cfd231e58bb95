// UIButton(QVWebImage): a button's image and background image per control state from a URL. A state
// mask is walked state by state (highlighted, disabled, selected, then normal when the low 8 bits are
// clear), each with its own request and completion call; buttons never fade.
#pragma once

#include <memory>
#include <vector>

#include "imaging/web/QVWebImageSetting.h"
#include "platform/ui/Button.h"

namespace UIButton_QVWebImage {

using Button = std::shared_ptr<ui::Button>;
using Placeholder = std::shared_ptr<ui::Image>;

// The single states a mask stands for, in the order they are served.
std::vector<unsigned> QVWebImageButtonStates(unsigned mask);

// The URL of one state of the mask: highlighted, else disabled, else selected, else normal.
std::optional<ns::URL> QV_imageURLForState(const Button& button, unsigned state);
void QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
void QV_cancelImageRequestForState(const Button& button, unsigned state);
inline void QV_setImageWithURL_forState_placeholder(const Button& button, const QVWebImageURLArgument& url,
                                                    unsigned state, const Placeholder& placeholder) {
    QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, placeholder, 0, nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_forState_options(const Button& button, const QVWebImageURLArgument& url,
                                                unsigned state, QVWebImageOptions options) {
    QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, nullptr, options, nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_forState_placeholder_options_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageCompletionBlock completion) {
    QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, placeholder, options, nullptr, {}, {}, std::move(completion));
}
inline void QV_setImageWithURL_forState_placeholder_options_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
    QVWebImageCompletionBlock completion) {
    QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, placeholder, options, nullptr, std::move(progress), std::move(transform),
        std::move(completion));
}

std::optional<ns::URL> QV_backgroundImageURLForState(const Button& button, unsigned state);
void QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
void QV_cancelBackgroundImageRequestForState(const Button& button, unsigned state);
inline void QV_setBackgroundImageWithURL_forState_placeholder(const Button& button,
                                                              const QVWebImageURLArgument& url,
                                                              unsigned state,
                                                              const Placeholder& placeholder) {
    QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, placeholder, 0, nullptr, {}, {}, {});
}
inline void QV_setBackgroundImageWithURL_forState_options(const Button& button,
                                                          const QVWebImageURLArgument& url, unsigned state,
                                                          QVWebImageOptions options) {
    QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, nullptr, options, nullptr, {}, {}, {});
}
inline void QV_setBackgroundImageWithURL_forState_placeholder_options_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageCompletionBlock completion) {
    QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, placeholder, options, nullptr, {}, {}, std::move(completion));
}
inline void QV_setBackgroundImageWithURL_forState_placeholder_options_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
    QVWebImageCompletionBlock completion) {
    QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
        button, url, state, placeholder, options, nullptr, std::move(progress), std::move(transform),
        std::move(completion));
}

}  // namespace UIButton_QVWebImage
