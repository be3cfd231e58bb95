/*
 * Runs the cashier screen for one game order and keeps that order in a function-local static that
 * outlives the screen. loadToPayVCWithroleid stores the order and presents the cashier.
 * viewDidLoad sets neutral factors, fills the labels and asks the server for pay ways. takePayWays
 * stores the rows, balances and discount factors, then selects the first row on the next
 * main-queue turn. Selecting a row, toggling the subsidy or choosing a coupon each end by
 * recomputing realMoney from afterCouponMoney and a factor. popAction stops the poll and clears
 * the derived prices, but keeps the order's identity and callbacks.
 */
#include "channel/screens/pay/QVPayVC.h"
#include "channel/net/QVApiSupport.h"
#include "platform/foundation/Log.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NetWorkManager.h"
#include "channel/net/QVApiPath.h"
#include "channel/screens/assistant/CXRHelperBtn.h"
#include "channel/screens/base/QVBaseNav.h"
#include "channel/screens/pay/QVCouponsVC.h"
#include "channel/screens/pay/QVPayCell.h"
#include "channel/screens/pay/QVPayPrices.h"
#include "channel/screens/pay/QVSuPtbVC.h"
#include "channel/util/CXRWindowManager.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIColor_XTExtention.h"
#include "channel/util/UIImage_QVColor.h"
#include "platform/dispatch/Queue.h"
#include "platform/text/Format.h"
#include "platform/ui/AttributedString.h"
#include "platform/ui/Nib.h"
#include "widgets/hud/QVProgressHUD.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// One order is shared by this file, the payment routes and every late closure. It is created on
// the first call and replaced only by loadToPayVCWithroleid; readers elsewhere go through
// QVPayVC::order().
QVPayOrder& current() {
    static QVPayOrder order;
    return order;
}

// The blocked text doubles as a state marker: setPayViewWithPayStyle compares the coupon button's
// title with it to decide whether to put the prompt back.
constexpr const char* kCouponPrompt = "选择抵扣券";
constexpr const char* kCouponBlocked = "不可使用";

// Purple marks a usable coupon slot; grey marks one the subsidy forbids.
ui::Color couponColor(bool allowed) {
    return UIColor_XTExtention::colorWithHexString(allowed ? "#6137E7" : "#969696");
}

// "%f" of the factor, as the money arithmetic takes it.
std::string factorText(double factor) {
    // Six decimals by printf rules, e.g. a factor of 0.9 becomes "0.900000".
    return ns::format("%f", factor);
}

// The amount, "0" when the arithmetic went below zero.
std::string notNegative(std::string amount) {
    // Only a leading minus is checked, so "-3.5" becomes "0" while an empty amount stays empty.
    return !amount.empty() && amount.front() == '-' ? "0" : amount;
}

// Values the server sends as numbers or texts, read as the platform's floatValue would.
double floatOf(const ns::Value& value) {
    // Narrowing through float keeps only float precision, so 0.85 arrives as about 0.8500000238.
    return static_cast<float>(value.doubleValue());
}

// Runs during static initialisation through an immediately invoked lambda, so all three scenes
// exist under the storyboard name "QVPayVC" before any instantiation below. Only the cashier scene
// gets the extra true flag.
bool registered = [] {
    ui::Storyboard::registerScene(
        "QVPayVC", "QVPayVC", [] { return std::make_shared<QVPayVC>(); }, true);
    ui::Storyboard::registerScene("QVPayVC", "QVCouponsVC", [] { return std::make_shared<QVCouponsVC>(); });
    ui::Storyboard::registerScene("QVPayVC", "QVSuPtbVC", [] { return std::make_shared<QVSuPtbVC>(); });
    return true;
}();

}  // namespace

