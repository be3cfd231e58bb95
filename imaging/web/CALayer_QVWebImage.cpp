/*
 * Binds the shared web-image setting logic to a layer. A setter object attached under this file's
 * key tracks the layer's request. A Target tells the shared code how to check that the layer is
 * alive, how to write an image into its contents and which layer to fade. The exported functions
 * forward to QVWebImageSetting with that setter and target.
 */
#include "imaging/web/CALayer_QVWebImage.h"

namespace CALayer_QVWebImage {

namespace {

constexpr const char* kSetterKey = "QVWebImageSetter.CALayer";

std::shared_ptr<QVWebImageSetter> setter(const Layer& layer, bool create) {
    return QVWebImageSetting::attached<QVWebImageSetter>(layer, kSetterKey, create);
}

QVWebImageSetting::Target target(const Layer& layer) {
    // Captured weakly so that a pending request does not keep the layer alive, and put does
    // nothing once the layer is gone.
    std::weak_ptr<ui::Layer> weak = layer;
    QVWebImageSetting::Target t;
    t.exists = [weak] { return !weak.expired(); };
    t.put = [weak](const QVCachedImage& image) {
        // A result with no image clears the layer's contents.
        if (auto layer = weak.lock()) layer->contents = image.image ? image.image->CGImage() : nullptr;
    };
    // A layer always fades, unlike the annotation view, which skips the fade while highlighted.
    t.fadeCondition = [] { return true; };
    t.fadeLayer = [weak] { return weak.lock(); };
    return t;
}

}  // namespace

std::optional<ns::URL> QV_imageURL(const Layer& receiver) {
    return QVWebImageSetting::imageURL(receiver, kSetterKey);
}

void QV_setImageWithURL_placeholder_options_manager_progress_transform_completion(
    const Layer& layer, const QVWebImageURLArgument& url, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    // The setter is created when missing, since a new request needs one to record its state.
    QVWebImageSetting::setImage(setter(layer, true), target(layer), url.url(), placeholder, options,
                                std::move(manager), std::move(progress), std::move(transform),
                                std::move(completion));
}

void QV_cancelCurrentImageRequest(const Layer& receiver) {
    QVWebImageSetting::cancel(receiver, kSetterKey);
}

}  // namespace CALayer_QVWebImage
