// The coin recharge scene: the account card, the six preset amounts with the typed-amount field,
// the two pay ways and the pay button.
#include "channel/screens/pay/QVSuPtbVC.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/Screen.h"

namespace {

// Gap around and between the cards; each card is the screen width less twice this.
constexpr ui::Float kPtbMargin = 15;

std::shared_ptr<ui::View> card(ui::Rect frame) {
    auto v = std::make_shared<ui::View>(frame);
    v->setBackgroundColor(ui::Color::whiteColor());
    return v;
}

}  // namespace

// Sets every frame here once from the screen's bounds and keeps weak handles for the controller;
// nothing is placed again at layout.
void QVSuPtbVC::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    const ui::Float width = screen.size.width - 2 * kPtbMargin;
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::colorWithWhite(250.0 / 255, 1));
    setView(root);

    // The cards start below the status and navigation bars, which the root view runs under.
    constexpr ui::Float kNavigationBarHeight = 44;
    // With a top safe inset of 44 this puts the first card at 103; every later card is an offset
    // from it.
    const ui::Float top = ui::screenSafeAreaInsets(screen).top + kNavigationBarHeight + kPtbMargin;
    auto account = card({{kPtbMargin, top}, {width, 70}});
    root->addSubview(account);
    auto icon = std::make_shared<ui::ImageView>(ui::Rect{{12, 12}, {46, 46}});
    auto name = std::make_shared<ui::Label>(ui::Rect{{68, 14}, {width - 80, 20}});
    auto balance = std::make_shared<ui::Label>(ui::Rect{{68, 38}, {width - 80, 20}});
    balance->accessibilityIdentifier = "ptb_balance";
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{icon, name, balance}) account->addSubview(v);
    iconView = icon;
    nameL = name;
    ptbL = balance;

    // Placed 85 below the top of the 70-tall account card, leaving a 15-point gap.
    auto amounts = card({{kPtbMargin, top + 85}, {width, 170}});
    root->addSubview(amounts);
    moneyView = amounts;
    auto presets = std::make_shared<ui::View>(ui::Rect{{0, 10}, {width, 100}});
    amounts->addSubview(presets);
    priceView = presets;
    const char* titles[] = {"10元", "30元", "50元", "100元", "500元", "1000元"};
    // Three presets a row with 10-point gaps at both sides and between; on a 345 width each is
    // about 101.7 wide, and button 4 lands in column 1, row 1, at about x 121.7, y 50.
    const ui::Float cell = (width - 40) / 3;
    for (int i = 0; i < 6; ++i) {
        auto preset = ui::Button::buttonWithType(ui::ButtonType::Custom);
        preset->setFrame({{10 + (i % 3) * (cell + 10), static_cast<ui::Float>(i / 3) * 50}, {cell, 40}});
        preset->setTitle(titles[i], ui::ControlStateNormal);
        preset->setTitleColor(ui::Color::darkGrayColor(), ui::ControlStateNormal);
        preset->layer().cornerRadius = 5;
        // The tag is the pricesArr index plus kFirstPriceTag, which is how the controller turns a
        // tapped button into an amount.
        preset->tag = kFirstPriceTag + i;
        preset->addTarget(self<QVSuPtbVC>(), &QVSuPtbVC::doSelectedPriceBtn, ui::ControlEventTouchUpInside);
        presets->addSubview(preset);
    }
    auto typed = std::make_shared<ui::TextField>(ui::Rect{{10, 120}, {width - 20, 40}});
    typed->placeholder = "输入其他金额";
    typed->keyboardType = ui::KeyboardType::DecimalPad;
    typed->accessibilityIdentifier = "ptb_amount";
    // With the screen as delegate, starting to type clears the chosen preset.
    typed->delegate = self<QVSuPtbVC>();
    amounts->addSubview(typed);
    priceF = typed;

    const ui::Float half = (width - 10) / 2;
    struct Way {
        const char* title;
        const char* image;
        const char* identifier;
        ui::Float x;
    };
    // The wallet comes first and starts with the selected image, matching nowBtn in _initUI;
    // payTypeBtnClick swaps the images later.
    const Way ways[] = {{"Zorare支付", "tov_pay_btnSelectedBg.png", "ptb_way_zorare", kPtbMargin},
                        {"微信支付", "tov_pay_btnNormalBg.png", "ptb_way_wx", kPtbMargin + half + 10}};
    for (const auto& way : ways) {
        // Both boxes sit at top plus 270, 15 below the amounts card that spans top plus 85 to 255.
        auto box = card({{way.x, top + 270}, {half, 50}});
        root->addSubview(box);
        auto mark = std::make_shared<ui::ImageView>(ui::Rect{{12, 15}, {20, 20}});
        mark->setImage(UIImage_QVColor::sdkImageNamed(way.image));
        box->addSubview(mark);
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({{0, 0}, {half, 50}});
        button->setTitle(way.title, ui::ControlStateNormal);
        button->setTitleColor(ui::Color::blackColor(), ui::ControlStateNormal);
        button->accessibilityIdentifier = way.identifier;
        button->addTarget(self<QVSuPtbVC>(), &QVSuPtbVC::payTypeBtnClick, ui::ControlEventTouchUpInside);
        box->addSubview(button);
        // The box on the left, found by its x, is the wallet one.
        if (way.x == kPtbMargin) {
            zorView = box;
            zorareIcon = mark;
            zorareBtn = button;
            button->setSelected(true);
        } else {
            wxView = box;
            wxIcon = mark;
            wxBtn = button;
        }
    }

    auto pay = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Sits 30 below the pay-way boxes, which end at top plus 320.
    pay->setFrame({{kPtbMargin, top + 350}, {width, 44}});
    pay->setTitle("立即充值", ui::ControlStateNormal);
    pay->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    pay->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    pay->layer().cornerRadius = 22;
    pay->accessibilityIdentifier = "ptb_pay";
    pay->addTarget(self<QVSuPtbVC>(), &QVSuPtbVC::doPay, ui::ControlEventTouchUpInside);
    root->addSubview(pay);
}
