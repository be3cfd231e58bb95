// hud_detail::HUDKind: a progress HUD class made from its companion view classes: the class
// operations that find and show HUDs of exactly that class on a view, and the hooks that make its
// backdrops, indicators and button.
#pragma once

#include <memory>

#include "widgets/hud/HUDBase.h"

namespace hud_detail {

template <class Self, class Background, class Round, class Bar, class RoundedButton>
class HUDKind : public HUDBase {
public:
    // A new HUD over the view, added as its last subview, shown, and removed from it when hidden.
    static std::shared_ptr<Self> showHUDAddedTo(const std::shared_ptr<ui::View>& view, bool animated) {
        auto hud = initWithView(view);
        if (!hud) return nullptr;
        hud->removeFromSuperViewOnHide = true;
        view->addSubview(hud);
        hud->showAnimated(animated);
        return hud;
    }
    // Hides (and removes) the view's topmost unfinished HUD; NO when it has none.
    static bool hideHUDForView(const std::shared_ptr<ui::View>& view, bool animated) {
        auto hud = HUDForView(view);
        if (!hud) return false;
        hud->removeFromSuperViewOnHide = true;
        hud->hideAnimated(animated);
        return true;
    }
    // The view's last subview that is a HUD of this class (or a subclass) and not finished.
    static std::shared_ptr<Self> HUDForView(const std::shared_ptr<ui::View>& view) {
        if (!view) return nullptr;
        const auto& subviews = view->subviews();
        for (auto it = subviews.rbegin(); it != subviews.rend(); ++it) {
            auto hud = std::dynamic_pointer_cast<Self>(*it);
            if (hud && !hud->hasFinished()) return hud;
        }
        return nullptr;
    }
    // A HUD with the view's bounds (not yet added); none for no view.
    static std::shared_ptr<Self> initWithView(const std::shared_ptr<ui::View>& view) {
        if (!view) return nullptr;
        return Self::initWithFrame(view->bounds());
    }

    std::shared_ptr<Background> bezelView() const {
        return std::static_pointer_cast<Background>(bezelViewBase());
    }
    std::shared_ptr<Background> backgroundView() const {
        return std::static_pointer_cast<Background>(backgroundViewBase());
    }
    std::shared_ptr<RoundedButton> button() const {
        return std::static_pointer_cast<RoundedButton>(buttonBase());
    }

protected:
    using HUDBase::HUDBase;

    std::shared_ptr<ui::View> makeBackgroundView(const ui::Rect& frame) override {
        return Background::create(frame);
    }
    void makeBackgroundSolidAndClear(ui::View& background) override {
        static_cast<Background&>(background).setStyle(QVProgressHUDBackgroundStyleSolidColor);
        background.setBackgroundColor(ui::Color::clearColor());
    }
    std::shared_ptr<ui::Button> makeButton() override { return std::make_shared<RoundedButton>(); }
    void setButtonTitleColor(ui::Button& button, const ui::Color& color) override {
        static_cast<RoundedButton&>(button).setTitleColor(color, ui::ControlStateNormal);
    }
    bool isRoundIndicator(const ui::View& view) const override { return dynamic_cast<const Round*>(&view); }
    std::shared_ptr<ui::View> makeRoundIndicator() override { return std::make_shared<Round>(); }
    void setAnnular(ui::View& round) override { static_cast<Round&>(round).setAnnular(true); }
    std::shared_ptr<ui::View> makeBarIndicator() override { return std::make_shared<Bar>(); }
};

}  // namespace hud_detail
