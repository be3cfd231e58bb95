// CALayer(QVWebImage): a layer's contents from a URL, with the same placeholder, option, fade and
// superseding rules as the image view setters.
#pragma once

#include <memory>

#include "imaging/web/QVWebImageShortForms.h"
#include "platform/ui/Layer.h"

namespace CALayer_QVWebImage {

using Layer = std::shared_ptr<ui::Layer>;
using Placeholder = std::shared_ptr<ui::Image>;

// The URL of the layer's current request, looked up under the layer's setter key.
std::optional<ns::URL> QV_imageURL(const Layer& receiver);
// The full form; each alias below is built from it by ShortForms, which supplies the arguments the
// caller leaves out.
void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const Layer& receiver, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
// Cancels the layer's current request through the shared setting code, using the same setter key.
void QV_cancelCurrentImageRequest(const Layer& receiver);

// Each alias is a callable made by ShortForms from the full setter and bound to the layer type;
// the member name picks which arguments the caller passes.
inline constexpr auto setQV_imageURL = QVWebImageSetting::ShortForms<
    Layer, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::url;
inline constexpr auto QV_setImageWithURL_placeholder = QVWebImageSetting::ShortForms<
    Layer, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::placeholder;
inline constexpr auto QV_setImageWithURL_options = QVWebImageSetting::ShortForms<
    Layer, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::options;
// Takes a placeholder, options and a completion, and leaves manager, progress and transform to
// ShortForms.
inline constexpr auto QV_setImageWithURL_placeholder_options_completion = QVWebImageSetting::ShortForms<
    Layer, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::
    placeholderOptionsCompletion;
// Like the form above, but the caller also passes progress and transform blocks.
inline constexpr auto QV_setImageWithURL_placeholder_options_progress_transform_completion =
    QVWebImageSetting::ShortForms<
        Layer, QV_setImageWithURL_placeholder_options_manager_progress_transform_completion>::
        placeholderOptionsProgressTransformCompletion;

}  // namespace CALayer_QVWebImage
