/*
 * Builds the older HUD's backdrop: the constructor picks the default style and colour from the
 * CoreFoundation version, create then installs the matching backdrop, and the setters re-run that
 * installation or only the colouring when a value changes. Blur before system 8 is a translucent
 * toolbar tinted with the colour; from system 8 on it is a light blur effect view over the view's
 * own background colour. Solid style removes whichever of those the current system would have made
 * and uses the background colour alone.
 */
#include "widgets/hud/QVLegacyBackgroundView.h"

namespace {

bool before8() {
    return hud_system::coreFoundationVersion() < hud_system::kCFVersion8;
}

}  // namespace

std::shared_ptr<QVLegacyBackgroundView> QVLegacyBackgroundView::create(const ui::Rect& frame) {
    // updateForBackgroundStyle runs only after construction, so the blur subview is added to the
    // finished object before it is returned.
    std::shared_ptr<QVLegacyBackgroundView> view(new QVLegacyBackgroundView(frame));
    view->updateForBackgroundStyle();
    return view;
}

QVLegacyBackgroundView::QVLegacyBackgroundView(const ui::Rect& frame) : ui::View(frame) {
    const double cf = hud_system::coreFoundationVersion();
    if (cf < hud_system::kCFVersion7) {
        style_ = QVProgressHUDBackgroundStyleSolidColor;
        color_ = ui::Color::colorWithWhite(0, 0.8);
    } else {
        style_ = QVProgressHUDBackgroundStyleBlur;
        // Blur defaults to white 0.95 at alpha 0.6 before system 8 and white 0.8 at alpha 0.6
        // after.
        color_ = ui::Color::colorWithWhite(cf < hud_system::kCFVersion8 ? 0.95 : 0.8, 0.6);
    }
    setClipsToBounds(true);
}

void QVLegacyBackgroundView::setStyle(QVProgressHUDBackgroundStyle style) {
    if (style == style_) return;
    style_ = style;
    updateForBackgroundStyle();
}

void QVLegacyBackgroundView::setColor(std::optional<ui::Color> color) {
    if (color == color_) return;
    color_ = color;
    updateViewsForColor();
}

void QVLegacyBackgroundView::updateForBackgroundStyle() {
    if (style_ == QVProgressHUDBackgroundStyleBlur) {
        if (before8()) {
            // Negative insets make the toolbar 100 points larger on every side; the clipping set
            // in the constructor cuts the overhang off.
            auto bar = std::make_shared<ui::Toolbar>(bounds().insetBy(-100, -100));
            bar->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
            bar->barTintColor = color_;
            bar->translucent = true;
            addSubview(bar);
            toolbar_ = bar;
        } else {
            auto effect = std::make_shared<ui::VisualEffectView>(ui::BlurEffect{ui::BlurEffectStyle::Light});
            addSubview(effect);
            effect->setFrame(bounds());
            effect->autoresizingMask = ui::ViewAutoresizingFlexibleHeight | ui::ViewAutoresizingFlexibleWidth;
            setBackgroundColor(color_);
            layer().allowsGroupOpacity = false;
            effectView_ = effect;
        }
        return;
    }
    if (before8()) {
        if (toolbar_) toolbar_->removeFromSuperview();
        toolbar_.reset();
    } else {
        if (effectView_) effectView_->removeFromSuperview();
        effectView_.reset();
    }
    setBackgroundColor(color_);
}

void QVLegacyBackgroundView::updateViewsForColor() {
    // Only the pre-8 blur carries the colour on the toolbar; in every other case it is the view's
    // background colour.
    if (style_ == QVProgressHUDBackgroundStyleBlur && before8()) {
        if (toolbar_) toolbar_->barTintColor = color_;
    } else {
        setBackgroundColor(color_);
    }
}
