#include "channel/screens/pay/QVCouponsModel.h"

#include "platform/text/Format.h"

namespace {

// "%@" of the value; a missing key gives the empty text rather than "(null)".
std::string textOf(const ns::Value& value) {
    return value.isNil() ? std::string() : ns::format("%@", value);
}

}  // namespace

QVCouponsModel QVCouponsModel::initWithDictionary(const ns::Value& dic) {
    QVCouponsModel model;
    model.gamename = textOf(dic["gamename"]);
    model.cid = textOf(dic["cid"]);
    model.coupon_name = textOf(dic["coupon_name"]);
    model.pay_money = textOf(dic["pay_money"]);
    model.coupon_money = textOf(dic["coupon_money"]);
    model.av_time = textOf(dic["av_time"]);
    model.av = textOf(dic["av"]);
    model.gid = dic["gid"];
    return model;
}
