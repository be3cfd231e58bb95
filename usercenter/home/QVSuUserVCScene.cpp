// The scene "QVSuUserVC": the user home's layout, its outlets and the wiring of its controls (the
// shortcut buttons are wired in code, at the first layout).
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Font.h"
#include "platform/ui/GestureRecognizer.h"
#include "usercenter/home/QVSuUserVC.h"

namespace {

// Layout is drawn on a 375-point-wide design; each card is 345 wide at x 15, leaving 15 points on
// each side.
constexpr double kWidth = 375;
constexpr double kCard = kWidth - 30;

// Every text element goes through this: it makes a label of the given frame, font size and hex
// colour, adds it to parent and returns it. Colour defaults to #333333.
std::shared_ptr<ui::Label> label(ui::View& parent, const ui::Rect& frame, double size,
                                 const std::string& text = "", const char* colour = "#333333") {
    auto l = std::make_shared<ui::Label>(frame);
    l->setFont(ui::Font::systemFontOfSize(size));
    l->setTextColor(UIColor_XTExtention::colorWithHexString(colour));
    l->setText(text);
    parent.addSubview(l);
    return l;
}

// A white card, full card width, at the given y inside the parent.
std::shared_ptr<ui::View> card(ui::View& parent, double y, double height) {
    auto v = std::make_shared<ui::View>(ui::Rect{{15, y}, {kCard, height}});
    v->setBackgroundColor(ui::Color::whiteColor());
    parent.addSubview(v);
    return v;
}

// A plain button covering a row or an area, found by its identifier.
std::shared_ptr<ui::Button> area(ui::View& parent, const ui::Rect& frame, const std::string& identifier) {
    auto b = ui::Button::buttonWithType(ui::ButtonType::Custom);
    b->setFrame(frame);
    b->accessibilityIdentifier = identifier;
    parent.addSubview(b);
    return b;
}

// Placed 80 points from the card's right edge (x 265). The selected state shows "已开启" in purple
// and the normal state "已关闭" in grey, so the selected state reads as on.
std::shared_ptr<ui::Button> switchButton(ui::View& parent, double y, const std::string& identifier) {
    auto b = area(parent, {{kCard - 80, y}, {70, 30}}, identifier);
    b->setTitle("已关闭", ui::ControlStateNormal);
    b->setTitle("已开启", ui::ControlStateSelected);
    b->setTitleColor(ui::Color::grayColor(), ui::ControlStateNormal);
    b->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateSelected);
    return b;
}

}  // namespace

