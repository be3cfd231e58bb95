/*
 * Binds the shared web-image setting logic to an annotation view. A setter attached under this
 * class's own key tracks the view's request. A Target lets the shared code check that the view is
 * alive, set its image and fade its layer. Fading is allowed only while the view exists and is not
 * highlighted.
 */
#include "imaging/web/MKAnnotationView_QVWebImage.h"

namespace MKAnnotationView_QVWebImage {

namespace {

constexpr const char* kSetterKey = "QVWebImageSetter.MKAnnotationView";

std::shared_ptr<QVWebImageSetter> setter(const View& view, bool create) {
    return QVWebImageSetting::attached<QVWebImageSetter>(view, kSetterKey, create);
}

QVWebImageSetting::Target target(const View& view) {
    // A weak capture, so that a pending request does not keep the view alive.
    std::weak_ptr<mk::AnnotationView> weak = view;
    QVWebImageSetting::Target t;
    t.exists = [weak] { return !weak.expired(); };
    t.put = [weak](const QVCachedImage& image) {
        if (auto view = weak.lock()) view->setImage(image.image);
    };
    t.fadeCondition = [weak] {
        auto view = weak.lock();
        // A deallocated view or a highlighted one gets no fade.
        return view && !view->highlighted;
    };
    // The fade layer is obtained from the view once, when the target is built.
    t.fadeLayer = QVWebImageSetting::layerOfView(view);
    return t;
}

}  // namespace

std::optional<ns::URL> QV_imageURL(const View& receiver) {
    return QVWebImageSetting::imageURL(receiver, kSetterKey);
}

void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const View& view, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    // The setter is created when missing, so every request has one to record its state.
    QVWebImageSetting::setImage(setter(view, true), target(view), url.url(), placeholder, options,
                                std::move(manager), std::move(progress), std::move(transform),
                                std::move(completion));
}

void QV_cancelCurrentImageRequest(const View& receiver) {
    QVWebImageSetting::cancel(receiver, kSetterKey);
}

}  // namespace MKAnnotationView_QVWebImage
