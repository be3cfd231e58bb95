// QVCouponsModel: one coupon usable on the order open in the cashier, as the channel server lists it.
#pragma once

#include <string>

#include "platform/foundation/Value.h"

struct QVCouponsModel {
    std::string gamename;
    std::string cid;  // "%@" text of the value
    std::string coupon_name;
    std::string pay_money;     // minimum order amount in yuan, "%@" text
    std::string coupon_money;  // amount taken off in yuan, "%@" text
    std::string av_time;
    std::string av;  // "1" when it can be used on this order
    ns::Value gid;   // 0 for a coupon valid for all games

    static QVCouponsModel initWithDictionary(const ns::Value& dic);
};
