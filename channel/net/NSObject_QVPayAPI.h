// NSObject(QVPayAPI): the channel server's payment and information calls: order payments by wallet
// (Zorare), WeChat page, H5 page, platform coins, vouchers and star coins; coin purchases; balances,
// pay ways, order records and the SDK information. Order arguments are texts, nil where the cashier
// has none (a nil value leaves its key out, except in the calls that send it as ""). Closures run on
// the main queue. The receiver plays no part, so the operations take none.
#pragma once

#include <functional>
#include <string>

#include "channel/net/QVResponseModels.h"

namespace NSObject_QVPayAPI {

using MessageFailure = std::function<void(const ns::Value& message)>;
using CodeFailure = std::function<void(const ns::Value& message, const ns::Value& code)>;

using V = ns::Value;

// Wallet order: "url" is "ZorareappBillion/apppay" or "ZorareappotherBillion/apppay". Status 11 (the
// order needs no payment) answers failed("11").
void doZorareAppPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb,
                             const V& orderNumber, const V& discount, const V& roleId, const V& serverId,
                             const V& productName, const V& productDesc, const V& cpExtend,
                             const std::string& url, std::function<void(const ZorareInfo&)> success,
                             MessageFailure failed);
// WeChat page order: "url" is "Wxh5Billion/h5pay" or "Wxh5otherBillion/h5pay"; success hands the page
// address as the response's url.
void doWxPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& orderNumber,
                      const V& discount, const V& roleId, const V& serverId, const V& productName,
                      const V& productDesc, const V& cpExtend, const std::string& url,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed);
// "H5pay/pay".
void doH5PayWithMoney(const V& money, const V& realMoney, const V& cid, const V& orderNumber,
                      const V& discount, const V& payType, const V& roleId, const V& serverId,
                      const V& productName, const V& productDesc, const V& cpExtend,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed);
// Paid from a balance. The coin payment takes an order number but does not send it.
void doPtbPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& orderNumber,
                       const V& discount, const V& roleId, const V& serverId, const V& productName,
                       const V& productDesc, const V& cpExtend, std::function<void(const PtbPay&)> success,
                       CodeFailure failed);
void doDjqPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& discount,
                       const V& roleId, const V& serverId, const V& productName, const V& productDesc,
                       const V& cpExtend, std::function<void(const DiscountPayWay&)> success,
                       CodeFailure failed);
void doStarsPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& discount,
                         const V& roleId, const V& serverId, const V& productName, const V& productDesc,
                         const V& cpExtend, std::function<void(const DiscountPayWay&)> success,
                         CodeFailure failed);

// Platform-coin purchases.
void doBuyPtbByZorareWithMoney(const ns::Value& money, std::function<void(const ZorareInfo&)> success,
                               MessageFailure failed);
void doBuyPtbByWxWithMoney(const ns::Value& money, std::function<void(const NotifyServer&)> success,
                           MessageFailure failed);

// "Service/getkefu": success hands the reply's "data"; a refusal calls nothing.
void doGetSdkInfo(std::function<void(const ns::Value& data)> success, MessageFailure failed);
// Balances, records and pay ways: their statuses must be the text "1".
void GetMyPtbMoneyWithsuccess(std::function<void(const GetMyPtbResult&)> success, MessageFailure failed);
void GetMyDiscountMoneyWithsuccess(std::function<void(const GetMyDiscountResult&)> success,
                                   MessageFailure failed);
void payRecordsWithStatus(const ns::Value& status, const ns::Value& page,
                          std::function<void(const OrderRecords&)> success, MessageFailure failed);
// Posts to the path "d"; success hands the reply's "data".
void getGameDetailInfosuccess(std::function<void(const ns::Value& data)> success, MessageFailure failed);
// Success hands the "d" of the first pay way whose "z" is 2; without one nothing is called.
void GetPayWayssuccess(std::function<void(const ns::Value& d)> success, MessageFailure failed);
// These two send nothing and call nothing: the server offers no such calls.
void getGiffCodeForInfoid(const ns::Value& infoid, std::function<void(const ns::Value&)> success,
                          MessageFailure failed);
void GetGamePresentHtmlsuccess(std::function<void(const ns::Value&)> success, MessageFailure failed);

}  // namespace NSObject_QVPayAPI
