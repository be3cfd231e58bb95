/*
 * Maps the cashier's pay-style codes to icon names and to whether a balance shows, and turns
 * amount strings into label texts. Amounts are parsed as float, so every rounding follows
 * single-precision arithmetic.
 */
#include "channel/screens/pay/QVPayPrices.h"

#include <cmath>
#include <cstdlib>

#include "platform/text/Format.h"

namespace QVPayPrices {

std::string iconName(unsigned long style) {
    // Each alternative-path code shares its main code's icon.
    switch (style) {
        case kPtb:
            return "tov_pay_ptbIcon.png";
        case kDjq:
            return "tov_pay_djqIcon.png";
        case kZorare:
        case kZorareOther:
            return "tov_pay_zorareIcon.png";
        case kWx:
        case kWxOther:
            return "tov_pay_wxIcon.png";
        case kXin:
            return "qv_tabbar_xin.png";
        default:
            return "";
    }
}

bool showsBalance(unsigned long style) {
    return style == kPtb || style == kDjq || style == kXin;
}

float floatOf(const std::string& amount) {
    // strtof reads the leading number: "12.5元" gives 12.5, and "abc" gives 0.
    return std::strtof(amount.c_str(), nullptr);
}

// The products stay in float: 5.4f × 10 is exactly 54 there, while in double it is a hair above
// and would round up to 55.
int coinsRoundedUp(const std::string& yuan) {
    // For example, "5.4" gives 54.0f and 54 coins, while "5.41" gives 54.1 and rounds up to 55.
    const float coins = floatOf(yuan) * 10.0f;
    return static_cast<int>(std::ceil(coins));
}

std::string yuanRoundedUp(const std::string& yuan) {
    // For example, "5.1" gives "6".
    return ns::format("%.f", std::ceil(floatOf(yuan)));
}

std::string listPriceText(unsigned long style, const std::string& zorAreMoney) {
    // The list price is not rounded up; "%.f" rounds to the nearest coin.
    if (style == kPtb) return ns::format("%.f平台币", floatOf(zorAreMoney) * 10.0f);
    return ns::format("%@元", zorAreMoney);
}

std::string realMoneyText(unsigned long style, const std::string& realMoney) {
    if (style == kPtb) return ns::format("%d平台币", coinsRoundedUp(realMoney));
    // For example, "9.2" in vouchers shows "10元".
    if (style == kDjq || style == kXin) return yuanRoundedUp(realMoney) + "元";
    return ns::format("%@元", realMoney);
}

std::string discountText(double factor) {
    // For example, a factor of 0.85 gives "（8.5折）".
    return ns::format("（%.1f折）", factor * 10);
}

}  // namespace QVPayPrices
