// The cashier's scene: the product with its prices, the subsidy row, the coupon row, the pay-way
// list and the pay button, placed from the top as the scene's constraints would.
#include "channel/screens/pay/QVPayVC.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"

namespace {

// Side inset for every row's labels and for the pay button, whose width is the view width less
// twice this; on a 375-point screen that inner width is 345.
constexpr ui::Float kMargin = 15;
// Fixed height of the product header; its four labels are placed between y 12 and 100 inside it.
constexpr ui::Float kHeaderHeight = 110;
constexpr ui::Float kCouponRowHeight = 44;
constexpr ui::Float kPayButtonHeight = 44;

// Makes a label in the system font at the given size, bold when asked; colour and text are left to
// the caller.
std::shared_ptr<ui::Label> label(ui::Float size, bool bold = false) {
    auto l = std::make_shared<ui::Label>();
    l->setFont(bold ? ui::Font::boldSystemFontOfSize(size) : ui::Font::systemFontOfSize(size));
    return l;
}

}  // namespace

// Builds the cashier's views top to bottom and keeps weak handles to the ones later code touches;
// apart from the root, no frame is set here, since viewDidLayoutSubviews places everything on each
// layout pass.
void QVPayVC::loadView() {
    auto root = std::make_shared<ui::View>(ui::Screen::mainScreen().bounds());
    setView(root);
    auto header = std::make_shared<ui::View>();
    header->setBackgroundColor(ui::Color::whiteColor());
    // header_ and the other handles are read back through lock() in layout, so a view that is gone
    // is skipped rather than placed.
    header_ = header;
    root->addSubview(header);
    auto name = label(16, true);
    auto price = label(14);
    price->setTextColor(ui::Color::grayColor());
    auto real = label(24, true);
    real->setTextColor(UIColor_XTExtention::colorWithHexString("#FF5A36"));
    real->accessibilityIdentifier = "pay_real_money";
    auto off = label(14);
    off->setTextColor(UIColor_XTExtention::colorWithHexString("#FF5A36"));
    for (const auto& l : {name, price, real, off}) header->addSubview(l);
    productNameL = name;
    moneyL = price;
    realMoneyL = real;
    discountL = off;

    auto billionRow = std::make_shared<ui::View>();
    billionRow->setBackgroundColor(ui::Color::whiteColor());
    // Clipping lets a zero height hide the title, amount and toggle instead of letting them spill
    // onto the coupon row.
    billionRow->setClipsToBounds(true);
    billionRow_ = billionRow;
    root->addSubview(billionRow);
    auto billionTitle = label(15);
    billionTitle->setText("百亿补贴");
    auto billionShow = label(13);
    billionShow->setTextColor(UIColor_XTExtention::colorWithHexString("#FF5A36"));
    auto billionToggle = ui::Button::buttonWithType(ui::ButtonType::Custom);
    billionToggle->setTitle("未使用", ui::ControlStateNormal);
    // The toggle shows its state through selection, with different titles and colours for normal
    // and selected; doBillionBtnClick handles the tap.
    billionToggle->setTitle("已使用", ui::ControlStateSelected);
    billionToggle->setTitleColor(ui::Color::grayColor(), ui::ControlStateNormal);
    billionToggle->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"),
                                 ui::ControlStateSelected);
    billionToggle->accessibilityIdentifier = "pay_billion";
    billionToggle->addTarget(self<QVPayVC>(), &QVPayVC::doBillionBtnClick, ui::ControlEventTouchUpInside);
    // Added as title, amount, toggle: viewDidLayoutSubviews places this row's views by these
    // positions 0, 1 and 2.
    for (const auto& v : std::vector<std::shared_ptr<ui::View>>{billionTitle, billionShow, billionToggle})
        billionRow->addSubview(v);
    billionShowL = billionShow;
    billionBtn = billionToggle;
    // A height constraint with constant 0; layout reads only its constant to size the subsidy row,
    // so the row takes no space until that constant changes.
    billionViewH = ui::LayoutConstraint::constraintWithItem(billionRow, ui::LayoutAttribute::Height,
                                                            ui::LayoutRelation::Equal, nullptr,
                                                            ui::LayoutAttribute::NotAnAttribute, 1, 0);

    auto couponRow = std::make_shared<ui::View>();
    couponRow->setBackgroundColor(ui::Color::whiteColor());
    couponRow_ = couponRow;
    root->addSubview(couponRow);
    auto couponTitle = label(15);
    couponTitle->setText("抵扣券");
    couponRow->addSubview(couponTitle);
    auto coupon = ui::Button::buttonWithType(ui::ButtonType::Custom);
    coupon->setTitle("选择抵扣券", ui::ControlStateNormal);
    coupon->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    coupon->accessibilityIdentifier = "pay_coupon";
    coupon->addTarget(self<QVPayVC>(), &QVPayVC::goToCoupons, ui::ControlEventTouchUpInside);
    couponRow->addSubview(coupon);
    couponBtn = coupon;

    // The screen is both data source and delegate; the table's height, like the subsidy row's, is
    // read from tableViewH's constant, which also starts at 0.
    auto table = std::make_shared<ui::TableView>();
    table->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    table->dataSource = self<QVPayVC>();
    table->setDelegate(self<QVPayVC>());
    root->addSubview(table);
    tableView = table;
    tableViewH = ui::LayoutConstraint::constraintWithItem(table, ui::LayoutAttribute::Height,
                                                          ui::LayoutRelation::Equal, nullptr,
                                                          ui::LayoutAttribute::NotAnAttribute, 1, 0);

    auto pay = ui::Button::buttonWithType(ui::ButtonType::Custom);
    pay->setTitle("立即支付", ui::ControlStateNormal);
    pay->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    pay->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    // A radius of half the 44-point height gives fully rounded ends.
    pay->layer().cornerRadius = 22;
    pay->accessibilityIdentifier = "pay_button";
    pay->addTarget(self<QVPayVC>(), &QVPayVC::doPay, ui::ControlEventTouchUpInside);
    root->addSubview(pay);
    payBtn = pay;
}