void QVSuUserVC::loadView() {
    // A shared pointer to this screen, used as the target of every action wired below.
    auto me = self<QVSuUserVC>();
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {kWidth, 667}});
    root->setBackgroundColor(ui::Color::colorWithWhite(245.0 / 255));
    // The scroll view fills the root and resizes with it; the content size is widened to 860 at
    // the end, once the logout button is placed.
    scrollView = std::make_shared<ui::ScrollView>(root->bounds());
    scrollView->autoresizingMask = ui::ViewAutoresizingFlexibleWidth | ui::ViewAutoresizingFlexibleHeight;
    scrollView->setContentSize({kWidth, 800});
    root->addSubview(scrollView);
    auto& content = *scrollView;

    onePic = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, {kWidth, 200}});
    content.addSubview(onePic);
    twoPic = std::make_shared<ui::ImageView>(ui::Rect{{0, 170}, {kWidth, 30}});
    content.addSubview(twoPic);
    // The close area and its "返回游戏" label share one frame; the area is added first, so the label
    // is drawn over it.
    area(content, {{10, 24}, {80, 30}}, "qvsu.home.close")
        ->addTarget(me, &QVSuUserVC::goBack, ui::ControlEventTouchUpInside);
    label(content, {{10, 24}, {80, 30}}, 15, "返回游戏", "#FFFFFF");

    // The profile card with the balances.
    userView = card(content, 60, 160);
    // The corner radius is half of the 60-point side, which with clipping makes the avatar round.
    iconView = std::make_shared<ui::ImageView>(ui::Rect{{15, 15}, {60, 60}});
    iconView->layer().cornerRadius = 30;
    iconView->setClipsToBounds(true);
    userView->addSubview(iconView);
    nickL = label(*userView, {{85, 15}, {160, 22}}, 17);
    vipPic = std::make_shared<ui::ImageView>(ui::Rect{{85, 40}, {50, 18}});
    userView->addSubview(vipPic);
    // Its x of 90 is nickL's 85 plus 5, the constraint's starting constant. Interaction is enabled
    // for the tap recognizer that _initUI adds.
    payPic = std::make_shared<ui::ImageView>(ui::Rect{{90, 40}, {50, 18}});
    payPic->userInteractionEnabled = true;
    payPic->accessibilityIdentifier = "qvsu.home.payPic";
    userView->addSubview(payPic);
    // payPic.leading = nickL.leading × 1 + 5; setUpUI changes the constant to 60 or 5, and
    // placePayPic applies it to the frame.
    payPicLeft = ui::LayoutConstraint::constraintWithItem(payPic, ui::LayoutAttribute::Leading,
                                                          ui::LayoutRelation::Equal, nickL,
                                                          ui::LayoutAttribute::Leading, 1, 5);
    userView->addConstraint(payPicLeft);
    nameL = label(*userView, {{85, 62}, {190, 18}}, 13, "", "#666666");
    area(*userView, {{kCard - 65, 58}, {50, 26}}, "qvsu.home.copy")
        ->addTarget(me, &QVSuUserVC::doCopy, ui::ControlEventTouchUpInside);
    label(*userView, {{kCard - 65, 58}, {50, 26}}, 13, "复制", "#6137E7");
    xiaohao_nickL = label(*userView, {{85, 82}, {190, 18}}, 13, "", "#666666");
    // The three balance columns are 115 points wide, at x 0, 115 and 230.
    const double third = kCard / 3;
    ptbL = label(*userView, {{0, 110}, {third, 22}}, 17, "0");
    djqL = label(*userView, {{third, 110}, {third, 22}}, 17, "0");
    xinL = label(*userView, {{2 * third, 110}, {third, 22}}, 17, "0");
    // The order matches ptbL, djqL and xinL: platform coins, vouchers and star coins each open
    // their own bill view.
    const std::pair<const char*, void (QVSuUserVC::*)()> balances[] = {{"平台币", &QVSuUserVC::goToPtbVc},
                                                                       {"代金券", &QVSuUserVC::goToBillVc},
                                                                       {"星币", &QVSuUserVC::goToStarsVc}};
    for (int i = 0; i < 3; ++i) {
        const double x = third * i;
        for (auto* value : {ptbL.get(), djqL.get(), xinL.get()})
            value->textAlignment = ui::TextAlignment::Center;
        label(*userView, {{x, 134}, {third, 18}}, 12, balances[i].first, "#999999")->textAlignment =
            ui::TextAlignment::Center;
        // Each tap area covers one column's value and caption, with identifiers
        // "qvsu.home.balance0" to "qvsu.home.balance2".
        area(*userView, {{x, 105}, {third, 50}}, std::string("qvsu.home.balance") + std::to_string(i))
            ->addTarget(me, balances[i].second, ui::ControlEventTouchUpInside);
    }

    // The coupon summary.
    couponView = card(content, 235, 70);
    label(*couponView, {{15, 10}, {120, 20}}, 14, "可领抵扣券");
    couponMoneyL = label(*couponView, {{15, 34}, {120, 26}}, 20, "", "#FF5A3C");
    couponNumL = label(*couponView, {{140, 38}, {100, 20}}, 13, "", "#999999");
    // The whole coupon card is one tap area; the "去领取" label is added after it and drawn on top.
    area(*couponView, couponView->bounds(), "qvsu.home.coupons")
        ->addTarget(me, &QVSuUserVC::goToCouponVc, ui::ControlEventTouchUpInside);
    label(*couponView, {{kCard - 75, 24}, {60, 22}}, 14, "去领取", "#6137E7");

    // The four shortcuts, tagged 10 to 13; the unread badge sits on the message shortcut.
    btnsView = card(content, 320, 80);
    // The order here fixes the tags 10 to 13 (box, messages, chatbot, reservations), which
    // goToOtherVC switches on.
    const std::pair<const char*, const char*> shortcuts[] = {{"游戏盒子", "qv_su_home_box.png"},
                                                             {"消息中心", "qv_su_home_msg.png"},
                                                             {"智能客服", "qv_su_home_kefu.png"},
                                                             {"我的预约", "qv_su_home_order.png"}};
    // Each shortcut is 86.25 points wide.
    const double quarter = kCard / 4;
    for (int i = 0; i < 4; ++i) {
        auto b = area(*btnsView, {{quarter * i, 5}, {quarter, 70}},
                      std::string("qvsu.home.shortcut") + std::to_string(10 + i));
        // viewDidLayoutSubviews looks the buttons up by these tags to wire them and space their
        // image and title.
        b->tag = 10 + i;
        b->setImage(UIImage_QVColor::sdkImageNamed(shortcuts[i].second), ui::ControlStateNormal);
        b->setTitle(shortcuts[i].first, ui::ControlStateNormal);
        b->setTitleColor(UIColor_XTExtention::colorWithHexString("#333333"), ui::ControlStateNormal);
        b->titleLabel()->setFont(ui::Font::systemFontOfSize(12));
    }
    // 2 × 86.25 − 28 gives x 144.5, so the 18-point badge sits near the right edge of the message
    // shortcut, which spans 86.25 to 172.5.
    msgNumL = label(*btnsView, {{quarter * 2 - 28, 8}, {18, 18}}, 10, "", "#FFFFFF");
    msgNumL->setBackgroundColor(ui::Color::redColor());
    msgNumL->textAlignment = ui::TextAlignment::Center;
    // The radius of 9 is half the 18-point size, which makes the badge a circle; it stays hidden
    // until setUpUI gets a count of 1 or more.
    msgNumL->layer().cornerRadius = 9;
    msgNumL->setClipsToBounds(true);
    msgNumL->setHidden(true);

    // Account rows.
    infoView = card(content, 415, 200);
    // Each row is 50 points tall, and its title sits 14 points into the row; the whole row is one
    // tap area bound to its action.
    const std::tuple<const char*, const char*, void (QVSuUserVC::*)()> rows[] = {
        {"手机绑定", "qvsu.home.phone", &QVSuUserVC::showBangView},
        {"实名认证", "qvsu.home.realName", &QVSuUserVC::goToRz},
        {"修改密码", "qvsu.home.password", &QVSuUserVC::showForgetView},
        {"小号管理", "qvsu.home.subAccounts", &QVSuUserVC::goToSubNameVC}};
    for (int i = 0; i < 4; ++i) {
        auto [title, identifier, action] = rows[i];
        auto titleL = label(*infoView, {{15, 50.0 * i + 14}, {150, 22}}, 15, title);
        // Only the phone row's title is kept as an outlet, because setIsBang rewrites it between
        // binding and changing the number.
        if (i == 0) mobileTitleL = titleL;
        area(*infoView, {{0, 50.0 * i}, {kCard, 50}}, identifier)
            ->addTarget(me, action, ui::ControlEventTouchUpInside);
    }
    // The value labels line up with row 0 (phone, y 14) and row 1 (real name, y 64), right-aligned
    // against the card's edge.
    mobileL = label(*infoView, {{kCard - 175, 14}, {160, 22}}, 14, "", "#999999");
    mobileL->textAlignment = ui::TextAlignment::Right;
    rzL = label(*infoView, {{kCard - 175, 64}, {160, 22}}, 14, "", "#999999");
    rzL->textAlignment = ui::TextAlignment::Right;

    // Settings.
    setView = card(content, 630, 150);
    label(*setView, {{15, 14}, {150, 22}}, 15, "自动登录");
    autoLoginBtn = switchButton(*setView, 10, "qvsu.home.autoLogin");
    autoLoginBtn->addTarget(me, &QVSuUserVC::doAutoLoginBtnClick, ui::ControlEventTouchUpInside);
    label(*setView, {{15, 64}, {150, 22}}, 15, "悬浮窗");
    suspendStatusBtn = switchButton(*setView, 60, "qvsu.home.suspend");
    // The floating button starts as shown; autoLoginBtn gets its state from ShareVale in _initUI.
    suspendStatusBtn->setSelected(true);
    suspendStatusBtn->addTarget(me, &QVSuUserVC::doShowOrHideSuspenBtn, ui::ControlEventTouchUpInside);
    label(*setView, {{15, 114}, {150, 22}}, 15, "版本号");
    versionL = label(*setView, {{kCard - 175, 114}, {160, 22}}, 14, "", "#999999");
    versionL->textAlignment = ui::TextAlignment::Right;

    // The settings card ends at 780 (630 + 150), so logout sits at 795 and ends at 839, inside the
    // 860-point content height set below.
    auto logout = area(content, {{15, 795}, {kCard, 44}}, "qvsu.home.logout");
    logout->setTitle("退出登录", ui::ControlStateNormal);
    logout->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    logout->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    logout->layer().cornerRadius = 22;
    logout->addTarget(me, &QVSuUserVC::doLogout, ui::ControlEventTouchUpInside);
    scrollView->setContentSize({kWidth, 860});
    // The root becomes the controller's view only after every outlet exists, which viewDidLoad and
    // _initUI rely on.
    ui::ViewController::setView(root);
}
