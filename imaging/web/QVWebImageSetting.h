// The one algorithm behind every web-image view setter: cancel the view's earlier request, show a
// memory-cached image at once or the placeholder, request the image on the setter queue, and put
// results into the view on the main thread (optionally fading) only while no newer request exists.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "imaging/web/QVWebImageSetter.h"
#include "imaging/web/QVWebImageTypes.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"

class QVWebImageManager;

// A URL as the setters take it: a URL, none, or a text that is parsed (unparsable text gives none).
class QVWebImageURLArgument {
public:
    QVWebImageURLArgument(std::nullopt_t) {}
    QVWebImageURLArgument(ns::URL url) : url_(std::move(url)) {}
    QVWebImageURLArgument(std::optional<ns::URL> url) : url_(std::move(url)) {}
    QVWebImageURLArgument(std::string_view text) : url_(ns::URL::URLWithString(text)) {}
    QVWebImageURLArgument(const std::string& text) : url_(ns::URL::URLWithString(text)) {}
    QVWebImageURLArgument(const char* text) : url_(ns::URL::URLWithString(text)) {}
    const std::optional<ns::URL>& url() const { return url_; }

private:
    std::optional<ns::URL> url_;
};

namespace QVWebImageSetting {

// How one kind of target takes images; every function runs on the main thread and holds its view
// weakly (each answers false or does nothing once the view is gone).
struct Target {
    std::function<bool()> exists;
    std::function<void(const QVCachedImage& image)> put;
    // The fade's own condition beside the option (for example: the view is not highlighted); none
    // for targets that never fade.
    std::function<bool()> fadeCondition;
    std::function<std::shared_ptr<ui::Layer>()> fadeLayer;
};

// `setter` is the target's bookkeeping for this kind of image (and, for buttons, this state).
void setImage(const std::shared_ptr<QVWebImageSetter>& setter, const Target& target,
              const std::optional<ns::URL>& url, const std::shared_ptr<ui::Image>& placeholder,
              QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager,
              QVWebImageProgressBlock progress, QVWebImageTransformBlock transform,
              QVWebImageCompletionBlock completion);

// The layer of a view held weakly: the fade layer of view targets.
std::function<std::shared_ptr<ui::Layer>()> layerOfView(std::weak_ptr<ui::View> view);

// The setter attached to an owner under a key, made and attached when `create` and missing.
template <class Setter>
std::shared_ptr<Setter> attached(const std::shared_ptr<const void>& owner, const std::string& key,
                                 bool create);

inline constexpr const char* kFadeAnimationKey = "QVWebImageFade";

}  // namespace QVWebImageSetting
