// The channel server's reply models. Each reads a fixed set of reply keys in responseWithDic; values
// are kept as they came (a number stays a number even where the field holds text), so callers read
// them through stringValue() / intValue(). A missing key leaves the field nil.
#pragma once

#include <optional>
#include <vector>

#include "platform/foundation/Value.h"

struct QVBaseResponse {
    ns::Value code;
    ns::Value mesage;
    // A new empty object: the dictionary is not read.
    static QVBaseResponse responseWithDic(const ns::Value& dic);
};

struct LoginResult : QVBaseResponse {
    ns::Value userName, urserPwd, sign, sinceTime, sid, rz, isCancel, isck;
    bool isMustRZ = false;
    ns::Value rzStatus, lmitTime;
    static LoginResult responseWithDic(const ns::Value& dic);
};

struct RegisterResult : QVBaseResponse {
    ns::Value userName, userPwd, sign, sinceTime;  // sign and sinceTime are never filled
    static RegisterResult responseWithDic(const ns::Value& dic);
};

struct rzResult : QVBaseResponse {
    bool isMustRZ = false;
    ns::Value rzStatus, lmitTime;
    static rzResult responseWithDic(const ns::Value& dic);
};

struct GetMyPtbResult : QVBaseResponse {
    ns::Value ptb;
    static GetMyPtbResult responseWithDic(const ns::Value& dic);
};

struct GetNotice : QVBaseResponse {
    ns::Value content, status, noticeId;  // status is the "%@" text of "data"."status"
    static GetNotice responseWithDic(const ns::Value& dic);
};

struct LoginOut : QVBaseResponse {
    static LoginOut responseWithDic(const ns::Value& dic);
};

struct PtbPay : QVBaseResponse {
    ns::Value orderID;
    static PtbPay responseWithDic(const ns::Value& dic);
};

struct PayWay : QVBaseResponse {
    std::vector<PayWay> data;  // one per element of "data" (code "z", mesage "b")
    static PayWay responseWithDic(const ns::Value& dic);
};

struct HelpQQAndTel : QVBaseResponse {
    ns::Value QQ, TEL, ttbRate, libaoShow;
    static HelpQQAndTel responseWithDic(const ns::Value& dic);
};

struct RararPay : QVBaseResponse {
    ns::Value url, orderID;
    static RararPay responseWithDic(const ns::Value& dic);
};

struct OrderRecords : QVBaseResponse {
    std::optional<std::vector<OrderRecords>> dataArray;  // absent unless "data" is an array
    ns::Value orderID, amount, Paytype, creatTime, creatSinceTime;
    static OrderRecords responseWithDic(const ns::Value& dic);
};

struct GameDetail : QVBaseResponse {
    ns::Value iconURL, desc, downLoadURL, gameName;
    static GameDetail responseWithDic(const ns::Value& dic);
};

struct NotifyServer : QVBaseResponse {
    ns::Value messge, url;
    static NotifyServer responseWithDic(const ns::Value& dic);
};

struct WeiXinInfo : QVBaseResponse {
    ns::Value appid, noncestr, package, partnerid, prepayid, sign, timestamp;
    static WeiXinInfo responseWithDic(const ns::Value& dic);
};

struct DiscountPayWay : QVBaseResponse {
    ns::Value orderID;
    static DiscountPayWay responseWithDic(const ns::Value& dic);
};

struct GetMyDiscountResult : QVBaseResponse {
    ns::Value discountNum;
    static GetMyDiscountResult responseWithDic(const ns::Value& dic);
};

struct ZorareInfo : QVBaseResponse {
    ns::Value signStr;
    static ZorareInfo responseWithDic(const ns::Value& dic);
};
