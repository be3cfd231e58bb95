/*
 * Runs the coupon-claim screen on top of QVRefreshViewController. A header refresh fetches the
 * claimable vouchers, a row tap claims that voucher, and the bottom button claims all of them. The
 * right bar button pushes the user's own coupons, and the header button opens the box link. Rows
 * live in the base class's dataSource() as values wrapping QVSuCouponModel objects; a claimed
 * voucher stays in the list, but its cell is hidden and its height is 0. The header and the box
 * button are kept weakly and laid out again in viewWillLayoutSubviews.
 */
#include "usercenter/coupons/QVSuCouponVC.h"

#include <algorithm>

#include "channel/core/ShareVale.h"
#include "channel/net/CXRSdpNetTool.h"
#include "channel/net/QVApiPath.h"
#include "channel/util/UIColor_XTExtention.h"
#include "modelmap/NSObject_QVKeyValue.h"
#include "platform/network/URL.h"
#include "platform/ui/Application.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Window.h"
#include "usercenter/coupons/QVSuCouponCell.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/frame/QVSuStoryboard.h"
#include "usercenter/frame/QVSuWebLinks.h"
#include "widgets/toast/CXRMessage.h"

using QVApiSupport::value;

void QVSuCouponVC::loadView() {
    // The scene: a header with the box link above the list and a bottom bar with "claim all".
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 667}});
    auto header = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 120}});
    header->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6036E7"));
    header->autoresizingMask = ui::ViewAutoresizingFlexibleWidth;
    root->addSubview(header);
    // Kept as weak pointers: the view hierarchy owns the header and the button, and
    // viewWillLayoutSubviews moves them only while they exist.
    header_ = header;
    auto box = ui::Button::buttonWithType(ui::ButtonType::Custom);
    // Starting frame only; viewWillLayoutSubviews centres the button again.
    box->setFrame({{15, 70}, {345, 40}});
    box->setTitle("下载盒子领取更多抵扣券", ui::ControlStateNormal);
    box->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    box->setBackgroundColor(ui::Color::colorWithWhite(1, 0.18));
    box->layer().cornerRadius = 20;
    box->addTarget(self<QVSuCouponVC>(), &QVSuCouponVC::goToBox, ui::ControlEventTouchUpInside);
    header->addSubview(box);
    boxBtn_ = box;
    auto all = ui::Button::buttonWithType(ui::ButtonType::Custom);
    all->setFrame({{15, 607}, {345, 44}});
    all->setTitle("一键领取", ui::ControlStateNormal);
    all->setTitleColor(ui::Color::whiteColor(), ui::ControlStateNormal);
    all->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    all->layer().cornerRadius = 22;
    // Stays at the bottom and stretches with the root's width.
    all->autoresizingMask = ui::ViewAutoresizingFlexibleTopMargin | ui::ViewAutoresizingFlexibleWidth;
    all->addTarget(self<QVSuCouponVC>(), &QVSuCouponVC::getAllCoupons, ui::ControlEventTouchUpInside);
    root->addSubview(all);
    setView(root);
}

void QVSuCouponVC::viewDidLoad() {
    QVRefreshViewController::viewDidLoad();
    _initUI();
}

std::shared_ptr<ui::Button> QVSuCouponVC::navBtn() {
    // Built on first use; every later call returns the same button, so the two calls in _initUI
    // see one button.
    if (!navBtn_) {
        navBtn_ = ui::Button::buttonWithType(ui::ButtonType::Custom);
        navBtn_->setFrame({{0, 0}, {80, 25}});
        navBtn_->setTitle("我的抵扣券", ui::ControlStateNormal);
        navBtn_->setTitleColor(ui::Color::darkGrayColor(), ui::ControlStateNormal);
        navBtn_->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
        navBtn_->addTarget(self<QVSuCouponVC>(), &QVSuCouponVC::goToMyCouponVC,
                           ui::ControlEventTouchUpInside);
    }
    return navBtn_;
}

