// MKAnnotationView(QVWebImage): an annotation view's image from a URL, with the same placeholder,
// option, fade and superseding rules as the image view setters (no fade while highlighted).
#pragma once

#include <memory>

#include "imaging/web/QVWebImageShortForms.h"
#include "platform/mapkit/AnnotationView.h"

namespace MKAnnotationView_QVWebImage {

using View = std::shared_ptr<mk::AnnotationView>;
using Placeholder = std::shared_ptr<ui::Image>;

// The URL of the view's current request, looked up under the annotation view's setter key.
std::optional<ns::URL> QV_imageURL(const View& receiver);
// The full form; each alias below is built from it by ShortForms, which supplies the arguments the
// caller leaves out.
void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& receiver, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
// Cancels the view's current request through the shared setting code, using the same key.
void QV_cancelCurrentImageRequest(const View& receiver);

// Each alias is a callable made by ShortForms from the full setter and bound to the annotation
// view type; the member name picks which arguments the caller gives.
inline constexpr auto setQV_imageURL = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::url;
inline constexpr auto QV_setImageWithURL_placeholder = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::placeholder;
inline constexpr auto QV_setImageWithURL_options = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::options;
// Takes a placeholder, options and a completion; manager, progress and transform come from
// ShortForms.
inline constexpr auto QV_setImageWithURL_placeholder_options_completion = QVWebImageSetting::ShortForms<
    View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::
    placeholderOptionsCompletion;
// Like the form above, but the caller also passes progress and transform blocks.
inline constexpr auto QV_setImageWithURL_placeholder_options_progress_transform_completion =
    QVWebImageSetting::ShortForms<
        View, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsProgressTransformCompletion;

}  // namespace MKAnnotationView_QVWebImage
