/*
 * Supplies the shared layout of the account overlay forms. styleCard turns a view into a white,
 * clipped card with 10-point corners and a centred bold title 16 points from the top. The add
 * functions each build a piece at an absolute frame inside the 300-point-wide card, add it, and
 * return it so the caller can keep it and wire its actions. The forms call styleCard first and
 * then place their fields and buttons below the title.
 */
#include "usercenter/accounts/QVSuFormLayout.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"

namespace QVSuFormLayout {

void styleCard(ui::View& card, const std::string& title) {
    card.setBackgroundColor(ui::Color::whiteColor());
    card.layer().cornerRadius = 10;
    // Clipping keeps subviews from drawing past the rounded corners.
    card.setClipsToBounds(true);
    auto label = std::make_shared<ui::Label>(ui::Rect{{0, 16}, {kWidth, 24}});
    label->setText(title);
    label->setFont(ui::Font::boldSystemFontOfSize(17));
    label->textAlignment = ui::TextAlignment::Center;
    card.addSubview(label);
}

std::shared_ptr<ui::TextField> addField(ui::View& card, double y, double width,
                                        const std::string& placeholder, const std::string& identifier) {
    // Fields sit 20 points in from the left and are 40 tall, and the caller's width sets the right
    // edge. For example, kWidth - 150 = 150 ends at x = 170, leaving room for the code button at x
    // = 180.
    auto field = std::make_shared<ui::TextField>(ui::Rect{{20, y}, {width, 40}});
    field->placeholder = placeholder;
    field->borderStyle = ui::TextBorderStyle::RoundedRect;
    // The number pad serves both the phone numbers and the codes.
    field->keyboardType = ui::KeyboardType::NumberPad;
    field->accessibilityIdentifier = identifier;
    card.addSubview(field);
    return field;
}

std::shared_ptr<QVCountDownButton> addCodeButton(ui::View& card, double y, const std::string& identifier) {
    // 100 wide at x = 180, the button ends 20 short of the card's right edge, the same inset the
    // fields keep on the left.
    auto button = std::make_shared<QVCountDownButton>(ui::Rect{{kWidth - 120, y}, {100, 40}});
    button->setTitle("获取验证码", ui::ControlStateNormal);
    button->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    // The title turns light grey while the button is disabled, which is during a countdown.
    button->setTitleColor(ui::Color::lightGrayColor(), ui::ControlStateDisabled);
    button->accessibilityIdentifier = identifier;
    card.addSubview(button);
    return button;
}

std::shared_ptr<ui::Button> addButton(ui::View& card, const ui::Rect& frame, const std::string& title,
                                      bool filled) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, ui::ControlStateNormal);
    if (filled) {
        button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
        button->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
        // A radius of 20 is half the 40-point height both forms give their filled buttons, which
        // rounds the ends fully.
        button->layer().cornerRadius = 20;
    } else {
        // Unfilled buttons, such as the close button, get only grey text and no background.
        button->setTitleColor(ui::Color::grayColor(), ui::ControlStateNormal);
    }
    card.addSubview(button);
    return button;
}

}  // namespace QVSuFormLayout
