// QVSuCouponModel: one voucher of the coupon centre that the player can claim, as the server lists it.
#pragma once

#include <string>

#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

struct QVSuCouponModel : ns::Object {
    std::string gamename;      // the game the voucher is for
    std::string time;          // validity, shown as it comes
    ns::Value cid;             // the voucher's id
    std::string coupon_money;  // its value
    std::string pay_money;     // the least payment it needs
    std::string is_get;        // claimed when its boolValue is YES
    std::string end_time;

    bool claimed() const { return ns::number::boolFromString(is_get); }
};
RT_PROPERTIES(QVSuCouponModel, gamename, time, cid, coupon_money, pay_money, is_get, end_time)
