/*
 * Builds the coupon chooser overlay. loadView makes a dimmed root with a bottom panel whose
 * children are found later by tag. viewDidLoad adds the table, picks the panel's side inset and
 * starts the request. viewDidLayoutSubviews then places every view by hand from that inset.
 * loadData posts the player, game, channel, sub-account and order amount, and adds the coupons it
 * gets back to the list. Tapping a coupon's button hands it to couponsBlock and closes the
 * overlay; the close and box buttons close it too.
 */
#include "channel/screens/pay/QVCouponsVC.h"
#include "channel/net/QVApiSupport.h"

#include <cstdlib>

#include "channel/core/ShareVale.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/base/QVWebLinkPolicy.h"
#include "channel/screens/pay/QVCouponsCell.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/device/DeviceProfile.h"
#include "platform/text/Format.h"
#include "platform/ui/Application.h"
#include "platform/ui/Label.h"
#include "platform/ui/Screen.h"
#include "platform/ui/Window.h"

namespace {

// The panel has a fixed height; the table fills the area below its 44-point title bar.
constexpr ui::Float kPanelHeight = 320;

}  // namespace

// The table is created on first use, so every caller gets the same table, whichever of layout or
// load runs first.
std::shared_ptr<ui::TableView> QVCouponsVC::tableView() {
    if (!tableView_) tableView_ = std::make_shared<ui::TableView>();
    return tableView_;
}

// The scene: a dimmed screen with a white panel at the bottom: a title, a close button, the list
// and a link to the box application's coupons.
void QVCouponsVC::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(screen);
    root->setBackgroundColor(ui::Color::colorWithWhite(0, 0.4));
    setView(root);

    auto panel = std::make_shared<ui::View>();
    panel->setBackgroundColor(ui::Color::colorWithWhite(245.0 / 255, 1));
    panel->layer().cornerRadius = 8;
    root->addSubview(panel);
    couponsView = panel;
    // Only this constraint's constant is used in this code: it holds the panel's side inset for
    // viewDidLayoutSubviews.
    left = ui::LayoutConstraint::constraintWithItem(panel, ui::LayoutAttribute::Leading,
                                                    ui::LayoutRelation::Equal, root,
                                                    ui::LayoutAttribute::Leading, 1, 10);

    auto title = std::make_shared<ui::Label>(ui::Rect{{0, 10}, {0, 24}});
    title->setText("选择抵扣券");
    title->setFont(ui::Font::boldSystemFontOfSize(17));
    title->textAlignment = ui::TextAlignment::Center;
    // Tags 1, 2 and 3 let viewDidLayoutSubviews find the title, the close button and the box
    // button without keeping fields for them.
    title->tag = 1;
    panel->addSubview(title);

    auto close = ui::Button::buttonWithType(ui::ButtonType::Custom);
    close->setTitle("关闭", ui::ControlStateNormal);
    close->setTitleColor(ui::Color::darkGrayColor(), ui::ControlStateNormal);
    close->accessibilityIdentifier = "coupons_close";
    close->tag = 2;
    close->addTarget(self<QVCouponsVC>(), &QVCouponsVC::doCancel, ui::ControlEventTouchUpInside);
    panel->addSubview(close);

    auto box = ui::Button::buttonWithType(ui::ButtonType::Custom);
    box->setTitle("去盒子领取更多抵扣券", ui::ControlStateNormal);
    box->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    box->accessibilityIdentifier = "coupons_box";
    box->tag = 3;
    box->addTarget(self<QVCouponsVC>(), &QVCouponsVC::goToGameBox, ui::ControlEventTouchUpInside);
    panel->addSubview(box);
}

void QVCouponsVC::viewDidLayoutSubviews() {
    auto panel = couponsView.lock();
    if (!panel) return;
    const ui::Rect bounds = view()->bounds();
    // Without a constraint the inset falls back to 10.
    const ui::Float inset = left ? left->constant : 10;
    // For example, on a 375 by 667 screen with inset 10, the panel sits at (10, 337) and is 355 by
    // 320.
    panel->setFrame(
        {{inset, bounds.size.height - kPanelHeight - 10}, {bounds.size.width - 2 * inset, kPanelHeight}});
    const ui::Float width = panel->bounds().size.width;
    if (auto title = panel->viewWithTag(1)) title->setFrame({{0, 10}, {width, 24}});
    if (auto close = panel->viewWithTag(2)) close->setFrame({{width - 60, 8}, {50, 28}});
    // The box button covers the bottom 40 points of the table's area, which is why the table gets
    // a bottom inset of 50.
    if (auto box = panel->viewWithTag(3)) box->setFrame({{0, kPanelHeight - 40}, {width, 30}});
    tableView()->setFrame({{0, 44}, {width, kPanelHeight - 44}});
}

