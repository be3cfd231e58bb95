/*
 * Builds the review header shown on the reply screen, laid out for a 375-point width. It holds an
 * author row, a reward badge and a like button, all from QVPingBadges. The view references are
 * copied onto the head before awakeFromNib runs. setModel fills the author, like, reward and badge
 * views. A like tap runs doGoodBtnClick, which repaints only the like views once the request
 * answers.
 */
#include "usercenter/reviews/QVPingTwoHead.h"

#include "platform/ui/Nib.h"
#include "usercenter/reviews/QVPingBadges.h"

namespace {

constexpr double kHeight = 147.5;

std::vector<std::shared_ptr<ui::View>> buildHead(const std::shared_ptr<ui::Responder>&) {
    auto head = std::make_shared<QVPingTwoHead>(ui::Rect{{0, 0}, {375, kHeight + 20}});
    head->setBackgroundColor(ui::Color::whiteColor());
    auto author = QVPingBadges::buildAuthor(*head, 375, 20);
    auto reward = QVPingBadges::buildReward(*head, {285, 0});
    // kHeight + 20 - 40 gives y 127.5, which puts the like button 40 points above the bottom edge
    // of the built view.
    auto like = QVPingBadges::buildLike(*head, {289, kHeight + 20 - 40});
    like.goodBtn->addTarget(head, &QVPingTwoHead::doGoodBtnClick, ui::ControlEventTouchUpInside);
    head->iconView = author.iconView;
    head->nameL = author.nameL;
    head->timeL = author.timeL;
    head->showL = author.showL;
    head->vipPic = author.vipPic;
    head->payPic = author.payPic;
    head->payPicLeft = author.payPicLeft;
    head->goldView = reward.goldView;
    head->goldPic = reward.goldPic;
    head->goldL = reward.goldL;
    head->goodBtn = like.goodBtn;
    head->goodPic = like.icon;
    head->goodL = like.countL;
    head->awakeFromNib();
    return {head};
}

KX_REGISTER_NIB("QVPingTwoHead", buildHead);

}  // namespace

void QVPingTwoHead::awakeFromNib() {
    QVPingBadges::tiltReward(*goldPic.lock(), *goldL.lock());
    std::weak_ptr<QVPingTwoHead> weak = self<QVPingTwoHead>();
    QVPingBadges::tapOpensLevels(*payPic.lock(), [weak] {
        auto head = weak.lock();
        return head ? head->myVC.lock() : nullptr;
    });
}

void QVPingTwoHead::setModel(std::shared_ptr<QVPingModel> model) {
    model_ = std::move(model);
    if (!model_) return;
    QVPingBadges::fillAuthor(*model_, *iconView.lock(), *nameL.lock(), *timeL.lock(), *showL.lock());
    QVPingBadges::fillLike(*model_, *goodL.lock(), *goodPic.lock(), *goodBtn.lock());
    QVPingBadges::fillReward(*model_, *goldView.lock(), *goldPic.lock(), *goldL.lock());
    QVPingBadges::fillBadges(*model_, *vipPic.lock(), *payPic.lock(), *payPicLeft);
    setNeedsLayout();
}

void QVPingTwoHead::doGoodBtnClick() {
    if (!model_) return;
    std::weak_ptr<QVPingTwoHead> weak = self<QVPingTwoHead>();
    // The model is captured so that an answer arriving after the head is freed, or after it was
    // given another model, changes nothing.
    auto model = model_;
    QVPingBadges::like(model, [weak, model] {
        auto head = weak.lock();
        if (!head || head->model_ != model) return;
        QVPingBadges::fillLike(*model, *head->goodL.lock(), *head->goodPic.lock(), *head->goodBtn.lock());
    });
}

void QVPingTwoHead::layoutSubviews() {
    // The base call is ui::View's layout, because the head is a plain view rather than a cell.
    ui::View::layoutSubviews();
    QVPingBadges::placePayBadge(*vipPic.lock(), *payPic.lock(), *payPicLeft);
}
