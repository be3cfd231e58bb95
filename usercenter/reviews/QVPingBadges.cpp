/*
 * Shared building and filling for the review cell and review header. The build functions make
 * views and return them as parts, and the fill functions write a model into those parts.
 * placePayBadge applies the payment badge's offset at layout time. like posts a like and updates
 * the model on success. The fill functions read only the model and work on views passed by
 * reference, so any owner of the parts can reuse them.
 */
#include "usercenter/reviews/QVPingBadges.h"

#include <numbers>

#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/base/UIImageView_QVExtension.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/text/Format.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/frame/QVSuWebVC.h"
#include "usercenter/welfare/QVSuSdpPost.h"

namespace QVPingBadges {

void fillAuthor(const QVPingModel& model, ui::ImageView& iconView, ui::Label& nameL, ui::Label& timeL,
                ui::Label& showL) {
    // "qv_noPic.png" is shown as a placeholder while the avatar loads from its URL.
    UIImageView_QVExtension::setGameIconWithUrlStr(iconView, model.avatar, "qv_noPic.png");
    nameL.setText(model.full_name);
    timeL.setText(model.createtime);
    showL.setText(model.content);
}

void fillBadges(const QVPingModel& model, ui::ImageView& vipPic, ui::ImageView& payPic,
                ui::LayoutConstraint& payPicLeft) {
    // An empty vippic hides the VIP badge.
    const bool vip = !model.vippic.empty();
    vipPic.setHidden(!vip);
    if (vip) UIImageView_QVExtension::setGameIconWithUrlStr(vipPic, model.vippic, "");
    // The payment badge shows only when paypic is a non-empty dictionary; its picture URL is
    // paypic's "pic" entry formatted as text.
    const bool pay = model.paypic.isDictionary() && model.paypic.count() > 0;
    payPic.setHidden(!pay);
    if (!pay) return;
    // Only the offset is stored here; placePayBadge applies it at layout. For example, with the
    // VIP badge at x 190, the payment badge goes to 250 when the VIP badge is shown and 195 when
    // it is not.
    payPicLeft.constant = vip ? 60 : 5;
    UIImageView_QVExtension::setGameIconWithUrlStr(payPic, ns::format("%@", model.paypic["pic"]), "");
}

void fillReward(const QVPingModel& model, ui::View& goldView, ui::ImageView& goldPic, ui::Label& goldL) {
    // A level of 0, below 0 or unparsable hides the whole reward view. The image name uses the
    // level text, so "2" gives "qv_tab_ping_gold2.png". Level 1 gets one text colour and higher
    // levels another.
    const int level = model.level.intValue();
    goldView.setHidden(level < 1);
    if (level < 1) return;
    goldPic.setImage(UIImage_QVColor::sdkImageNamed(ns::format("qv_tab_ping_gold%@.png", model.level)));
    goldL.setText(ns::format("奖励%@金币", model.goldcoin));
    goldL.setTextColor(UIColor_XTExtention::colorWithHexString(level == 1 ? "#6137E7" : "#e6a04d"));
}

void fillLike(const QVPingModel& model, ui::Label& countL, ui::ImageView& icon, ui::Button& button) {
    countL.setText(ns::format("%@", model.good));
    // isgood's integer picks the icon, so 1 gives "qv_tab_ping_good1.png". The button stays
    // disabled while liked, so a review can't be liked twice from it.
    icon.setImage(
        UIImage_QVColor::sdkImageNamed(ns::format("qv_tab_ping_good%d.png", model.isgood.intValue())));
    button.setEnabled(!model.isgood.boolValue());
}

void tiltReward(ui::View& goldPic, ui::View& goldL) {
    // The same -45 degree turn on picture and text keeps the label along the picture's slant.
    const auto tilt = cg::AffineTransform::rotation(-std::numbers::pi / 4);
    goldPic.setTransform(tilt);
    goldL.setTransform(tilt);
}

AuthorParts buildAuthor(ui::View& parent, double width, double textHeight) {
    AuthorParts parts;
    parts.iconView = std::make_shared<ui::ImageView>(ui::Rect{{16, 16}, {40, 40}});
    // A radius of half the 40-point side, with clipping, makes the avatar round.
    parts.iconView->layer().cornerRadius = 20;
    parts.iconView->setClipsToBounds(true);
    parent.addSubview(parts.iconView);
    parts.nameL = std::make_shared<ui::Label>(ui::Rect{{66, 16}, {120, 20}});
    parts.nameL->setFont(ui::Font::systemFontOfSize(14, ui::FontWeightMedium));
    parent.addSubview(parts.nameL);
    parts.timeL = std::make_shared<ui::Label>(ui::Rect{{66, 38}, {160, 16}});
    parts.timeL->setFont(ui::Font::systemFontOfSize(12));
    parts.timeL->setTextColor(ui::Color::grayColor());
    parent.addSubview(parts.timeL);
    parts.vipPic = std::make_shared<ui::ImageView>(ui::Rect{{190, 16}, {50, 20}});
    parent.addSubview(parts.vipPic);
    parts.payPic = std::make_shared<ui::ImageView>(ui::Rect{{250, 16}, {50, 20}});
    // Lets the tap added by tapOpensLevels reach the badge.
    parts.payPic->userInteractionEnabled = true;
    parent.addSubview(parts.payPic);
    // Created here and not added to any view. It holds the payment badge's offset, starting at 60,
    // and placePayBadge applies it to frames.
    parts.payPicLeft = ui::LayoutConstraint::constraintWithItem(parts.payPic, ui::LayoutAttribute::Left,
                                                                ui::LayoutRelation::Equal, parts.vipPic,
                                                                ui::LayoutAttribute::Left, 1, 60);
    // Full width minus 16 on each side; the text grows with its parent in both directions.
    parts.showL = std::make_shared<ui::Label>(ui::Rect{{16, 66}, {width - 32, textHeight}});
    parts.showL->setFont(ui::Font::systemFontOfSize(13));
    parts.showL->setNumberOfLines(0);
    parts.showL->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    parent.addSubview(parts.showL);
    return parts;
}

RewardParts buildReward(ui::View& parent, ui::Point origin) {
    RewardParts parts;
    parts.goldView = std::make_shared<ui::View>(ui::Rect{origin, {90, 60}});
    // The flexible left margin keeps the badge at the parent's right edge as the parent widens.
    parts.goldView->autoresizingMask = ui::ViewAutoresizingFlexibleLeftMargin;
    // The picture fills the right 60 of the 90-wide badge, and the label spans the whole width at
    // y 20.
    parts.goldPic = std::make_shared<ui::ImageView>(ui::Rect{{30, 0}, {60, 60}});
    parts.goldView->addSubview(parts.goldPic);
    parts.goldL = std::make_shared<ui::Label>(ui::Rect{{0, 20}, {90, 16}});
    parts.goldL->setFont(ui::Font::systemFontOfSize(10));
    parts.goldL->textAlignment = ui::TextAlignment::Center;
    parts.goldView->addSubview(parts.goldL);
    parent.addSubview(parts.goldView);
    return parts;
}

LikeParts buildLike(ui::View& parent, ui::Point origin) {
    LikeParts parts;
    parts.goodBtn = ui::Button::buttonWithType(ui::ButtonType::Custom);
    parts.goodBtn->setFrame({origin, {70, 24}});
    // Keeps the button at the parent's bottom-right corner as the parent resizes.
    parts.goodBtn->autoresizingMask =
        ui::ViewAutoresizingFlexibleLeftMargin | ui::ViewAutoresizingFlexibleTopMargin;
    parts.icon = std::make_shared<ui::ImageView>(ui::Rect{{0, 2}, {20, 20}});
    parts.goodBtn->addSubview(parts.icon);
    parts.countL = std::make_shared<ui::Label>(ui::Rect{{24, 2}, {46, 20}});
    parts.countL->setFont(ui::Font::systemFontOfSize(12));
    parts.countL->setTextColor(ui::Color::grayColor());
    parts.goodBtn->addSubview(parts.countL);
    parent.addSubview(parts.goodBtn);
    return parts;
}

void placePayBadge(ui::View& vipPic, ui::View& payPic, const ui::LayoutConstraint& payPicLeft) {
    ui::Rect frame = payPic.frame();
    // The x is the VIP badge's x plus the constant, whether or not the VIP badge is shown; the
    // rest of the frame is unchanged.
    frame.origin.x = vipPic.frame().origin.x + payPicLeft.constant;
    payPic.setFrame(frame);
}

void tapOpensLevels(ui::View& payPic, std::function<std::shared_ptr<ui::ViewController>()> myVC) {
    // The provider is called at tap time, so the screen is looked up only then; goToWebVc does
    // nothing when it yields null.
    payPic.addGestureRecognizer(
        std::make_shared<ui::TapGestureRecognizer>([myVC](ui::GestureRecognizer&) { goToWebVc(myVC()); }));
}

void like(const std::shared_ptr<QVPingModel>& model, std::function<void()> liked) {
    // The session's username and appid, plus the review's id as text.
    auto parameters = QVSuSdpPost::sessionParameters({"username", "appid"});
    parameters.set("comments_id", ns::format("%@", model->Id));
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        kQVApiTable[QVApiCommentsGood], ns::Value(std::move(parameters)),
        [model, liked](const ns::Value& reply) {
            // Only a successful reply changes the model; failures are ignored, so the button stays
            // enabled.
            if (!QVSuReply::isSuccess(reply)) return;
            model->isgood = 1;
            // good is read as an integer and stored plus one, so "5" becomes 6. liked runs after
            // this update, so a redraw sees the new count.
            model->good = model->good.intValue() + 1;
            if (liked) liked();
        },
        [](const ns::Error&) {});
}

void goToWebVc(const std::shared_ptr<ui::ViewController>& myVC) {
    // The page's address is the base URL followed by "Agreement/tx".
    if (myVC)
        QVSuWebVC::pushFrom(*myVC, "用户头衔等级说明",
                            ns::format("%@Agreement/tx", kQVApiTable[QVApiBaseURL]));
}

}  // namespace QVPingBadges