void QVPayVC::loadToPayVCWithroleid(const std::string& roleid, const std::string& ServiceID,
                                    const std::string& zorAreMoney, const std::string& cpExtend,
                                    const std::string& productName, const std::string& productDesc,
                                    QVPayOrder::Success success, QVPayOrder::Faild faild) {
    QVPayOrder& order = current();
    // The previous order is replaced before the amount check. afterCouponMoney and realMoney start
    // at the full amount with no coupon, and a rejected call still leaves this order current.
    order =
        QVPayOrder{roleid,      ServiceID,   zorAreMoney,  cpExtend,           productName,     productDesc,
                   zorAreMoney, zorAreMoney, std::nullopt, std::move(success), std::move(faild)};
    // A non-numeric amount stops here with a toast and no screen, so none of the order's callbacks
    // run.
    if (!NSString_URLEncode::isNumber(zorAreMoney)) {
        CXRMessage::showMessage(std::string("金额格式异常"));
        return;
    }
    // The helper button stays hidden while the cashier is up; popAction shows it again unless
    // ShareVale hides it.
    CXRHelperBtn::hide();
    auto cashier =
        ui::Storyboard::storyboardWithName("QVPayVC")->instantiateViewControllerWithIdentifier("QVPayVC");
    auto nav = QVBaseNav::withRootViewController(cashier);
    nav->modalPresentationStyle = ui::ModalPresentationStyle::FullScreen;
    auto window = CXRWindowManager::topWindow();
    // Without a top window or root controller, the cashier is only logged as unshown and the
    // helper button stays hidden.
    if (auto root = window ? window->rootViewController() : nullptr) {
        root->presentViewController(nav, true);
    } else {
        ns::Log("QVPayVC: no window to present the cashier on");
    }
}

const QVPayOrder& QVPayVC::order() {
    return current();
}

void QVPayVC::viewDidLoad() {
    QVBaseVC::viewDidLoad();
    // Starts with no rows, so the table is empty until takePayWays fills it.
    dataSource.clear();
    SetBarTitleViewWithTitle("充值中心", UIImage_QVColor::sdkImageNamed("tov_pay_titleIcon"));
    view()->setBackgroundColor(ui::Color::colorWithWhite(250.0 / 255, 1));
    if (auto table = tableView.lock()) {
        table->registerNib("QVPayCell", QVPayCell::kReuseIdentifier);
        table->rowHeight = kRowHeight;
    }
    // Neutral factors of 1.0 make the first initUI show realMoney equal to afterCouponMoney until
    // the server's discount arrives.
    discount = billionDiscount = 1.0;
    finalDiscount = discount;
    initUI();
    loadData();
}

// Shows the product and amount, then recomputes realMoney from afterCouponMoney and the plain
// discount with the "*" operation. It runs before and after the pay ways arrive, so the second
// call picks up the server factor; e.g. amount 100 with discount 0.9 is passed as "100" and
// "0.900000".
void QVPayVC::initUI() {
    const QVPayOrder& order = current();
    if (auto label = productNameL.lock()) label->setText(order.productName);
    // This plain text is replaced by setLinePrice's struck-through list price once a pay way is
    // applied.
    if (auto label = moneyL.lock()) label->setText(ns::format("%@元", order.zorAreMoney));
    current().realMoney =
        NSString_URLEncode::calculateMoney(order.afterCouponMoney, factorText(discount), "*");
    if (auto label = realMoneyL.lock()) label->setText(ns::format("%@元", order.realMoney));
    if (auto label = discountL.lock()) label->setText(QVPayPrices::discountText(discount));
}

void QVPayVC::loadData() {
    // The HUD is hidden by takePayWays or by the failure closure; popAction also hides it.
    QVProgressHUD::showHUDAddedTo(view(), true);
    auto sv = ShareVale::sharedInstance();
    using QVApiSupport::value;
    // Short keys carry the user name and the app, game and channel ids from ShareVale, each
    // converted by QVApiSupport::value.
    ns::Dictionary params{{"zz", value(sv->userName())},
                          {"z", value(sv->appID())},
                          {"b", value(sv->gameID())},
                          {"bb", value(sv->chanelid())}};
    auto self = strongSelf();  // held until the reply
    NetWorkManager::sharedInstance()->PostCouponURL(
        QVApi(QVApiPayWays), ns::Value(std::move(params)),
        [self](const ns::Value& reply) { self->takePayWays(reply); },
        [self](const std::optional<ns::Error>&) {
            // A transport failure only hides the HUD and toasts; the rows stay empty and nothing
            // is selected.
            QVProgressHUD::hideHUDForView(self->view(), true);
            CXRMessage::showMessage(std::string("服务器错误"), self->view());
        });
}

