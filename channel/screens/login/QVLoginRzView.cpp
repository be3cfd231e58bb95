/*
 * Builds and drives the real-name verification panel. The registered nib factory makes a 315 x 330
 * panel, fills it with build and calls awakeFromNib; viewFromXib loads that factory by name. build
 * stores the fields, buttons and rzBtnLeft. setLoginData changes that value's constant, and
 * layoutSubviews reads it to place the commit button. Committing checks both fields, posts them to
 * the server, records the reply in the shared state and in the login data, then finish runs
 * rzBlock and takes the panel down. Closing clears the fields and removes the panel, running
 * rzBlock only when there is no cover.
 */
#include "channel/screens/login/QVLoginRzView.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/screens/base/QVWebLinkPolicy.h"
#include "channel/screens/login/QVPanelParts.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/network/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/Nib.h"
#include "widgets/toast/CXRMessage.h"

namespace {

constexpr double kWidth = 315;

std::vector<std::shared_ptr<ui::View>> buildRzView(const std::shared_ptr<ui::Responder>&) {
    auto view = std::make_shared<QVLoginRzView>(ui::Rect{{0, 0}, {kWidth, 330}});
    QVLoginRzView::build(*view, true);
    // awakeFromNib sets the close button's border colour, so it must run after build has created
    // closeBtn.
    view->awakeFromNib();
    return {view};
}

// The name must match the one viewFromXib passes to loadNib.
KX_REGISTER_NIB("QVLoginRzView", buildRzView);

}  // namespace

void QVLoginRzView::build(QVLoginRzView& panel, bool withLinks) {
    auto view = panel.self<QVLoginRzView>();
    QVPanelParts::dressPanel(*view);
    // The owner may give the panel another width (the login window's card is narrower): the texts and
    // fields keep their margins on both sides, the right-hand link stays at the right.
    constexpr unsigned kFollowWidth = ui::ViewAutoresizingFlexibleWidth;
    auto title = QVPanelParts::titleLabel("实名认证", kWidth);
    title->autoresizingMask = kFollowWidth;
    view->addSubview(title);
    auto note = QVPanelParts::noteLabel("根据国家规定，游戏用户需要进行实名认证", {15, 50, kWidth - 30, 40});
    note->autoresizingMask = kFollowWidth;
    view->addSubview(note);

    view->nameF = QVPanelParts::field("请输入真实姓名", {15, 100, kWidth - 30, 40});
    view->codeF = QVPanelParts::field("请输入身份证号", {15, 150, kWidth - 30, 40});
    view->nameF->returnKeyType = ui::ReturnKeyType::Next;
    view->codeF->returnKeyType = ui::ReturnKeyType::Done;
    // The panel is both fields' delegate, so Return on the name field moves focus to the ID field.
    view->nameF->delegate = view;
    view->codeF->delegate = view;
    view->nameF->autoresizingMask = kFollowWidth;
    view->codeF->autoresizingMask = kFollowWidth;
    view->addSubview(view->nameF);
    view->addSubview(view->codeF);

    // The button closures hold the panel weakly: the panel owns the buttons, and a strong capture
    // would keep all of them alive.
    std::weak_ptr<QVLoginRzView> weak = view;
    if (withLinks) {
        view->addSubview(QVPanelParts::linkButton("防沉迷详情", {15, 200, 130, 24}, [weak] {
            if (auto v = weak.lock()) v->showDetail();
        }));
        // Placed at 170 (315 - 145), so its 130-point width ends at 300, 15 points from the right
        // edge; the flexible left margin keeps it there when the panel's width changes.
        auto receive = QVPanelParts::linkButton("领取实名奖励", {kWidth - 145, 200, 130, 24}, [weak] {
            if (auto v = weak.lock()) v->doReceive();
        });
        receive->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
        view->addSubview(receive);
    }
    // Close spans 15 to 142.5. Commit starts at kWidth / 2 = 157.5, equal to
    // kCommitLeftBesideClose, which leaves a 15-point gap, and ends at 300.
    view->closeBtn = QVPanelParts::plainButton("取消", {15, 250, 127.5, 44}, [weak] {
        if (auto v = weak.lock()) v->doClose();
    });
    view->closeBtn->layer().borderWidth = 1;
    view->commitBtn = QVPanelParts::mainButton("提交认证", {kWidth / 2, 250, kWidth / 2 - 15, 44}, [weak] {
        if (auto v = weak.lock()) v->doCommit();
    });
    view->addSubview(view->closeBtn);
    view->addSubview(view->commitBtn);
    // Only the constant of this constraint is used: setLoginData changes it and layoutSubviews
    // reads it.
    view->rzBtnLeft = ui::LayoutConstraint::constraintWithItem(
        view->commitBtn, ui::LayoutAttribute::Leading, ui::LayoutRelation::Equal, view,
        ui::LayoutAttribute::Leading, 1, kCommitLeftBesideClose);
}

