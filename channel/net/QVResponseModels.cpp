/*
 * Fills each reply model from a decoded reply dictionary by reading fixed short keys, either at
 * the top level or under a nested "data" object. Fields keep the raw values, except the flags read
 * through boolValue and two fields turned into description text by describedText. The same letter
 * maps to different fields from model to model, for example "b" is userName in LoginResult but
 * mesage in rzResult, so each mapping must match its own reply.
 */
#include "channel/net/QVResponseModels.h"

namespace {

// The "%@" text of a value that is present; nil stays nil.
ns::Value describedText(const ns::Value& value) {
    // Checked first so an absent value stays nil instead of becoming the description text of nil.
    if (value.isNil()) return {};
    return ns::Value(value.description());
}

}  // namespace

// Every model declares its own responseWithDic, so this one only runs when called on the base type
// directly.
QVBaseResponse QVBaseResponse::responseWithDic(const ns::Value&) {
    return {};
}

LoginResult LoginResult::responseWithDic(const ns::Value& dic) {
    LoginResult r;
    r.code = dic["z"];
    r.userName = dic["b"];
    r.urserPwd = dic["c"];
    r.sign = dic["d"];
    r.sinceTime = dic["e"];
    r.mesage = dic["x"];
    r.sid = dic["sid"];
    r.rz = dic["rz"];
    r.isCancel = dic["ic"];
    r.isck = dic["isck"];
    // Unlike the other fields, the flag keeps no raw value: the default false is always
    // overwritten by boolValue's result.
    r.isMustRZ = dic["frz"].boolValue();
    r.rzStatus = dic["nrz"];
    r.lmitTime = dic["lmit"];
    return r;
}

RegisterResult RegisterResult::responseWithDic(const ns::Value& dic) {
    RegisterResult r;
    r.code = dic["z"];
    r.userName = dic["b"];
    r.userPwd = dic["c"];
    r.mesage = dic["d"];
    return r;
}

rzResult rzResult::responseWithDic(const ns::Value& dic) {
    rzResult r;
    r.code = dic["z"];
    r.mesage = dic["b"];
    r.isMustRZ = dic["frz"].boolValue();
    r.rzStatus = dic["nrz"];
    r.lmitTime = dic["lmit"];
    return r;
}

GetMyPtbResult GetMyPtbResult::responseWithDic(const ns::Value& dic) {
    GetMyPtbResult r;
    r.code = dic["z"];
    r.ptb = dic["b"];
    r.mesage = dic["c"];
    return r;
}

GetNotice GetNotice::responseWithDic(const ns::Value& dic) {
    GetNotice r;
    // The notice fields are read under "data", while code and message come from the top level.
    const ns::Value& data = dic["data"];
    r.code = dic["code"];
    r.content = data["content"];
    // Stored as description text, so a numeric status of 1 becomes the string "1".
    r.status = describedText(data["status"]);
    r.mesage = dic["msg"];
    r.noticeId = data["id"];
    return r;
}

LoginOut LoginOut::responseWithDic(const ns::Value& dic) {
    LoginOut r;
    r.code = dic["z"];
    r.mesage = dic["b"];
    return r;
}

PtbPay PtbPay::responseWithDic(const ns::Value& dic) {
    PtbPay r;
    r.code = dic["z"];
    r.mesage = dic["c"];
    r.orderID = dic["b"];
    return r;
}

PayWay PayWay::responseWithDic(const ns::Value& dic) {
    PayWay r;
    r.code = dic["code"];
    r.mesage = dic["msg"];
    const ns::Value& data = dic["data"];
    // isArray is rechecked on each pass, so a "data" that is not an array yields no entries
    // whatever count() reports; each entry takes code from "z" and mesage from "b".
    for (std::size_t i = 0; i < data.count() && data.isArray(); ++i) {
        PayWay way;
        way.code = data[i]["z"];
        way.mesage = data[i]["b"];
        r.data.push_back(std::move(way));
    }
    return r;
}

HelpQQAndTel HelpQQAndTel::responseWithDic(const ns::Value& dic) {
    HelpQQAndTel r;
    // Every field comes from under "data"; code is never set, and mesage is read from "d" inside
    // it.
    const ns::Value& data = dic["data"];
    r.QQ = data["b"];
    r.TEL = data["z"];
    r.mesage = data["d"];
    r.ttbRate = data["c"];
    r.libaoShow = data["e"];
    return r;
}

RararPay RararPay::responseWithDic(const ns::Value& dic) {
    RararPay r;
    r.code = dic["z"];
    r.url = dic["b"];
    r.mesage = dic["c"];
    r.orderID = dic["d"];
    return r;
}

OrderRecords OrderRecords::responseWithDic(const ns::Value& dic) {
    OrderRecords r;
    const ns::Value& data = dic["data"];
    // Returning before the assignment leaves dataArray as nullopt, which sets a non-array "data"
    // apart from an empty array, which gives an empty vector.
    if (!data.isArray()) return r;
    std::vector<OrderRecords> records;
    for (const ns::Value& element : data.array()) {
        OrderRecords record;
        record.orderID = element["z"];
        record.amount = element["b"];
        record.Paytype = element["paytype"];
        record.creatSinceTime = element["create_time"];
        record.creatTime = element["d"];
        records.push_back(std::move(record));
    }
    r.dataArray = std::move(records);
    return r;
}

GameDetail GameDetail::responseWithDic(const ns::Value& dic) {
    GameDetail r;
    const ns::Value& data = dic["data"];
    r.iconURL = data["z"];
    r.desc = data["b"];
    r.downLoadURL = data["e"];
    r.gameName = data["f"];
    return r;
}

NotifyServer NotifyServer::responseWithDic(const ns::Value& dic) {
    NotifyServer r;
    r.messge = dic["b"];
    r.code = dic["z"];
    r.url = dic["c"];
    return r;
}

WeiXinInfo WeiXinInfo::responseWithDic(const ns::Value& dic) {
    WeiXinInfo r;
    const ns::Value& data = dic["data"];
    r.appid = data["appid"];
    r.noncestr = data["noncestr"];
    r.package = data["package"];
    r.partnerid = data["partnerid"];
    r.prepayid = data["prepayid"];
    r.sign = data["sign"];
    // Converted to text like GetNotice's status, so a numeric timestamp is held as its decimal
    // text.
    r.timestamp = describedText(data["timestamp"]);
    return r;
}

DiscountPayWay DiscountPayWay::responseWithDic(const ns::Value& dic) {
    DiscountPayWay r;
    r.code = dic["z"];
    r.mesage = dic["c"];
    r.orderID = dic["b"];
    return r;
}

GetMyDiscountResult GetMyDiscountResult::responseWithDic(const ns::Value& dic) {
    GetMyDiscountResult r;
    r.code = dic["z"];
    r.discountNum = dic["b"];
    r.mesage = dic["c"];
    return r;
}

ZorareInfo ZorareInfo::responseWithDic(const ns::Value& dic) {
    ZorareInfo r;
    // Only "c" is read; code and mesage stay nil.
    r.signStr = dic["c"];
    return r;
}