void QVCouponsVC::viewDidLoad() {
    auto panel = couponsView.lock();
    auto table = tableView();
    // The table goes into the panel only if loadView's panel is still there.
    if (panel) panel->addSubview(table);
    table->dataSource = self<QVCouponsVC>();
    table->setDelegate(self<QVCouponsVC>());
    // Wider than high on a device with a bottom inset: keep clear of the rounded corners.
    const ui::Size screen = ui::Screen::mainScreen().bounds().size;
    auto key = ui::Application::sharedApplication().keyWindow();
    const bool notched = key && key->safeAreaInsets().bottom > 0;
    // atoi reads only the leading major number, so "11.2" gives 11 and "9.3" gives 9.
    const bool ios11 = std::atoi(dev::DeviceProfile::current().systemVersion.c_str()) >= 11;
    // For example, an 812 by 375 landscape screen on system 12 with a bottom safe inset of 21
    // gives 40; the same device in portrait gives 10.
    if (left) left->constant = screen.width > screen.height && ios11 && notched ? 40 : 10;
    table->rowHeight = kRowHeight;
    table->registerNib("QVCouponsCell", QVCouponsCell::kReuseIdentifier);
    ui::EdgeInsets insets = table->contentInset();
    // This lets the last row scroll above the box button.
    insets.bottom = 50;
    table->setContentInset(insets);
    loadData();
}

void QVCouponsVC::loadData() {
    auto sv = ShareVale::sharedInstance();
    using QVApiSupport::value;
    ns::Dictionary params{{"z", value(sv->userName())},
                          {"b", value(sv->appID())},
                          {"e", value(sv->gameID())},
                          {"f", value(sv->chanelid())},
                          {"mm", money},
                          {"xiaohao_id", ns::format("%@", sv->xiaohao_id)}};
    // The reply only holds the chooser weakly, so a reply that arrives after the overlay has
    // closed is dropped.
    std::weak_ptr<QVCouponsVC> weak = self<QVCouponsVC>();
    NetWorkManager::sharedInstance()->PostCouponURL(
        QVApi(QVApiPayCoupons), ns::Value(std::move(params)),
        [weak](const ns::Value& reply) {
            auto chooser = weak.lock();
            // Only code 1 with an array in "data" fills the list; any other reply leaves it as it
            // is.
            if (!chooser || reply["code"].intValue() != 1 || !reply["data"].isArray()) return;
            // Rows are added to what dataSource already holds.
            for (const auto& row : reply["data"].array())
                chooser->dataSource.push_back(QVCouponsModel::initWithDictionary(row));
            chooser->tableView()->reloadData();
        },
        nullptr);
}

std::shared_ptr<ui::TableViewCell> QVCouponsVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& path) {
    // This assumes the cell registered for this identifier is a QVCouponsCell.
    auto cell = std::dynamic_pointer_cast<QVCouponsCell>(
        table.dequeueReusableCellWithIdentifier(QVCouponsCell::kReuseIdentifier));
    cell->setModel(dataSource[static_cast<std::size_t>(path.row)]);
    std::weak_ptr<QVCouponsVC> weak = self<QVCouponsVC>();
    // The cell's block is set again on each reuse, so it always forwards to this chooser. With no
    // couponsBlock set, a tap does nothing and the overlay stays open.
    cell->couponsBlock = [weak](const QVCouponsModel& model) {
        auto chooser = weak.lock();
        if (!chooser || !chooser->couponsBlock) return;
        chooser->couponsBlock(model);
        chooser->dismissViewControllerAnimated(true);
    };
    return cell;
}

void QVCouponsVC::doCancel(ui::Button&) {
    dismissViewControllerAnimated(true);
}

void QVCouponsVC::goToGameBox(ui::Button&) {
    // The address comes from the server: only a web page or a known application may open.
    auto url = ns::URL::URLWithString(ShareVale::sharedInstance()->iosWapBoxUrl.value_or(""));
    // A missing or unparsable address, or one the policy refuses, opens nothing; either way the
    // overlay closes.
    if (url && QVWebLinkPolicy::decide(*url) != QVWebLinkPolicy::Decision::Refuse)
        ui::Application::sharedApplication().openURL(*url);
    dismissViewControllerAnimated(true);
}
