/*
 * Builds the payment result card in code under the nib name "QVPayNoticeView", and viewFromXib
 * loads it back. The owner sets payError, payStatus and the two blocks. The back button removes
 * the card and calls goToGameBlock; the apply button calls goToApplyBlock and leaves the card in
 * place. statusL is exposed so the owner can fill in the status line.
 */
#include "channel/screens/pay/QVPayNoticeView.h"

#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Nib.h"

namespace {

// The card has a fixed size, and the builder places every child from these two values.
constexpr ui::Float kWidth = 280;
constexpr ui::Float kHeight = 170;

// A filled button has a purple background with a white title; the other kind has a purple title
// only.
std::shared_ptr<ui::Button> panelButton(const std::string& title, ui::Rect frame, bool filled) {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setFrame(frame);
    button->setTitle(title, ui::ControlStateNormal);
    const ui::Color purple = UIColor_XTExtention::colorWithHexString("#6137E7");
    button->setTitleColor(filled ? ui::Color::whiteColor() : purple, ui::ControlStateNormal);
    if (filled) button->setBackgroundColor(purple);
    button->layer().cornerRadius = 18;
    return button;
}

// A white card: a title, the status line, and the two buttons side by side.
std::vector<std::shared_ptr<ui::View>> buildNotice(const std::shared_ptr<ui::Responder>&) {
    auto view = std::make_shared<QVPayNoticeView>(ui::Rect{{0, 0}, {kWidth, kHeight}});
    view->setBackgroundColor(ui::Color::whiteColor());

    auto title = std::make_shared<ui::Label>(ui::Rect{{0, 18}, {kWidth, 24}});
    title->setText("支付结果");
    title->setFont(ui::Font::boldSystemFontOfSize(18));
    title->textAlignment = ui::TextAlignment::Center;
    view->addSubview(title);

    auto status = std::make_shared<ui::Label>(ui::Rect{{20, 56}, {kWidth - 40, 40}});
    status->setFont(ui::Font::systemFontOfSize(16));
    status->textAlignment = ui::TextAlignment::Center;
    // Zero lines lets a long status wrap inside its 40-point height.
    status->setNumberOfLines(0);
    status->accessibilityIdentifier = "pay_notice_status";
    view->addSubview(status);
    view->statusL = status;

    // Two 112-wide buttons with 20-point margins and a 16-point gap fill the width exactly:
    // 20+112+16+112+20=280.
    auto back = panelButton("返回游戏", {{20, 114}, {112, 36}}, false);
    back->accessibilityIdentifier = "pay_notice_back";
    back->addTarget(view, &QVPayNoticeView::doCancel, ui::ControlEventTouchUpInside);
    view->addSubview(back);
    auto apply = panelButton("申请返利", {{148, 114}, {112, 36}}, true);
    apply->accessibilityIdentifier = "pay_notice_apply";
    apply->addTarget(view, &QVPayNoticeView::doGo, ui::ControlEventTouchUpInside);
    view->addSubview(apply);

    view->awakeFromNib();
    return {view};
}

KX_REGISTER_NIB("QVPayNoticeView", buildNotice);

}  // namespace

// Returns nullptr when the nib is not registered, yields no views, or its last view is not a
// QVPayNoticeView.
std::shared_ptr<QVPayNoticeView> QVPayNoticeView::viewFromXib() {
    auto nib = ui::Nib::nibWithNibName("QVPayNoticeView");
    if (!nib) return nullptr;
    auto views = nib->instantiateWithOwner(nullptr);
    return views.empty() ? nullptr : std::dynamic_pointer_cast<QVPayNoticeView>(views.back());
}

void QVPayNoticeView::awakeFromNib() {
    layer().cornerRadius = 5;
    setClipsToBounds(true);
}

void QVPayNoticeView::doCancel(ui::Button&) {
    // Without goToGameBlock, the tap does nothing and the card stays.
    if (!goToGameBlock) return;
    // This keeps the card alive after removal, so the block call can still read payError and
    // payStatus from it.
    auto keep = shared_from_this();  // the superview may hold the last reference
    removeFromSuperview();
    goToGameBlock(payError, payStatus);
}

void QVPayNoticeView::doGo(ui::Button&) {
    // Unlike doCancel, this leaves the card on screen.
    if (goToApplyBlock) goToApplyBlock(payError, payStatus);
}
