// MKAnnotationView(QVWebImage): an annotation view's image from a URL, with the same placeholder, option,
// fade and superseding rules as the image view setters (no fade while highlighted).
#pragma once

#include <memory>

#include "imaging/web/QVWebImageSetting.h"
#include "platform/mapkit/AnnotationView.h"

namespace MKAnnotationView_QVWebImage {

using View = std::shared_ptr<mk::AnnotationView>;
using Placeholder = std::shared_ptr<ui::Image>;

std::optional<ns::URL> QV_imageURL(const View& view);
void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
void QV_cancelCurrentImageRequest(const View& view);

inline void setQV_imageURL(const View& view, const QVWebImageURLArgument& url) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(view, url, nullptr, 0,
                                                                                 nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_placeholder(const View& view, const QVWebImageURLArgument& url,
                                           const Placeholder& placeholder) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(view, url, placeholder, 0,
                                                                                 nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_options(const View& view, const QVWebImageURLArgument& url,
                                       QVWebImageOptions options) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(view, url, nullptr, options,
                                                                                 nullptr, {}, {}, {});
}
inline void QV_setImageWithURL_placeholder_options_completion(const View& view,
                                                              const QVWebImageURLArgument& url,
                                                              const Placeholder& placeholder,
                                                              QVWebImageOptions options,
                                                              QVWebImageCompletionBlock completion) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, placeholder, options, nullptr, {}, {}, std::move(completion));
}
inline void QV_setImageWithURL_placeholder_options_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
    QVWebImageCompletionBlock completion) {
    QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, placeholder, options, nullptr, std::move(progress), std::move(transform),
        std::move(completion));
}

}  // namespace MKAnnotationView_QVWebImage