void QVPayVC::takePayWays(const ns::Value& reply) {
    QVProgressHUD::hideHUDForView(view(), true);
    // Any code other than 1 shows the server's msg, or a toast with no text when msg is missing,
    // and leaves the earlier state untouched.
    if (reply["code"].intValue() != 1) {
        CXRMessage::showMessage(
            reply["msg"].isNil() ? std::nullopt : std::optional(reply["msg"].stringValue()), view());
        return;
    }
    // Rows must be an array; anything else keeps the old rows and factors.
    if (!reply["data"].isArray()) {
        CXRMessage::showMessage(std::string("数据格式错误"), view());
        return;
    }
    dataSource = reply["data"].array();
    // These are the balances for the cells: djq from "djq", ptb from "ttb" and xin from
    // "starcoin". Each goes through floatOf, so numeric texts count too.
    djq = floatOf(reply["djq"]);
    ptb = floatOf(reply["ttb"]);
    xin = floatOf(reply["starcoin"]);
    discount = floatOf(reply["discount"]);
    const bool billion = reply["billion"].boolValue();
    // The subsidy row collapses to zero height when the server disallows the subsidy.
    billionViewH->constant = billion ? kBillionRowHeight : 0;
    billionDiscount = floatOf(reply["b_discount"]);
    isBillionSupportCoupon = reply["coupon"].boolValue();
    if (auto label = billionShowL.lock())
        label->setText(ns::format("优惠%.f%%", (1 - billionDiscount) * 100));
    if (auto table = tableView.lock()) table->reloadData();
    // The table is sized to all rows at the fixed row height, e.g. three rows give 150 points.
    tableViewH->constant = static_cast<ui::Float>(dataSource.size()) * kRowHeight;
    view()->setNeedsLayout();
    // Re-run so that realMoney uses the server discount before any row is chosen.
    initUI();
    if (dataSource.empty()) {
        // Nothing to pay with: nothing is selected and the pay button stays off.
        selectedIndex = -1;
        if (auto button = payBtn.lock()) button->setEnabled(false);
        CXRMessage::showMessage(std::string("暂无可用的支付方式"), view());
        return;
    }
    std::weak_ptr<QVPayVC> weak = weakSelf();
    // Selection waits for the next main-queue turn, after reloadData, and holds the screen only
    // weakly. The rows are checked again because the screen may be gone or emptied by then.
    dispatch::Queue::main()->async([weak, billion] {
        auto self = weak.lock();
        if (!self || self->dataSource.empty()) return;
        self->selectedIndex = 0;
        if (auto table = self->tableView.lock())
            table->selectRowAtIndexPath(ui::IndexPath::forRow(0, 0), false,
                                        ui::TableViewScrollPosition::None);
        const ns::Value& first = self->dataSource.front();
        // Row keys: "z" is the pay style, and "c" equals 1 when that way supports the subsidy.
        self->setPayViewWithPayStyle(first["z"].unsignedLongLongValue(), first["c"].intValue());
        if (billion) {
            // A subsidy offer is applied by simulating a tap; the tap handler itself rejects the
            // first row when its "c" is not 1.
            if (auto button = self->billionBtn.lock()) self->doBillionBtnClick(*button);
        }
    });
}

// Returns null when nothing is selected (-1) or the index no longer fits the rows, so callers must
// check before reading.
const ns::Value* QVPayVC::selectedRow() const {
    if (selectedIndex < 0 || selectedIndex >= static_cast<long>(dataSource.size())) return nullptr;
    return &dataSource[static_cast<std::size_t>(selectedIndex)];
}

