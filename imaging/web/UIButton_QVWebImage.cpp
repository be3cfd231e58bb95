/*
 * Loads a button's image or background image from a URL, one request for each single control state
 * in a mask. Each kind keeps its own table of per-state setters, attached to the button under its
 * own key. Setting walks QVWebImageButtonStates and starts one request per state, with a Target
 * that writes into that state alone. URL lookup and cancel read the table without creating it.
 * Each Target holds the button weakly, so a request that outlives the button puts nothing.
 */
#include "imaging/web/UIButton_QVWebImage.h"

namespace UIButton_QVWebImage {

namespace {

constexpr const char* kImageSettersKey = "QVWebImageSetter.UIButton.image";
constexpr const char* kBackgroundSettersKey = "QVWebImageSetter.UIButton.backgroundImage";

enum class Kind { Image, Background };

const char* keyOf(Kind kind) {
    return kind == Kind::Image ? kImageSettersKey : kBackgroundSettersKey;
}

// With create false, a button that never had a request of this kind gives null. The URL lookup and
// cancel then treat it as nothing to do.
std::shared_ptr<QVWebImageSetterDicForButton> setters(const Button& button, Kind kind, bool create) {
    return QVWebImageSetting::attached<QVWebImageSetterDicForButton>(button, keyOf(kind), create);
}

// Highlighted wins over disabled, which wins over selected. For example, a mask of
// highlighted|selected reads the highlighted setter's URL, and only that one URL is returned.
unsigned pickedState(unsigned mask) {
    if (mask & ui::ControlStateHighlighted) return ui::ControlStateHighlighted;
    if (mask & ui::ControlStateDisabled) return ui::ControlStateDisabled;
    if (mask & ui::ControlStateSelected) return ui::ControlStateSelected;
    return ui::ControlStateNormal;
}

// state is captured by value, so each request writes only its own state even when several run at
// once for one mask.
QVWebImageSetting::Target target(const Button& button, Kind kind, unsigned state) {
    std::weak_ptr<ui::Button> weak = button;
    QVWebImageSetting::Target t;
    t.exists = [weak] { return !weak.expired(); };
    t.put = [weak, kind, state](const QVCachedImage& image) {
        auto button = weak.lock();
        if (!button) return;
        if (kind == Kind::Image) {
            button->setImage(image.image, state);
        } else {
            button->setBackgroundImage(image.image, state);
        }
    };
    return t;  // no fade for buttons
}

std::optional<ns::URL> urlForState(const Button& button, Kind kind, unsigned mask) {
    auto table = setters(button, kind, false);
    auto setter = table ? table->setterForState(pickedState(mask)) : nullptr;
    return setter ? setter->imageURL() : std::nullopt;
}

void setForStates(const Button& button, Kind kind, const QVWebImageURLArgument& url, unsigned mask,
                  const Placeholder& placeholder, QVWebImageOptions options,
                  const std::shared_ptr<QVWebImageManager>& manager, const QVWebImageProgressBlock& progress,
                  const QVWebImageTransformBlock& transform, const QVWebImageCompletionBlock& completion) {
    // Each state gets its own setter, request and completion call. A mask of highlighted|selected
    // therefore starts two loads of the same URL and calls completion twice.
    for (unsigned state : QVWebImageButtonStates(mask)) {
        // The table is created on the first set. lazySetterForState makes the state's setter when
        // it is missing.
        auto setter = setters(button, kind, true)->lazySetterForState(state);
        QVWebImageSetting::setImage(setter, target(button, kind, state), url.url(), placeholder, options,
                                    manager, progress, transform, completion);
    }
}

void cancelForStates(const Button& button, Kind kind, unsigned mask) {
    auto table = setters(button, kind, false);
    if (!table) return;
    // States with no setter are skipped, and a cancel never creates a table or a setter.
    for (unsigned state : QVWebImageButtonStates(mask))
        if (auto setter = table->setterForState(state)) setter->cancel();
}

}  // namespace

std::vector<unsigned> QVWebImageButtonStates(unsigned mask) {
    std::vector<unsigned> states;
    for (unsigned state : {ui::ControlStateHighlighted, ui::ControlStateDisabled, ui::ControlStateSelected})
        if (mask & state) states.push_back(state);
    // Normal is added only when the low 8 bits of the mask are clear. A mask of 0 yields just
    // normal, while a mask with any of those bits set yields no normal entry.
    if ((mask & 0xFF) == 0) states.push_back(ui::ControlStateNormal);
    return states;
}

// state is used as a mask here and narrowed to one state by pickedState.
std::optional<ns::URL> QV_imageURLForState(const Button& button, unsigned state) {
    return urlForState(button, Kind::Image, state);
}

void QV_setImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    setForStates(button, Kind::Image, url, state, placeholder, options, manager, progress, transform,
                 completion);
}

void QV_cancelImageRequestForState(const Button& button, unsigned state) {
    cancelForStates(button, Kind::Image, state);
}

std::optional<ns::URL> QV_backgroundImageURLForState(const Button& button, unsigned state) {
    return urlForState(button, Kind::Background, state);
}

void QV_setBackgroundImageWithURL_forState_placeholder_options_manager_progress_transform_completion(
    const Button& button, const QVWebImageURLArgument& url, unsigned state, const Placeholder& placeholder,
    QVWebImageOptions options, std::shared_ptr<QVWebImageManager> manager, QVWebImageProgressBlock progress,
    QVWebImageTransformBlock transform, QVWebImageCompletionBlock completion) {
    setForStates(button, Kind::Background, url, state, placeholder, options, manager, progress, transform,
                 completion);
}

void QV_cancelBackgroundImageRequestForState(const Button& button, unsigned state) {
    cancelForStates(button, Kind::Background, state);
}

}  // namespace UIButton_QVWebImage
