/*
 * Builds the HUD backdrop and rebuilds its blur subview whenever the style or blur style changes.
 * The colour is applied as the view's background in both styles.
 */
#include "widgets/hud/QVBackgroundView.h"

std::shared_ptr<QVBackgroundView> QVBackgroundView::create(const ui::Rect& frame) {
    // The constructor is protected, so the object is created here with new. The effect is built
    // afterwards, and since style_ starts as blur, a new view begins with its effect view.
    std::shared_ptr<QVBackgroundView> view(new QVBackgroundView(frame));
    view->updateForBackgroundStyle();
    return view;
}

QVBackgroundView::QVBackgroundView(const ui::Rect& frame) : ui::View(frame) {
    // Systems from 13 on offer the material styles and need no colour of ours over the blur.
    if (hud_system::hasVersion13()) {
        blurEffectStyle_ = ui::BlurEffectStyle::SystemThickMaterial;
    } else {
        blurEffectStyle_ = ui::BlurEffectStyle::Light;
        color_ = ui::Color::colorWithWhite(0.8, 0.6);
    }
    setClipsToBounds(true);
}

void QVBackgroundView::setStyle(QVProgressHUDBackgroundStyle style) {
    if (style == style_) return;
    style_ = style;
    updateForBackgroundStyle();
}

void QVBackgroundView::setBlurEffectStyle(ui::BlurEffectStyle style) {
    if (style == blurEffectStyle_) return;
    blurEffectStyle_ = style;
    updateForBackgroundStyle();
}

void QVBackgroundView::setColor(std::optional<ui::Color> color) {
    if (color == color_) return;
    color_ = color;
    // This only changes the background colour; the effect view is left as it is.
    setBackgroundColor(color_);
}

void QVBackgroundView::updateForBackgroundStyle() {
    // Removing the old effect first keeps at most one effect view present.
    if (effectView_) effectView_->removeFromSuperview();
    effectView_.reset();
    if (style_ == QVProgressHUDBackgroundStyleBlur) {
        auto effect = std::make_shared<ui::VisualEffectView>(ui::BlurEffect{blurEffectStyle_});
        // Index 0 puts the blur behind any other subviews. The autoresizing mask keeps it matching
        // the bounds after later size changes.
        insertSubview(effect, 0);
        effect->setFrame(bounds());
        effect->autoresizingMask = ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleWidth;
        setBackgroundColor(color_);
        layer().allowsGroupOpacity = false;
        effectView_ = effect;
    } else {
        setBackgroundColor(color_);
    }
}
