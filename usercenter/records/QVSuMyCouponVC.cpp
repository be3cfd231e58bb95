/*
 * Shows the player's coupons in three tabs over a paged list. The tab bar sets `status`,
 * listParameters sends it, and every tab change restarts from the first page through
 * tableViewDidTriggerHeaderRefresh. Reply rows become coupon models in dataSource, and each cell
 * gets its row's model plus the current status, so its background matches the tab. A tab's index
 * is its button tag minus 10, and that index is used in both kTabTitles and statusArr.
 */
#include "usercenter/records/QVSuMyCouponVC.h"

#include "channel/core/ShareVale.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVApiSupport.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"
#include "usercenter/records/QVSuListSupport.h"
#include "usercenter/records/QVSuMyCouponCell.h"

using QVApiSupport::value;

namespace {
// Same order as statusArr: entry i titles the tab whose tag is 10 + i and whose status is
// statusArr[i].
constexpr const char* kTabTitles[] = {"可用", "已使用", "不可用"};
}

// Built once and cached in topView_. The width comes from the view's bounds at that first call.
std::shared_ptr<ui::View> QVSuMyCouponVC::topView() {
    if (topView_) return topView_;
    const double width = view()->bounds().size.width;
    topView_ = std::make_shared<ui::View>(ui::Rect{{0, QVSuListSupport::top()}, {width, 45}});
    topView_->setBackgroundColor(ui::Color::whiteColor());
    // A 40 by 3 bar at y 42, the bottom of the 45-tall strip; only its x moves between tabs.
    indicator = std::make_shared<ui::View>(ui::Rect{{0, 42}, {40, 3}});
    indicator->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#4958A7"));
    const double third = width / 3;
    for (int i = 0; i < 3; ++i) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({{third * i, 0}, {third, 45}});
        // Tags 10, 11 and 12 let btnClick find the button and index statusArr with tag - 10.
        button->tag = 10 + i;
        button->setTitle(kTabTitles[i], ui::ControlStateNormal);
        button->setTitleColor(UIColor_XTExtention::colorWithHexString("#959697"), ui::ControlStateNormal);
        // The disabled state is the selected look: the current tab is disabled so it can't be
        // tapped again, and it shows the highlight colour.
        button->setTitleColor(UIColor_XTExtention::colorWithHexString("#4958A7"), ui::ControlStateDisabled);
        button->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
        button->addTarget(self<QVSuMyCouponVC>(), &QVSuMyCouponVC::btnClick, ui::ControlEventTouchUpInside);
        topView_->addSubview(button);
        // The first tab starts current, matching status = statusArr[0] in _initUI.
        if (i == 0) {
            button->setEnabled(false);
            button->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
            // Keeps the indicator's y and centres it under the button. For example, width 375
            // gives thirds of 125, so the centre x is 62.5.
            indicator->setCenter({button->center().x, indicator->center().y});
            nowBtn = button;
        }
    }
    topView_->addSubview(indicator);
    return topView_;
}

void QVSuMyCouponVC::viewDidLoad() {
    QVSuPagedListVC::viewDidLoad();
    _initUI();
}

void QVSuMyCouponVC::_initUI() {
    navTitleL->setText("我的抵扣券");
    navTitleL->sizeToFit();
    // Must be set before the refresh at the end of this method, which sends it.
    status = statusArr[0];
    view()->addSubview(topView());
    auto table = tableView();
    table->setBackgroundColor(ui::Color::colorWithRed(245.0 / 255, 245.0 / 255, 245.0 / 255));
    // The table starts right under the tab bar and fills the rest; with top() 64 it starts at 64 +
    // 45 = 109.
    const double top = topView()->frame().origin.y + topView()->frame().size.height;
    const ui::Size size = view()->bounds().size;
    table->setFrame({{0, top}, {size.width, size.height - top}});
    table->registerNib(QVSuMyCouponCell::kIdentifier, QVSuMyCouponCell::kIdentifier);
    table->rowHeight = 100;
    // Loads the first page of usable coupons.
    tableViewDidTriggerHeaderRefresh();
}

void QVSuMyCouponVC::btnClick(ui::Button& sender) {
    if (&sender == nowBtn.get()) return;
    // Finds the sender again by tag to get a shared pointer to it.
    auto tapped = std::dynamic_pointer_cast<ui::Button>(topView()->viewWithTag(sender.tag));
    if (!tapped) return;
    tapped->setEnabled(false);
    nowBtn->setEnabled(true);
    // The previous tab is kept here because nowBtn is replaced before the animation finishes.
    auto old = nowBtn;
    ui::View::animateWithDuration(0.25, [&] {
        tapped->titleLabel()->setFont(ui::Font::systemFontOfSize(16));
        old->titleLabel()->setFont(ui::Font::systemFontOfSize(15));
        indicator->setCenter({tapped->center().x, indicator->center().y});
    });
    nowBtn = tapped;
    // For example, tag 11 gives index 1, which is "2" (used). at() throws for a tag outside 10–12.
    status = statusArr.at(static_cast<std::size_t>(sender.tag - 10));
    tableViewDidTriggerHeaderRefresh();
}

std::string QVSuMyCouponVC::listPath() const {
    return kQVApiTable[QVApiMyCoupon];
}

ns::Dictionary QVSuMyCouponVC::listParameters() const {
    auto sv = ShareVale::sharedInstance();
    // Session values from ShareVale; xiaohao_id is sent as an empty string when it has no text.
    return {{"username", value(sv->userName())},
            {"gid", value(sv->gameID())},
            {"cpsId", value(sv->chanelid())},
            {"appid", value(sv->appID())},
            {"status", status},
            {"xiaohao_id", QVApiSupport::text(sv->xiaohao_id).value_or("")}};
}

void QVSuMyCouponVC::appendRows(const ns::Value& lists) {
    QVSuListSupport::appendModels<QVSuCouponModel>(dataSource(), lists);
}

std::shared_ptr<QVSuCouponModel> QVSuMyCouponVC::modelAt(long row) {
    // at() throws for a row beyond the data source.
    return dataSource().at(static_cast<std::size_t>(row)).objectAs<QVSuCouponModel>();
}

std::shared_ptr<ui::TableViewCell> QVSuMyCouponVC::tableView_cellForRowAtIndexPath(
    ui::TableView& table, const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuMyCouponCell>(
        table.dequeueReusableCellWithIdentifier(QVSuMyCouponCell::kIdentifier, path));
    cell->setModel(modelAt(path.row));
    // The background follows the tab's status, not any field of the model.
    cell->setStatus(status);
    return cell;
}