void QVSuCouponVC::_initUI() {
    navTitleL->setText("抵扣券领取");
    navTitleL->sizeToFit();
    // The bar item wraps a holder view sized to the button's own 80 by 25 bounds.
    auto holder = std::make_shared<ui::View>(navBtn()->bounds());
    holder->addSubview(navBtn());
    navigationItem().setRightBarButtonItem(std::make_shared<ui::BarButtonItem>(holder));
    tableView()->setBackgroundColor(ui::Color::colorWithRed(245.0 / 255, 245.0 / 255, 245.0 / 255));
    // The cell is registered before the first refresh, so its reply can dequeue QVSuCouponCell
    // rows.
    tableView()->registerNib(QVSuCouponCell::kIdentifier, QVSuCouponCell::kIdentifier);
    // Called directly to load the list as the screen opens.
    tableViewDidTriggerHeaderRefresh();
}

void QVSuCouponVC::viewWillLayoutSubviews() {
    QVRefreshViewController::viewWillLayoutSubviews();
    auto window = ui::Application::sharedApplication().keyWindow();
    const double inset = window ? window->safeAreaInsets().bottom : 0;
    // A bottom safe-area inset selects the taller bands: top 155 and bottom 106 instead of 131 and
    // 72.
    const double top = inset > 0 ? 155 : 131;
    const double bottom = inset > 0 ? 106 : 72;
    const ui::Size size = view()->bounds().size;
    // e.g. a 667 pt view with no inset puts the table at y 131 with a height of 667 - 131 - 72 =
    // 464 pt.
    tableView()->setFrame({{0, top}, {size.width, size.height - top - bottom}});
    // The header band fills what the navigation bar leaves above the list, its box link in the middle.
    const double barBottom = std::min(topLayoutGuideLength(), top);
    if (auto header = header_.lock()) header->setFrame({{0, 0}, {size.width, top}});
    if (auto box = boxBtn_.lock()) {
        // e.g. with a 64 pt layout guide and top 131, the box gets min(40, 67) = 40 pt and y 64 +
        // (67 - 40) / 2 = 77.5; a guide taller than top is clamped to it, so the height never goes
        // negative.
        const double height = std::min(40.0, top - barBottom);
        box->setFrame({{15, barBottom + (top - barBottom - height) / 2}, {size.width - 30, height}});
    }
}

std::shared_ptr<QVSuCouponModel> QVSuCouponVC::modelAt(long row) {
    // at() throws std::out_of_range for a row outside the list.
    return dataSource().at(static_cast<std::size_t>(row)).objectAs<QVSuCouponModel>();
}

void QVSuCouponVC::tableViewDidTriggerHeaderRefresh() {
    auto sv = ShareVale::sharedInstance();
    // "type" is always "ios"; xiaohao_id comes from the shared state, or is an empty text if none
    // is stored.
    ns::Dictionary parameters{{"username", value(sv->userName())},
                              {"type", "ios"},
                              {"cpsId", value(sv->chanelid())},
                              {"gid", value(sv->gameID())},
                              {"xiaohao_id", QVApiSupport::text(sv->xiaohao_id).value_or("")}};
    std::weak_ptr<QVSuCouponVC> weak = self<QVSuCouponVC>();
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        kQVApiTable[QVApiCouponLists], ns::Value(std::move(parameters)),
        [weak](const ns::Value& reply) {
            auto screen = weak.lock();
            if (!screen) return;
            if (!QVSuReply::isSuccess(reply)) {
                CXRMessage::showMessage(QVSuReply::message(reply), screen->view());
                return;
            }
            // Each refresh replaces the list rather than appending to it.
            screen->dataSource().clear();
            auto models =
                NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<QVSuCouponModel>(reply["c"]["data"]);
            for (auto& model : models.value_or(std::vector<QVSuCouponModel>{})) {
                screen->dataSource().push_back(ns::Value(std::static_pointer_cast<ns::Object>(
                    std::make_shared<QVSuCouponModel>(std::move(model)))));
            }
            // page and totalPage both set to 1 mark the fetched list as a single page.
            screen->page = 1;
            screen->totalPage = 1;
            screen->setShowRefreshFooter(true);
            screen->tableViewDidFinishTriggerHeader(true, true);
        },
        [weak](const ns::Error&) {
            if (auto screen = weak.lock()) screen->tableViewDidFinishTriggerHeader(true, false);
        });
}