// Lays the rows out in one column by hand: a running y starts below the navigation bar and grows
// by each row's height plus its gap, so every row's position depends on the rows above it.
void QVPayVC::viewDidLayoutSubviews() {
    auto root = view();
    const ui::Float width = root->bounds().size.width;
    ui::Float y = 0;
    if (auto nav = navigationController(); nav && !nav->isNavigationBarHidden()) {
        const ui::Rect bar = nav->navigationBar()->frame();
        // The bar's bottom edge in the root view's space; for a bar at y 44 that is 44 tall and a
        // root at 0 this gives 88. A root that starts below the bar gives a negative value,
        // clamped to 0.
        y = bar.origin.y + bar.size.height - root->frame().origin.y;
        if (y < 0) y = 0;
    }
    const ui::Float inner = width - 2 * kMargin;
    // A row's views in the order the scene added them.
    auto place = [](const std::shared_ptr<ui::View>& row, std::size_t index, ui::Rect frame) {
        // Positions past the row's view count are skipped, so a row with fewer views only loses
        // those frames.
        if (index < row->subviews().size()) row->subviews()[index]->setFrame(frame);
    };
    if (auto header = header_.lock()) {
        header->setFrame({{0, y}, {width, kHeaderHeight}});
        if (auto l = productNameL.lock()) l->setFrame({{kMargin, 12}, {inner, 22}});
        if (auto l = realMoneyL.lock()) l->setFrame({{kMargin, 42}, {inner / 2, 32}});
        // The discount sits in the right half beside the real price; with an inner width of 345 it
        // starts at x 187.5 and is 172.5 wide.
        if (auto l = discountL.lock()) l->setFrame({{kMargin + inner / 2, 48}, {inner / 2, 22}});
        if (auto l = moneyL.lock()) l->setFrame({{kMargin, 80}, {inner, 20}});
        // The 10-point gap after the header, like the one after the coupon row, is added only when
        // that view still exists.
        y += kHeaderHeight + 10;
    }
    if (auto row = billionRow_.lock()) {
        // A missing constraint counts as 0, the same as the starting constant, and no gap follows
        // this row.
        const ui::Float h = billionViewH ? billionViewH->constant : 0;
        row->setFrame({{0, y}, {width, h}});
        place(row, 0, {{kMargin, 11}, {80, 20}});
        place(row, 1, {{kMargin + 85, 11}, {120, 20}});
        // The toggle is right-aligned: on a 375-point width it spans x 290 to 360.
        place(row, 2, {{width - kMargin - 70, 6}, {70, 30}});
        y += h;
    }
    if (auto row = couponRow_.lock()) {
        row->setFrame({{0, y}, {width, kCouponRowHeight}});
        place(row, 0, {{kMargin, 12}, {80, 20}});
        place(row, 1, {{width - kMargin - 160, 7}, {160, 30}});
        y += kCouponRowHeight + 10;
    }
    if (auto table = tableView.lock()) {
        table->setFrame({{0, y}, {width, tableViewH ? tableViewH->constant : 0}});
        y += table->frame().size.height;
    }
    if (auto pay = payBtn.lock()) {
        const ui::Float bottom = root->bounds().size.height - root->safeAreaInsets().bottom - 20;
        // The button sits 20 points above the safe area's bottom unless the rows reach lower, in
        // which case it goes 20 under them; with height 812, bottom inset 34 and y 400 it lands at
        // max(420, 714) = 714.
        pay->setFrame({{kMargin, std::max(y + 20, bottom - kPayButtonHeight)}, {inner, kPayButtonHeight}});
    }
}