bool QVPayVC::billionOn() const {
    auto button = billionBtn.lock();
    // Reads the subsidy state from the button itself; a released button counts as off.
    return button && button->isSelected();
}

// Applies a pay way in four steps: drop an unsupported subsidy, pick the factor and coupon
// availability, restore the coupon prompt if needed, then recompute realMoney and the price
// labels. billionOn is re-read after the first step, so its change is seen.
void QVPayVC::setPayViewWithPayStyle(unsigned long style, long supportsBillion) {
    QVPayOrder& order = current();
    payStyle = style;
    auto billion = billionBtn.lock();
    auto coupon = couponBtn.lock();
    // billionOn being true means the button is alive, so billion is not null here.
    if (supportsBillion != 1 && billionOn()) {
        CXRMessage::showMessage(std::string("该支付不支持百亿补贴"), view());
        billion->setSelected(false);
    }
    if (billionOn()) {
        finalDiscount = billionDiscount;
        // With the subsidy on, coupons stay usable only if the server's "coupon" flag allowed
        // them.
        if (isBillionSupportCoupon) {
            isShowCoupon = true;
        } else {
            isShowCoupon = false;
            if (coupon) {
                coupon->setTitle(kCouponBlocked, ui::ControlStateNormal);
                coupon->setTitleColor(couponColor(false), ui::ControlStateNormal);
            }
            // A chosen coupon is dropped and the price goes back to the full amount, so the
            // subsidy factor applies to the whole order.
            order.cid.reset();
            order.afterCouponMoney = order.zorAreMoney;
        }
    } else {
        isShowCoupon = true;
        finalDiscount = discount;
    }
    // The prompt comes back only when no coupon is held and the button still shows the blocked
    // marker, so a chosen coupon's title is kept.
    if (!order.cid && isShowCoupon && coupon &&
        coupon->titleForState(ui::ControlStateNormal) == kCouponBlocked) {
        coupon->setTitle(kCouponPrompt, ui::ControlStateNormal);
        coupon->setTitleColor(couponColor(true), ui::ControlStateNormal);
    }
    // For example, afterCouponMoney "80" with subsidy factor 0.85 feeds "80" and "0.850000" into
    // the "*" operation.
    order.realMoney =
        NSString_URLEncode::calculateMoney(order.afterCouponMoney, factorText(finalDiscount), "*");
    if (auto label = realMoneyL.lock()) label->setText(QVPayPrices::realMoneyText(style, order.realMoney));
    if (auto label = discountL.lock()) label->setText(QVPayPrices::discountText(finalDiscount));
    // The list price always uses the full amount, struck through, whatever coupon or factor
    // applies.
    setLinePrice(QVPayPrices::listPriceText(style, order.zorAreMoney));
}

void QVPayVC::setLinePrice(const std::string& price) {
    auto label = moneyL.lock();
    if (!label) return;
    ui::AttributedString text(price);
    // The strike covers the whole text, from 0 to its length.
    text.addAttribute(ui::StrikethroughStyleAttributeName, ns::Value(1), {0, text.length()});
    label->setAttributedText(text);
}

void QVPayVC::doBillionBtnClick(ui::Button& sender) {
    const ns::Value* row = selectedRow();
    // Without a selected row that supports the subsidy, the toggle is refused and the button state
    // stays unchanged.
    if (!row || (*row)["c"].intValue() != 1) {
        CXRMessage::showMessage(std::string("当前支付不支持百亿补贴"), view());
        return;
    }
    // Toggles first, since setPayViewWithPayStyle reads the new state through billionOn.
    sender.setSelected(!sender.isSelected());
    setPayViewWithPayStyle((*row)["z"].unsignedLongLongValue(), (*row)["c"].intValue());
}