void QVSuCouponVC::getCoupon(const ui::IndexPath& path) {
    auto model = modelAt(path.row);
    auto sv = ShareVale::sharedInstance();
    // The voucher's id is sent as text, together with the sub-account currently stored in
    // ShareVale.
    ns::Dictionary parameters{{"cid", model->cid.stringValue()},
                              {"username", value(sv->userName())},
                              {"xiaohao_id", QVApiSupport::text(sv->xiaohao_id).value_or("")}};
    std::weak_ptr<QVSuCouponVC> weak = self<QVSuCouponVC>();
    QVSuReply::post(
        kQVApiTable[QVApiGetCoupon], std::move(parameters), view(), [weak, model, path](const ns::Value&) {
            auto screen = weak.lock();
            if (!screen) return;
            CXRMessage::showMessage("领取成功", screen->view());
            // "1" makes claimed() true, so reloading this row hides its cell and gives it a height
            // of 0 without a refetch.
            model->is_get = "1";
            ui::View::performWithoutAnimation([&] {
                screen->tableView()->reloadRowsAtIndexPaths({path}, ui::TableViewRowAnimation::None);
            });
        });
}

void QVSuCouponVC::getAllCoupons() {
    auto sv = ShareVale::sharedInstance();
    ns::Dictionary parameters{{"gid", value(sv->gameID())},
                              {"username", value(sv->userName())},
                              {"xiaohao_id", QVApiSupport::text(sv->xiaohao_id).value_or("")}};
    std::weak_ptr<QVSuCouponVC> weak = self<QVSuCouponVC>();
    QVSuReply::post(kQVApiTable[QVApiGetCouponAll], std::move(parameters), view(), [weak](const ns::Value&) {
        auto screen = weak.lock();
        if (!screen) return;
        CXRMessage::showMessage("领取成功", screen->view());
        // After a claim-all every voucher is taken, so the list is emptied locally rather than
        // refetched.
        screen->dataSource().clear();
        screen->tableView()->reloadData();
    });
}

void QVSuCouponVC::goToBox() {
    QVSuWebLinks::openBox();
}

void QVSuCouponVC::goToMyCouponVC() {
    auto screen = QVSuStoryboard::makeScreen("QVSuMyCouponVC");
    auto nav = navigationController();
    // Pushes only when the screen can be made and this screen sits in a navigation controller;
    // otherwise the tap does nothing.
    if (screen && nav) nav->pushViewController(screen, true);
}

long QVSuCouponVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource().size());
}

std::shared_ptr<ui::TableViewCell> QVSuCouponVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                                 const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVSuCouponCell>(
        table.dequeueReusableCellWithIdentifier(QVSuCouponCell::kIdentifier, path));
    auto model = modelAt(path.row);
    // Hidden is set on every call because a reused cell may still be hidden from a claimed row.
    cell->setHidden(model->claimed());
    // A claimed row's cell is not filled, since it is hidden and 0 pt high.
    if (!model->claimed()) cell->setModel(model);
    return cell;
}

std::optional<ui::Float> QVSuCouponVC::tableView_heightForRowAtIndexPath(ui::TableView&,
                                                                         const ui::IndexPath& path) {
    // 110 pt matches the cell's built frame; claimed rows collapse to 0.
    return modelAt(path.row)->claimed() ? 0 : 110;
}

void QVSuCouponVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    // A tap on any row sends the claim for that row's voucher.
    getCoupon(path);
}
