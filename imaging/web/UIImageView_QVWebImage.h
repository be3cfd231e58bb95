// UIImageView(QVWebImage): an image view's image and highlighted image from a URL, with a
// placeholder, options, progress, transform and completion. Each call cancels the view's previous
// request of the same kind; a result shows only while no newer request was made. An animated image
// plays when the view is a QVAnimatedImageView.
#pragma once

#include <memory>

#include "imaging/web/QVWebImageSetting.h"
#include "platform/ui/ImageView.h"

namespace UIImageView_QVWebImage {

using View = std::shared_ptr<ui::ImageView>;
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

// The highlighted image, shown while the view is highlighted.
std::optional<ns::URL> QV_highlightedImageURL(const View& view);
void QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion);
void QV_cancelCurrentHighlightedImageRequest(const View& view);

inline void setQV_highlightedImageURL(const View& view, const QVWebImageURLArgument& url) {
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, nullptr, 0, nullptr, {}, {}, {});
}
inline void QV_setHighlightedImageWithURL_placeholder(const View& view, const QVWebImageURLArgument& url,
                                                      const Placeholder& placeholder) {
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, placeholder, 0, nullptr, {}, {}, {});
}
inline void QV_setHighlightedImageWithURL_options(const View& view, const QVWebImageURLArgument& url,
                                                  QVWebImageOptions options) {
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, nullptr, options, nullptr, {}, {}, {});
}
inline void QV_setHighlightedImageWithURL_placeholder_options_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageCompletionBlock completion) {
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, placeholder, options, nullptr, {}, {}, std::move(completion));
}
inline void QV_setHighlightedImageWithURL_placeholder_options_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
    QVWebImageCompletionBlock completion) {
    QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
        view, url, placeholder, options, nullptr, std::move(progress), std::move(transform),
        std::move(completion));
}

}  // namespace UIImageView_QVWebImage
