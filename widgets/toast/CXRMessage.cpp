/*
 * Shows a transient text box on a view. A black rounded box is added first, then the label's width
 * is fixed: the measured text width, or the view's width less the margin with wrapping on. After
 * sizeToFit, the box is sized around the label and placed. The animation lambdas hold the box's
 * shared_ptr, which keeps it alive until the completion removes it.
 */
#include "widgets/toast/CXRMessage.h"

#include <limits>

#include "channel/util/CXRWindowManager.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextLayout.h"
#include "widgets/geometry/UIView_Extension.h"

namespace {

constexpr double kFontSize = 16;
constexpr double kInset = 10;       // label to box edge
constexpr double kSideMargin = 40;  // the label is at most the view's width less this
constexpr double kFadeDelay = 0.3;  // seconds before the fade starts
constexpr double kFadeDuration = 2.0;

}  // namespace

double CXRMessage::getWidthWithText(const std::optional<std::string>& text, double height, double font) {
    std::string measured = text && !text->empty() ? *text : "无";
    ui::Attributes attributes;
    attributes[ui::FontAttributeName] = ui::Font::systemFontOfSize(font > 0 ? font : 13.0);
    // A float-max width keeps the text on one line, so the returned width is the full unwrapped
    // length.
    ui::Rect r = ui::boundingRect(measured, {std::numeric_limits<float>::max(), height},
                                  ui::StringDrawingUsesLineFragmentOrigin, attributes);
    return r.width();
}

void CXRMessage::showMessage(const std::optional<std::string>& text,
                             const std::shared_ptr<ui::View>& superView) {
    if (!text || !superView) return;
    using namespace UIView_Extension;

    // A placeholder frame; the real frame is set once the label has its size.
    auto box = std::make_shared<ui::View>(ui::Rect{1, 1, 1, 1});
    box->setBackgroundColor(ui::Color::colorWithRed(0, 0, 0, 1.0));
    box->setAlpha(1.0);
    box->layer().cornerRadius = 5;
    box->layer().masksToBounds = true;
    superView->addSubview(box);

    auto label = std::make_shared<ui::Label>();
    const ui::Font bold = ui::Font::boldSystemFontOfSize(kFontSize);
    double textWidth = getWidthWithText(text, bold.lineHeight(), kFontSize);
    double widest = width(*superView) - kSideMargin;
    // Example: a 375-wide view gives widest 335. A 400-wide text is capped at 335, and 0 lines
    // lets it wrap.
    if (textWidth > widest) {
        setWidth(*label, widest);
        label->setNumberOfLines(0);
    } else {
        setWidth(*label, textWidth);
    }
    setX(*label, kInset);
    setY(*label, kInset);
    label->setText(*text);
    label->setTextColor(ui::Color::whiteColor());
    label->textAlignment = ui::TextAlignment::Center;
    label->setBackgroundColor(ui::Color::clearColor());
    label->setFont(bold);
    // The width must be set first so that sizeToFit computes the wrapped height.
    label->sizeToFit();
    box->addSubview(label);

    // Example: a 375x667 view with a 100x20 label gives a 120x40 box at x=(375-100-20)/2=127.5 and
    // y=(667-20-20)/3*2=418.
    box->setFrame({(width(*superView) - width(*label) - 2 * kInset) * 0.5,
                   (height(*superView) - height(*label) - 2 * kInset) / 3.0 * 2, width(*label) + 2 * kInset,
                   height(*label) + 2 * kInset});

    // The completion removes the box whatever its finished flag is.
    ui::View::animateWithDuration(
        kFadeDuration, kFadeDelay, ui::ViewAnimationOptionAllowUserInteraction, [box] { box->setAlpha(0.0); },
        [box](bool) { box->removeFromSuperview(); });
}

void CXRMessage::showMessage(const std::optional<std::string>& text) {
    showMessage(text, CXRWindowManager::topWindow());
}
