#include "channel/screens/login/QVPanelParts.h"

#include "channel/util/UIColor_XTExtention.h"

namespace QVPanelParts {

namespace {

std::shared_ptr<ui::Button> button(const std::string& title, const ui::Rect& frame,
                                   std::function<void()> action) {
    auto b = std::make_shared<ui::Button>(frame);
    b->setTitle(title, ui::ControlStateNormal);
    b->addTarget([action = std::move(action)](ui::Control&) { action(); }, ui::ControlEventTouchUpInside);
    return b;
}

}  // namespace

void dressPanel(ui::View& panel) {
    panel.setBackgroundColor(ui::Color::whiteColor());
    panel.layer().cornerRadius = 8;
    panel.setClipsToBounds(true);
}

std::shared_ptr<ui::Label> titleLabel(const std::string& text, double width) {
    auto label = std::make_shared<ui::Label>(ui::Rect{{0, 12}, {width, 28}});
    label->setText(text);
    label->setFont(ui::Font::boldSystemFontOfSize(18));
    label->textAlignment = ui::TextAlignment::Center;
    return label;
}

std::shared_ptr<ui::Label> noteLabel(const std::string& text, const ui::Rect& frame) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setText(text);
    label->setFont(ui::Font::systemFontOfSize(13));
    label->setTextColor(UIColor_XTExtention::colorWithHexString("#999999"));
    label->setNumberOfLines(0);
    return label;
}

std::shared_ptr<ui::TextField> field(const std::string& placeholder, const ui::Rect& frame) {
    auto f = std::make_shared<ui::TextField>(frame);
    f->placeholder = placeholder;
    f->borderStyle = ui::TextBorderStyle::RoundedRect;
    f->font = ui::Font::systemFontOfSize(15);
    return f;
}

std::shared_ptr<ui::Button> mainButton(const std::string& title, const ui::Rect& frame,
                                       std::function<void()> action) {
    auto b = button(title, frame, std::move(action));
    b->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    b->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#4988FD"));
    b->layer().cornerRadius = frame.height() / 2;
    return b;
}

std::shared_ptr<ui::Button> plainButton(const std::string& title, const ui::Rect& frame,
                                        std::function<void()> action) {
    auto b = button(title, frame, std::move(action));
    b->setTitleColor(UIColor_XTExtention::colorWithHexString("#666666"), ui::ControlStateNormal);
    b->layer().cornerRadius = frame.height() / 2;
    return b;
}

std::shared_ptr<ui::Button> linkButton(const std::string& title, const ui::Rect& frame,
                                       std::function<void()> action) {
    auto b = button(title, frame, std::move(action));
    b->setTitleColor(UIColor_XTExtention::colorWithHexString("#4988FD"), ui::ControlStateNormal);
    b->titleLabel()->setFont(ui::Font::systemFontOfSize(13));
    return b;
}

std::optional<std::string> messageText(const ns::Value& message) {
    if (message.isNil()) return std::nullopt;
    return message.isString() ? message.string() : message.description();
}

}  // namespace QVPanelParts
