/*
 * Provides factories that give the login panels a common look. Every button factory builds on a
 * private helper that creates the button, sets its title and attaches the given action as a
 * closure for touch up inside; each factory then adds its own colours and rounding. The tick box
 * draws its two images at runtime instead of loading them. messageText turns a server value into
 * toast text.
 */
#include "channel/screens/login/QVPanelParts.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/graphics/Context.h"
#include "platform/ui/BezierPath.h"
#include "platform/ui/Graphics.h"
#include "platform/ui/Image.h"

namespace QVPanelParts {

namespace {

// The action is moved into the closure, so the button owns it; the control passed in is ignored.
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
    // Clipping keeps subviews from showing past the rounded corners.
    panel.layer().cornerRadius = 8;
    panel.setClipsToBounds(true);
}

std::shared_ptr<ui::Label> titleLabel(const std::string& text, double width) {
    // Spans the full width given, 28 points tall starting at y 12, with the text centred.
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
    // Zero lines lets the note wrap onto as many lines as its frame can hold.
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
    // A radius of half the height gives round ends; for example, a 44-point-high button gets a
    // radius of 22.
    b->layer().cornerRadius = frame.height() / 2;
    return b;
}

std::shared_ptr<ui::Button> plainButton(const std::string& title, const ui::Rect& frame,
                                        std::function<void()> action) {
    auto b = button(title, frame, std::move(action));
    b->setTitleColor(UIColor_XTExtention::colorWithHexString("#666666"), ui::ControlStateNormal);
    // Gets the same half-height rounding as the main button, but with grey text and no fill.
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

// The border and normal title use the accent colour, while a disabled button shows a grey title.
std::shared_ptr<QVCountDownButton> codeButton(const ui::Rect& frame) {
    const ui::Color accent = UIColor_XTExtention::colorWithHexString("#6137E7");
    auto b = std::make_shared<QVCountDownButton>(frame);
    b->setTitle("获取验证码", ui::ControlStateNormal);
    b->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
    b->setTitleColor(accent, ui::ControlStateNormal);
    b->setTitleColor(UIColor_XTExtention::colorWithHexString("#999999"), ui::ControlStateDisabled);
    b->layer().borderWidth = 1;
    b->layer().borderColor = accent.CGColor();
    b->layer().cornerRadius = 5;
    return b;
}

namespace {

constexpr double kTickSide = 14;

// The box at the screen's scale: a rounded grey outline, or filled with the accent and ticked in white.
std::shared_ptr<ui::Image> tickImage(bool ticked) {
    // A scale of 0 draws at the screen's scale, and the canvas is not opaque, so the corners stay
    // transparent.
    ui::GraphicsBeginImageContextWithOptions({kTickSide, kTickSide}, false, 0);
    cg::Context* ctx = ui::GraphicsGetCurrentContext();
    // The box is inset by half a point, so its edges run from 0.5 to 13.5 on the 14-point canvas
    // and the outline is drawn entirely inside it.
    const ui::Rect box{0.5, 0.5, kTickSide - 1, kTickSide - 1};
    auto outline = ui::BezierPath::bezierPathWithRoundedRect(box, 3);
    if (ticked) {
        ctx->setFillColor(UIColor_XTExtention::colorWithHexString("#6137E7").CGColor());
        outline.fill();
        auto tick = ui::BezierPath();
        // The tick is a two-segment line: from (3.5, 7) down to (6, 9.75), then up to (10.5, 4.5),
        // drawn in white 1.75 points wide.
        tick.moveToPoint({3.5, 7});
        tick.addLineToPoint({6, 9.75});
        tick.addLineToPoint({10.5, 4.5});
        tick.lineWidth = 1.75;
        ctx->setStrokeColor(ui::Color::whiteColor().CGColor());
        tick.stroke();
    } else {
        ctx->setStrokeColor(UIColor_XTExtention::colorWithHexString("#999999").CGColor());
        outline.stroke();
    }
    auto image = ui::GraphicsGetImageFromCurrentImageContext();
    ui::GraphicsEndImageContext();
    // AlwaysOriginal keeps the drawn colours from being replaced by the button's tint. If no image
    // was produced, this returns null.
    return image ? image->imageWithRenderingMode(ui::ImageRenderingMode::AlwaysOriginal) : nullptr;
}

}  // namespace

// Setting an image for each state lets the caller tick or clear the box just by toggling selected;
// the title sits 4 points after the image.
std::shared_ptr<ui::Button> tickBox(const std::string& title, const ui::Rect& frame) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->setImage(tickImage(false), ui::ControlStateNormal);
    b->setImage(tickImage(true), ui::ControlStateSelected);
    b->setTitle(title, ui::ControlStateNormal);
    b->titleLabel()->setFont(ui::Font::systemFontOfSize(13));
    b->setTitleColor(UIColor_XTExtention::colorWithHexString("#666666"), ui::ControlStateNormal);
    b->contentHorizontalAlignment = ui::ControlContentHorizontalAlignment::Left;
    b->titleEdgeInsets = {0, 4, 0, 0};
    return b;
}

// Nil gives no text, so the caller has nothing to show. A string passes through unchanged, and any
// other value gives its description.
std::optional<std::string> messageText(const ns::Value& message) {
    if (message.isNil()) return std::nullopt;
    return message.isString() ? message.string() : message.description();
}

}  // namespace QVPanelParts
