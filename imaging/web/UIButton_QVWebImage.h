// UIButton(QVWebImage): a button's image and background image per control state from a URL. A state
// mask is walked state by state (highlighted, disabled, selected, then normal when the low 8 bits are
// clear), each with its own request and completion call; buttons never fade.
#pragma once

#include <memory>
#include <vector>

#include "imaging/web/QVWebImageShortForms.h"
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

inline constexpr auto QV_setImageWithURL_forState_placeholder = QVWebImageSetting::StateShortForms<
    Button,
    QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::placeholder;
inline constexpr auto QV_setImageWithURL_forState_options = QVWebImageSetting::StateShortForms<
    Button, QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::options;
inline constexpr auto QV_setImageWithURL_forState_placeholder_options_completion =
    QVWebImageSetting::StateShortForms<
        Button, QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsCompletion;
inline constexpr auto QV_setImageWithURL_forState_placeholder_options_progress_transform_completion =
    QVWebImageSetting::StateShortForms<
        Button, QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsProgressTransformCompletion;

std::optional<ns::URL> QV_backgroundImageURLForState(const Button& button, unsigned state);
void QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
void QV_cancelBackgroundImageRequestForState(const Button& button, unsigned state);

inline constexpr auto QV_setBackgroundImageWithURL_forState_placeholder = QVWebImageSetting::StateShortForms<
    Button, QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::
    placeholder;
inline constexpr auto QV_setBackgroundImageWithURL_forState_options = QVWebImageSetting::StateShortForms<
    Button,
    QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::options;
inline constexpr auto QV_setBackgroundImageWithURL_forState_placeholder_options_completion =
    QVWebImageSetting::StateShortForms<
        Button,
        QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsCompletion;
inline constexpr auto
    QV_setBackgroundImageWithURL_forState_placeholder_options_progress_transform_completion =
        QVWebImageSetting::StateShortForms<
            Button,
            QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion>::
            placeholderOptionsProgressTransformCompletion;

}  // namespace UIButton_QVWebImage
