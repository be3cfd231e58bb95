// UIImageView(QVWebImage): an image view's image and highlighted image from a URL, with a
// placeholder, options, progress, transform and completion. Each call cancels the view's previous
// request of the same kind; a result shows only while no newer request was made. An animated image
// plays when the view is a QVAnimatedImageView.
#pragma once

#include <memory>

#include "imaging/web/QVWebImageShortForms.h"
#include "platform/ui/ImageView.h"

namespace UIImageView_QVWebImage {

using View = std::shared_ptr<ui::ImageView>;
using Placeholder = std::shared_ptr<ui::Image>;

// The URL of the normal-image request, read from the setter attached under the image key.
std::optional<ns::URL> QV_imageURL(const View& receiver);
// The full form, which the short forms below call. Its result goes into the view's image, with a
// fade only while the view is not highlighted.
void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& receiver, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
// Cancels only the normal-image request; a highlighted-image request keeps running.
void QV_cancelCurrentImageRequest(const View& receiver);

// The short forms come from QVWebImageSetting::ShortForms over the full form. Each one takes the
// arguments its name lists.
inline constexpr auto setQV_imageURL = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::url;
inline constexpr auto QV_setImageWithURL_placeholder = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::placeholder;
inline constexpr auto QV_setImageWithURL_options = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::options;
inline constexpr auto QV_setImageWithURL_placeholder_options_completion = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::
    placeholderOptionsCompletion;
inline constexpr auto QV_setImageWithURL_placeholder_options_progress_transform_completion =
    QVWebImageSetting::ShortForms<
        View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsProgressTransformCompletion;

// The highlighted image, shown while the view is highlighted.
std::optional<ns::URL> QV_highlightedImageURL(const View& receiver);
// Works like the image setter but uses its own key, so the image and the highlighted image load
// and cancel independently. Its result fades only while the view is highlighted.
void QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& receiver, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
// Leaves the normal-image request running.
void QV_cancelCurrentHighlightedImageRequest(const View& receiver);

// The highlighted short forms are built the same way, over the highlighted full form.
inline constexpr auto setQV_highlightedImageURL = QVWebImageSetting::ShortForms<
    View, QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion>::url;
inline constexpr auto QV_setHighlightedImageWithURL_placeholder = QVWebImageSetting::ShortForms<
    View,
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion>::placeholder;
inline constexpr auto QV_setHighlightedImageWithURL_options = QVWebImageSetting::ShortForms<
    View, QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion>::options;
inline constexpr auto QV_setHighlightedImageWithURL_placeholder_options_completion =
    QVWebImageSetting::ShortForms<
        View, QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsCompletion;
inline constexpr auto QV_setHighlightedImageWithURL_placeholder_options_progress_transform_completion =
    QVWebImageSetting::ShortForms<
        View, QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsProgressTransformCompletion;

}  // namespace UIImageView_QVWebImage
