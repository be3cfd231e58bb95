/*
 * Builds the forced-update overlay in code and registers the builder under the nib name
 * "QVUpdateView", so viewFromXib gets it through the nib lookup. The overlay is a screen-sized
 * dimming view holding a centred white card with a title, a message and a rounded button. Touching
 * the button calls goToUrl, which opens the update address kept by QVSdkInitUtil.
 */
#include "channel/core/QVUpdateView.h"

#include "channel/core/QVSdkInitUtil.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/network/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

namespace {

// A dimming cover over the whole screen with a centred card: a title, a line of text and the button.
std::vector<std::shared_ptr<ui::View>> buildUpdateView(const std::shared_ptr<ui::Responder>&) {
    ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto view = std::make_shared<QVUpdateView>(screen);
    view->setBackgroundColor(ui::Color::colorWithWhite(0, 0.5));

    auto card = std::make_shared<ui::View>(ui::Rect{{0, 0}, {280, 170}});
    card->setCenter({screen.size.width / 2, screen.size.height / 2});
    card->setBackgroundColor(ui::Color::whiteColor());
    card->layer().cornerRadius = 8;
    card->setClipsToBounds(true);
    view->addSubview(card);

    auto title = std::make_shared<ui::Label>(ui::Rect{{0, 20}, {280, 24}});
    title->setText("发现新版本");
    title->setFont(ui::Font::boldSystemFontOfSize(18));
    title->textAlignment = ui::TextAlignment::Center;
    card->addSubview(title);

    auto message = std::make_shared<ui::Label>(ui::Rect{{20, 54}, {240, 44}});
    message->setText("当前版本需要更新，请更新后继续游戏");
    message->setFont(ui::Font::systemFontOfSize(15));
    message->setNumberOfLines(0);
    message->textAlignment = ui::TextAlignment::Center;
    card->addSubview(message);

    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // The card is 280 wide, so x 40 with width 200 leaves 40 on each side; radius 20 is half the
    // 40 height, which gives the button round ends.
    button->setFrame({{40, 112}, {200, 40}});
    button->setTitle("立即更新", ui::ControlStateNormal);
    button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    button->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    button->layer().cornerRadius = 20;
    // The closure holds the overlay only weakly. The overlay owns the card, the card owns the
    // button and the button owns this closure, so a strong capture would keep the overlay alive
    // forever.
    std::weak_ptr<QVUpdateView> weak = view;
    button->addTarget(
        [weak](ui::Control&) {
            if (auto strong = weak.lock()) strong->goToUrl();
        },
        ui::ControlEventTouchUpInside);
    card->addSubview(button);
    return {view};
}

KX_REGISTER_NIB("QVUpdateView", buildUpdateView);

}  // namespace

std::shared_ptr<QVUpdateView> QVUpdateView::viewFromXib() {
    auto nib = ui::Nib::nibWithNibName("QVUpdateView");
    if (!nib) return nullptr;
    auto views = nib->instantiateWithOwner(nullptr);
    // The builder returns a one-element list, so back() is the overlay; a view of another class
    // yields null through the cast.
    return views.empty() ? nullptr : std::dynamic_pointer_cast<QVUpdateView>(views.back());
}

void QVUpdateView::goToUrl() {
    if (auto url = ns::URL::URLWithString(QVSdkInitUtil::sharedInstance().updateUrl())) {
        ui::Application::sharedApplication().openURL(*url);
    }
}
