// CALayer(QVWebImage): a layer's contents from a URL, with the same placeholder, option, fade and
// superseding rules as the image view setters.
#pragma once

#include <memory>

#include "imaging/web/QVWebImageSetting.h"
#include "platform/ui/Layer.h"

namespace CALayer_QVWebImage {

using Layer = std::shared_ptr<ui::Layer>;
using Placeholder = std::shared_ptr<ui::Image>;

std::optional<ns::URL> QV_imageURL(const Layer& layer);
void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const Layer& layer, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
void QV_cancelCurrentImageRequest(const Layer& layer);

inline void setQV_imageURL(const Layer& layer, const QVWebImageURLArgument& url) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(layer, url, nullptr, 0,
                                                                                 nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_placeholder(const Layer& layer, const QVWebImageURLArgument& url,
                                           const Placeholder& placeholder) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(layer, url, placeholder, 0,
                                                                                 nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_options(const Layer& layer, const QVWebImageURLArgument& url,
                                       QVWebImageOptions options) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(layer, url, nullptr, options,
                                                                                 nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_placeholder_options_completion(const Layer& layer,
                                                              const QVWebImageURLArgument& url,
                                                              const Placeholder& placeholder,
                                                              QVWebImageOptions options,
                                                              QVWebImageCompletionBlock completion) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
        layer, url, placeholder, options, nullptr, {}, {}, std::move(completion));
}
inline void QV_setImageWithURL_placeholder_options_progress_transform_completion(
    const Layer& layer, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
    QVWebImageCompletionBlock completion) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
        layer, url, placeholder, options, nullptr, std::move(progress), std::move(transform),
        std::move(completion));
}

}  // namespace CALayer_QVWebImage