void QVPayVC::goToCoupons(ui::Button&) {
    // isShowCoupon is false only while the subsidy is on and the server forbids coupons.
    if (!isShowCoupon) {
        CXRMessage::showMessage(std::string("百亿补贴不支持抵扣券"), view());
        return;
    }
    const ns::Value* row = selectedRow();
    // Refreshes the factor that applyCoupon will use, falling back to the plain discount when the
    // selected row lacks subsidy support.
    finalDiscount = billionOn() && row && (*row)["c"].intValue() == 1 ? billionDiscount : discount;
    auto chooser = std::dynamic_pointer_cast<QVCouponsVC>(
        ui::Storyboard::storyboardWithName("QVPayVC")->instantiateViewControllerWithIdentifier(
            "QVCouponsVC"));
    // The chooser sees the full amount, not the discounted one.
    chooser->money = current().zorAreMoney;
    std::weak_ptr<QVPayVC> weak = weakSelf();
    // Weak capture means a choice made after the cashier is gone is dropped.
    chooser->couponsBlock = [weak](const QVCouponsModel& model) {
        if (auto self = weak.lock()) self->applyCoupon(model.cid, model.pay_money, model.coupon_money);
    };
    chooser->modalPresentationStyle = ui::ModalPresentationStyle::Custom;
    chooser->modalTransitionStyle = ui::ModalTransitionStyle::CrossDissolve;
    presentViewController(chooser, true);
}

// Takes the coupon off the full amount with the "-" operation, clamps the result at zero, then
// applies finalDiscount; e.g. 100 with a coupon of 20 is passed as "100" and "20" before the
// factor. The button shows the coupon's threshold and value, e.g. "满100减20".
void QVPayVC::applyCoupon(const std::string& cid, const std::string& payMoney,
                          const std::string& couponMoney) {
    QVPayOrder& order = current();
    order.cid = cid;
    if (auto coupon = couponBtn.lock())
        coupon->setTitle(ns::format("满%@减%@", payMoney, couponMoney), ui::ControlStateNormal);
    order.afterCouponMoney =
        notNegative(NSString_URLEncode::calculateMoney(order.zorAreMoney, couponMoney, "-"));
    order.realMoney = notNegative(
        NSString_URLEncode::calculateMoney(order.afterCouponMoney, factorText(finalDiscount), "*"));
    // The price shown is what the pay request will charge (rounded up for coins, vouchers and stars).
    if (auto label = realMoneyL.lock()) label->setText(QVPayPrices::realMoneyText(payStyle, order.realMoney));
}

long QVPayVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource.size());
}

std::shared_ptr<ui::TableViewCell> QVPayVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                            const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVPayCell>(
        table.dequeueReusableCellWithIdentifier(QVPayCell::kReuseIdentifier));
    QVPayCell::Balances balances{ptb, djq, xin};
    // Each cell gets its row plus all three balances.
    cell->setDic(dataSource[static_cast<std::size_t>(path.row)], balances);
    // The separator is hidden only on the last row, e.g. row 2 of 3, since 2 + 1 == 3.
    if (auto line = cell->line.lock()) line->setHidden(path.row + 1 == static_cast<long>(dataSource.size()));
    return cell;
}

void QVPayVC::tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) {
    // Out-of-range rows are ignored. selectedIndex is set before restyling so that later
    // selectedRow calls match this row.
    if (path.row < 0 || path.row >= static_cast<long>(dataSource.size())) return;
    selectedIndex = path.row;
    const ns::Value& row = dataSource[static_cast<std::size_t>(path.row)];
    setPayViewWithPayStyle(row["z"].unsignedLongLongValue(), row["c"].intValue());
}

// Clears only the derived prices and the coupon. Identity, amount and callbacks stay, so closures
// that fire after the close still report with the full amount.
void QVPayVC::popAction() {
    pause();  // no poll outlives the cashier
    QVProgressHUD::hideHUDForView(view(), true);
    if (!ShareVale::sharedInstance()->isHideSuspend) CXRHelperBtn::show();
    QVPayOrder& order = current();
    order.realMoney.clear();
    order.afterCouponMoney.clear();
    order.cid.reset();
    QVBaseVC::popAction();
}
