// QVPayVC: the channel's cashier for one game order: the pay ways the server allows with the
// player's balances, the discounted price, the subsidy and a coupon; it starts the payment, hands
// wallet payments to the pay plug and WeChat payments to the web pay page, shows the result notice
// and reports the outcome to the caller with the order amount.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/net/NSObject_QVPayAPI.h"
#include "channel/screens/base/QVBaseVC.h"
#include "channel/screens/pay/QVPayNoticeView.h"
#include "platform/dispatch/TimerSource.h"
#include "platform/foundation/Value.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/LayoutConstraint.h"
#include "platform/ui/TableView.h"

// The order open in the cashier; it outlives the screen so that late closures still see it.
struct QVPayOrder {
    using Success = std::function<void(const std::string& status, const std::string& amount)>;
    // (message, code: a text or the server's value, amount)
    using Faild =
        std::function<void(const std::string& message, const ns::Value& code, const std::string& amount)>;

    std::string roleid, ServiceID, zorAreMoney, cpExtend, productName, productDesc;
    std::string realMoney;         // after discount and coupon; cleared on close
    std::string afterCouponMoney;  // after the coupon, before the discount; cleared on close
    std::optional<std::string> cid;
    Success success;
    Faild faild;
};

class QVPayVC : public QVBaseVC, public ui::TableViewDataSource, public ui::TableViewDelegate {
public:
    static constexpr ui::Float kRowHeight = 50;
    static constexpr ui::Float kBillionRowHeight = 42;
    static constexpr int kPollCountdown = 30;   // 31 requests
    static constexpr double kPollInterval = 2;  // seconds

    // Keeps the order and, when the amount is a number, presents the cashier on the top window.
    static void loadToPayVCWithroleid(const std::string& roleid, const std::string& ServiceID,
                                      const std::string& zorAreMoney, const std::string& cpExtend,
                                      const std::string& productName, const std::string& productDesc,
                                      QVPayOrder::Success success, QVPayOrder::Faild faild);
    static const QVPayOrder& order();

    // Outlets, made by the scene (loadView).
    std::weak_ptr<ui::TableView> tableView;
    std::shared_ptr<ui::LayoutConstraint> tableViewH;
    std::weak_ptr<ui::Button> couponBtn, payBtn, billionBtn;
    std::weak_ptr<ui::Label> productNameL, moneyL, realMoneyL, discountL, billionShowL;
    std::shared_ptr<ui::LayoutConstraint> billionViewH;

    ns::Array dataSource;  // pay-way rows: "z" style, "c" subsidy support, "b" name
    unsigned long payStyle = 0;
    double djq = 0, ptb = 0, xin = 0;
    double discount = 1.0;
    double billionDiscount = 1.0;
    bool isBillionSupportCoupon = false;
    double finalDiscount = 1.0;
    bool isShowCoupon = false;
    long selectedIndex = -1;  // none until the pay ways arrive
    std::shared_ptr<dispatch::TimerSource> timer;

    std::shared_ptr<QVPayNoticeView> noticeView();
    std::shared_ptr<ui::View> coverView();

    void loadView() override;
    void viewDidLoad() override;
    void viewDidLayoutSubviews() override;
    void initUI();
    void loadData();
    void setPayViewWithPayStyle(unsigned long style, long supportsBillion);
    void setLinePrice(const std::string& price);
    void doBillionBtnClick(ui::Button& sender);
    void goToCoupons(ui::Button& sender);
    void doPay();
    void goToPayWithType(const std::string&, const std::string&) {}
    void resume() { loadTimer(); }
    void pause();
    void popAction() override;

    long tableView_numberOfRowsInSection(ui::TableView&, long section) override;
    std::shared_ptr<ui::TableViewCell> tableView_cellForRowAtIndexPath(ui::TableView&,
                                                                       const ui::IndexPath&) override;
    std::optional<ui::Float> tableView_heightForRowAtIndexPath(ui::TableView&,
                                                               const ui::IndexPath&) override {
        return kRowHeight;
    }
    void tableView_didSelectRowAtIndexPath(ui::TableView&, const ui::IndexPath& path) override;

    bool shouldAutorotate() const override { return false; }
    std::string className() const override { return "QVPayVC"; }

private:
    std::shared_ptr<QVPayVC> strongSelf() { return std::static_pointer_cast<QVPayVC>(shared_from_this()); }
    std::weak_ptr<QVPayVC> weakSelf() { return strongSelf(); }
    void takePayWays(const ns::Value& reply);
    const ns::Value* selectedRow() const;
    bool billionOn() const;
    void applyCoupon(const std::string& cid, const std::string& payMoney, const std::string& couponMoney);
    // Routes of doPay.
    void goToZorareAppPayWithUrl(const std::string& path);
    void goToGFWxPayWithUrl(const std::string& path);
    void goToPtbPay();
    void goToDjqPay();
    void goToXinPay();
    // Vouchers and star coins: the same order fields, only the server call differs.
    using DiscountBalancePay = decltype(&NSObject_QVPayAPI::doDjqPayWithMoney);
    void payFromDiscountBalance(DiscountBalancePay pay);
    void orderStartRefused(const ns::Value& message);
    void balancePaid(const ns::Value& message);
    void balanceRefused(const ns::Value& message, const ns::Value& code);
    void loadTimer();
    void showNotice();
    void payWithFree();
    void leaveNotice(const std::optional<ns::Error>& error, const std::string& status, bool apply);

    // The scene's rows, placed from the top in viewDidLayoutSubviews.
    std::weak_ptr<ui::View> header_, billionRow_, couponRow_;
    std::shared_ptr<QVPayNoticeView> noticeView_;
    std::shared_ptr<ui::View> coverView_;
    int countdown_ = 0;
};