std::shared_ptr<QVLoginRzView> QVLoginRzView::viewFromXib() {
    return QVPanelParts::loadNib<QVLoginRzView>("QVLoginRzView");
}

void QVLoginRzView::awakeFromNib() {
    closeBtn->layer().borderColor = UIColor_XTExtention::colorWithHexString("#999999").CGColor();
}

void QVLoginRzView::layoutSubviews() {
    // The commit button runs from rzBtnLeft to the panel's right margin.
    const double left = rzBtnLeft->constant;
    ui::Rect frame = commitBtn->frame();
    // Width is the panel width minus the right margin minus left. For example, 315 - 15 - 15 = 285
    // when commit is alone, and 315 - 15 - 157.5 = 142.5 beside close.
    commitBtn->setFrame({{left, frame.minY()}, {bounds().width() - 15 - left, frame.height()}});
}

void QVLoginRzView::setLoginData(std::shared_ptr<LoginResult> data) {
    loginData_ = std::move(data);
    // With null data the verification is treated as optional, so the close button stays visible.
    const bool mandatory = loginData_ && loginData_->isMustRZ;
    closeBtn->setHidden(mandatory);
    rzBtnLeft->constant = mandatory ? kCommitLeftAlone : kCommitLeftBesideClose;
    setNeedsLayout();
}

bool QVLoginRzView::isOK() {
    auto me = self<QVLoginRzView>();
    // Only emptiness is tested; text made of spaces passes.
    if (nameF->text().empty()) {
        CXRMessage::showMessage(std::string("请输入姓名"), me);
        return false;
    }
    if (codeF->text().empty()) {
        CXRMessage::showMessage(std::string("请输入身份证号"), me);
        return false;
    }
    return true;
}

void QVLoginRzView::doCommit() {
    if (!isOK()) return;
    std::weak_ptr<QVLoginRzView> weak = self<QVLoginRzView>();
    NSObject_QVLoginAPI::postRealNameToServerWithRealName(
        nameF->text(), codeF->text(),
        [weak](const rzResult& result) {
            auto me = weak.lock();
            // The shared verification status is updated even if the panel has since been released;
            // a nil or null status stores an empty Text.
            ShareVale::sharedInstance()->setIsRz(result.rzStatus.isNilOrNull()
                                                     ? ShareVale::Text{}
                                                     : ShareVale::Text{result.rzStatus.stringValue()});
            if (!me) return;
            // These fields are written into the LoginResult shared with the owner, so the owner
            // sees the new verification state without being told.
            if (me->loginData_) {
                me->loginData_->isMustRZ = result.isMustRZ;
                me->loginData_->lmitTime = result.lmitTime;
                me->loginData_->rzStatus = result.rzStatus;
            }
            me->finish();
        },
        [weak](const ns::Value& message) {
            if (auto me = weak.lock())
                CXRMessage::showMessage(QVPanelParts::messageText(message),
                                        std::static_pointer_cast<ui::View>(me));
        });
}

void QVLoginRzView::finish() {
    auto keep = self<QVLoginRzView>();  // the block and the removal may drop the owner's reference
    if (rzBlock) rzBlock();
    nameF->setText("");
    codeF->setText("");
    // With a cover, the cover is removed first, and then the panel is detached from it.
    if (isShowCover)
        if (auto cover = superview()) cover->removeFromSuperview();
    removeFromSuperview();
}

void QVLoginRzView::doClose() {
    auto keep = self<QVLoginRzView>();
    nameF->setText("");
    codeF->setText("");
    // With a cover, closing skips rzBlock; without one, it runs rzBlock just as a finished
    // verification does.
    if (isShowCover) {
        if (auto cover = superview()) cover->removeFromSuperview();
    } else if (rzBlock) {
        rzBlock();
    }
    removeFromSuperview();
}

void QVLoginRzView::showDetail() {
    if (goToDetail) goToDetail();
}

void QVLoginRzView::doReceive() {
    const auto& box = ShareVale::sharedInstance()->iosWapBoxUrl;
    // No address has been received, so the tap does nothing.
    if (!box) return;
    // The address comes from the server: only a web page or a known application may open.
    auto url = ns::URL::URLWithString(*box);
    // An address that cannot be parsed, or that the policy refuses, opens nothing.
    if (url && QVWebLinkPolicy::decide(*url) != QVWebLinkPolicy::Decision::Refuse)
        ui::Application::sharedApplication().openURL(*url);
}

bool QVLoginRzView::textFieldShouldReturn(ui::TextField& textField) {
    textField.resignFirstResponder();
    if (&textField == nameF.get()) codeF->becomeFirstResponder();
    return true;
}

void QVLoginRzView::touchesBegan(const std::vector<ui::Touch>&) {
    endEditing(true);
}
