/*
 * Converts an order's text fields and formats the order for logging.
 */
#include "aggregator/core/DARIRedudERIPayOrderInfo.h"

#include "platform/text/Format.h"

void DARIRedudERIPayOrderInfo::setQuantifier(const ns::Value& v) {
    // Only null becomes ""; nil still goes through `description()` and stores the nil text.
    quantifier_ = v.isNull() ? ns::Value("") : ns::Value(v.description());
}

std::string DARIRedudERIPayOrderInfo::description() const {
    // Count is printed as unsigned long and amount with two decimals, for example 6 becomes
    // "6.00".
    return ns::format(
        "订单信息：\n商品ID:%@\n商品名称:%@\ncp订单ID:%@\n数量:%lu\n总价:%.2f\n回调地址:%@\n扩展参数:%@",
        goodsID_, productName_, cpOrderID_, static_cast<unsigned long>(count), static_cast<double>(amount),
        callbackUrl_, extrasParams_);
}
