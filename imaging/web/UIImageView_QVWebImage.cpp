/*
 * Loads an image view's image or highlighted image from a URL, each through its own setter
 * attached under its own key. Both public setters pass QVWebImageSetting::setImage a Target built
 * here. The Target holds the view weakly, writes the result into the matching slot and decides
 * whether a fade applies. URL lookup and cancel go through QVWebImageSetting with the same two
 * keys.
 */
#include "imaging/web/UIImageView_QVWebImage.h"

#include "imaging/view/QVAnimatedImageView.h"

namespace UIImageView_QVWebImage {

namespace {

constexpr const char* kImageSetterKey = "QVWebImageSetter.UIImageView.image";
constexpr const char* kHighlightedImageSetterKey = "QVWebImageSetter.UIImageView.highlightedImage";

// With create true, the setter is made on first use, so both set paths always receive one.
std::shared_ptr<QVWebImageSetter> setter(const View& view, const char* key, bool create) {
    return QVWebImageSetting::attached<QVWebImageSetter>(view, key, create);
}

QVWebImageSetting::Target target(const View& view, bool highlighted) {
    std::weak_ptr<ui::ImageView> weak = view;
    QVWebImageSetting::Target t;
    t.exists = [weak] { return !weak.expired(); };
    t.put = [weak, highlighted](const QVCachedImage& image) {
        auto view = weak.lock();
        if (!view) return;
        // An animated image plays only on a QVAnimatedImageView. On a plain view, or when the
        // result has no animated image, the still image is used.
        auto animatedView = std::dynamic_pointer_cast<QVAnimatedImageView>(view);
        if (highlighted) {
            if (animatedView && image.animatedImage) {
                animatedView->setHighlightedImage(
                    std::static_pointer_cast<QVAnimatedImage>(image.animatedImage));
            } else if (animatedView) {
                animatedView->setHighlightedImage(image.image);
            } else {
                // A plain image view takes its highlighted image by assignment to the field.
                view->highlightedImage = image.image;
            }
        } else if (animatedView && image.animatedImage) {
            animatedView->setImage(std::static_pointer_cast<QVAnimatedImage>(image.animatedImage));
        } else if (animatedView) {
            animatedView->setImage(image.image);
        } else {
            view->setImage(image.image);
        }
    };
    // Fades only when the view's highlighted state matches the slot being set. A highlighted image
    // that arrives while the view is not highlighted, or a normal image that arrives while it is,
    // is put without a fade.
    t.fadeCondition = [weak, highlighted] {
        auto view = weak.lock();
        return view && view->highlighted == highlighted;
    };
    // The layer is read when the request starts, not when the image arrives.
    t.fadeLayer = QVWebImageSetting::layerOfView(view);
    return t;
}

}  // namespace

std::optional<ns::URL> QV_imageURL(const View& receiver) {
    return QVWebImageSetting::imageURL(receiver, kImageSetterKey);
}

void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    // manager, progress, transform and completion were taken by value, so they are moved on rather
    // than copied.
    QVWebImageSetting::setImage(setter(view, kImageSetterKey, true), target(view, false), url.url(),
                                placeholder, options, std::move(manager), std::move(progress),
                                std::move(transform), std::move(completion));
}

void QV_cancelCurrentImageRequest(const View& receiver) {
    QVWebImageSetting::cancel(receiver, kImageSetterKey);
}

std::optional<ns::URL> QV_highlightedImageURL(const View& receiver) {
    return QVWebImageSetting::imageURL(receiver, kHighlightedImageSetterKey);
}

void QV_setHighlightedImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    QVWebImageSetting::setImage(setter(view, kHighlightedImageSetterKey, true), target(view, true), url.url(),
                                placeholder, options, std::move(manager), std::move(progress),
                                std::move(transform), std::move(completion));
}

void QV_cancelCurrentHighlightedImageRequest(const View& receiver) {
    QVWebImageSetting::cancel(receiver, kHighlightedImageSetterKey);
}

}  // namespace UIImageView_QVWebImage
