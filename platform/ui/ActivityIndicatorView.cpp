/*
 * Keeps a spinner's style, tint, size and visibility in step. The style picks the colour and one
 * of two square sizes, and starting or stopping the animation shows or hides the view according to
 * hidesWhenStopped.
 */
#include "platform/ui/ActivityIndicatorView.h"

namespace ui {

namespace {
// True only for the two large styles, which get a 37-point square; every other style gets 20
// points.
bool large(ActivityIndicatorViewStyle s) {
    return s == ActivityIndicatorViewStyle::WhiteLarge || s == ActivityIndicatorViewStyle::Large;
}
}  // namespace

ActivityIndicatorView::ActivityIndicatorView(ActivityIndicatorViewStyle style) : style_(style) {
    setStyle(style);
    // The argument is ignored, so a Large spinner starts with frame {0, 0, 37, 37} and a White one
    // with {0, 0, 20, 20}.
    Size s = sizeThatFits({});
    setFrame(Rect{0, 0, s.width, s.height});
    setHidden(true);  // stopped, and hidden while stopped
    userInteractionEnabled = false;
}

void ActivityIndicatorView::setStyle(ActivityIndicatorViewStyle style) {
    style_ = style;
    // Gray, Medium and Large draw in gray; WhiteLarge and White draw in white. The size can change
    // with the style, hence the invalidation.
    color = style == ActivityIndicatorViewStyle::Gray || style == ActivityIndicatorViewStyle::Medium ||
                    style == ActivityIndicatorViewStyle::Large
                ? Color::grayColor()
                : Color::whiteColor();
    invalidateIntrinsicContentSize();
}

void ActivityIndicatorView::setHidesWhenStopped(bool hides) {
    hidesWhenStopped_ = hides;
    // A spinner that is animating stays visible whatever the setting; the setting only shows or
    // hides a stopped one.
    if (!animating_) setHidden(hides);
}

void ActivityIndicatorView::startAnimating() {
    animating_ = true;
    setHidden(false);
}

void ActivityIndicatorView::stopAnimating() {
    animating_ = false;
    // With hidesWhenStopped false, a stopped spinner stays on screen.
    if (hidesWhenStopped_) setHidden(true);
}

Size ActivityIndicatorView::sizeThatFits(Size) const {
    return large(style_) ? Size{37, 37} : Size{20, 20};
}

}  // namespace ui
