// What the review cells and the review header share: the author's badges, the like count and its
// button, the like request and the title-level page.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/ViewController.h"
#include "usercenter/reviews/QVPingModel.h"

namespace QVPingBadges {

// The author's avatar, name, time and text.
void fillAuthor(const QVPingModel& model, ui::ImageView& iconView, ui::Label& nameL, ui::Label& timeL,
                ui::Label& showL);
// The VIP badge when the model has one, then the payment badge, 60 from its anchor beside a shown
// VIP badge and 5 without one.
void fillBadges(const QVPingModel& model, ui::ImageView& vipPic, ui::ImageView& payPic,
                ui::LayoutConstraint& payPicLeft);
// The reward badge ("奖励%@金币") from level 1 up, hidden below.
void fillReward(const QVPingModel& model, ui::View& goldView, ui::ImageView& goldPic, ui::Label& goldL);
// The like count, the liked or not liked icon, and the button enabled only while not liked.
void fillLike(const QVPingModel& model, ui::Label& countL, ui::ImageView& icon, ui::Button& button);
// The nib's setup of the reward badge: picture and text turned by -45 degrees.
void tiltReward(ui::View& goldPic, ui::View& goldL);

// The nibs' pieces: the author row (avatar, name, time, badges) and the text under it, the reward
// badge and the like button with its icon and count.
struct AuthorParts {
    std::shared_ptr<ui::ImageView> iconView, vipPic, payPic;
    std::shared_ptr<ui::Label> nameL, timeL, showL;
    std::shared_ptr<ui::LayoutConstraint> payPicLeft;  // from the VIP badge's left edge
};
AuthorParts buildAuthor(ui::View& parent, double width, double textHeight);
struct RewardParts {
    std::shared_ptr<ui::View> goldView;
    std::shared_ptr<ui::ImageView> goldPic;
    std::shared_ptr<ui::Label> goldL;
};
RewardParts buildReward(ui::View& parent, ui::Point origin);
struct LikeParts {
    std::shared_ptr<ui::Button> goodBtn;
    std::shared_ptr<ui::ImageView> icon;
    std::shared_ptr<ui::Label> countL;
};
LikeParts buildLike(ui::View& parent, ui::Point origin);
// Places the payment badge by its constraint (in layoutSubviews).
void placePayBadge(ui::View& vipPic, ui::View& payPic, const ui::LayoutConstraint& payPicLeft);
// Adds the tap on the payment badge that opens the title-level page over the screen.
void tapOpensLevels(ui::View& payPic, std::function<std::shared_ptr<ui::ViewController>()> myVC);

// Likes the review; on the server's "a" 1 the model counts the like and `liked` runs. Failures are
// silent.
void like(const std::shared_ptr<QVPingModel>& model, std::function<void()> liked);
// Pushes the page explaining the authors' title levels on the screen's navigation controller.
void goToWebVc(const std::shared_ptr<ui::ViewController>& myVC);

}  // namespace QVPingBadges
