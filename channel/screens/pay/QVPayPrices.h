// QVPayPrices: the cashier's price rules: pay style codes and what each shows, amounts rounded up
// in single precision (1 yuan = 10 platform coins) and the label texts built from them.
#pragma once

#include <string>

namespace QVPayPrices {

// The "z" of a pay-way row.
enum PayStyle : unsigned long {
    kPtb = 1,           // platform coins
    kDjq = 4,           // vouchers
    kZorare = 5,        // wallet application
    kWx = 6,            // WeChat H5 page
    kXin = 10,          // star coins
    kZorareOther = 31,  // wallet application, alternative path
    kWxOther = 32,      // WeChat H5 page, alternative path
};

// The row's icon in the SDK bundle ("" for a style without one).
std::string iconName(unsigned long style);
// Whether the row shows a balance (coins, vouchers and star coins).
bool showsBalance(unsigned long style);

// The amount text read as a single-precision number (leading number; 0 when none).
float floatOf(const std::string& amount);
// Platform coins for a yuan amount: amount × 10 rounded up, in single precision.
int coinsRoundedUp(const std::string& yuan);
// Whole yuan rounded up, in single precision, as "%.f" text.
std::string yuanRoundedUp(const std::string& yuan);

// The struck-through list price: "%.f平台币" of the amount × 10 for coins, else "%@元".
std::string listPriceText(unsigned long style, const std::string& zorAreMoney);
// The price to pay as the request will charge it: "%d平台币" of coins rounded up, "%.f元" rounded up
// for vouchers and star coins, else "%@元" of the amount.
std::string realMoneyText(unsigned long style, const std::string& realMoney);
// "（%.1f折）" of the factor × 10.
std::string discountText(double factor);

}  // namespace QVPayPrices
