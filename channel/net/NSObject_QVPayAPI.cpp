/*
 * Builds the channel server's payment and information requests and hands each one to
 * QVApiSupport::post. Each public call fills a parameter dictionary from its arguments and from
 * the session values ShareVale holds at that moment. It then picks three adapters: a pass test on
 * the reply's status key, a success adapter that turns the reply into a model or a value, and a
 * refusal adapter that decides what the failure closure receives. outsideOrder and balanceOrder
 * put different fields under the same short keys, so what a key means depends on which builder
 * filled it.
 */
#include "channel/net/NSObject_QVPayAPI.h"

#include "channel/core/ShareVale.h"
#include "channel/net/NSMutableDictionary_HTTP.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVApiSupport.h"

namespace NSObject_QVPayAPI {
namespace {

using QVApiSupport::intIs;
using QVApiSupport::textIsOne;
using QVApiSupport::value;
using Reply = const ns::Value&;

// The transport message for the order, purchase and SDK information calls. The balance, record,
// game information and pay way calls use kNoConnection instead.
constexpr const char* kServerError = "服务器错误";
constexpr const char* kNoConnection = "无法连接服务器";

// Every builder calls this again, so each request carries the user, game and channel the session
// holds when the request is built.
std::shared_ptr<ShareVale> session() {
    return ShareVale::sharedInstance();
}

// A call whose refusal hands one value to a message-only failure closure.
void send(const std::string& url, const ns::Dictionary& d, std::function<bool(Reply)> passes,
          std::function<void(Reply)> onSuccess, std::function<ns::Value(Reply)> refusal,
          MessageFailure failed, const char* transportMessage) {
    QVApiSupport::post(
        url, d, std::move(passes), std::move(onSuccess),
        [refusal, failed](Reply reply) {
            // A refusal reaches the failure closure only when both that closure and a refusal
            // adapter exist. doGetSdkInfo passes no adapter, so its refusals call nothing.
            if (failed && refusal) failed(refusal(reply));
        },
        [failed, transportMessage] {
            // Without a reply, the failure closure gets the fixed transportMessage and never a
            // server text.
            if (failed) failed(transportMessage);
        });
}

// Passes when the status under key is the number 1, as statusIs judges it. textOne instead needs
// the text form that textIsOne accepts.
std::function<bool(Reply)> intOne(const char* key) {
    return QVApiSupport::statusIs(key, 1);
}
std::function<bool(Reply)> textOne(const char* key) {
    return [key](Reply r) { return textIsOne(r[key]); };
}
std::function<ns::Value(Reply)> messageAt(const char* key) {
    return [key](Reply r) { return r[key]; };
}
// Status 11 (the order needs no payment) answers the text "11" in place of a message.
std::function<ns::Value(Reply)> elevenOrMessage(const char* statusKey, const char* messageKey) {
    return [statusKey, messageKey](Reply r) {
        // Example: a reply with z 11 and b "paid" answers "11", while z 0 with b "no stock"
        // answers "no stock". intIs reads the status as a number.
        return intIs(r[statusKey], 11) ? ns::Value("11") : r[messageKey];
    };
}

template <class Model>
std::function<void(Reply)> model(std::function<void(const Model&)> success) {
    // Model::responseWithDic builds the model from the whole reply, so each model reads its own
    // keys out of it.
    return [success](Reply r) {
        if (success) success(Model::responseWithDic(r));
    };
}

std::function<void(Reply)> notify(std::function<void(const NotifyServer&)> success, const char* urlKey,
                                  const char* messageKey) {
    return [success, urlKey, messageKey](Reply r) {
        NotifyServer notify;
        notify.url = r[urlKey];
        // With a null messageKey, as in the WeChat order, messge keeps its default value and only
        // url is filled.
        if (messageKey) notify.messge = r[messageKey];
        if (success) success(notify);
    };
}

// Wallet, WeChat and H5 orders share one key layout; `device` is the value under "h".
ns::Dictionary outsideOrder(const V& style, const V& money, const V& realMoney, const V& cid,
                            const V& orderNumber, const V& discount, const V& roleId, const V& serverId,
                            const V& productName, const V& productDesc, const V& cpExtend, const V& device) {
    auto sv = session();
    ns::Dictionary d;
    // These keys are the server's. Here c is the user name, d the role and e the server. In
    // balanceOrder, c carries the device identifier and d and e carry the app and the channel.
    d.set("z", style);
    d.set("p", money);
    d.set("xx", discount);
    d.set("b", realMoney);
    d.set("cid", cid);
    d.set("c", value(sv->userName()));
    d.set("d", roleId);
    d.set("e", serverId);
    d.set("f", value(sv->gameID()));
    d.set("x", orderNumber);
    d.set("y", productDesc);
    d.set("j", value(sv->appID()));
    d.set("k", value(sv->chanelid()));
    d.set("tr", value(sv->subUserName()));
    d.set("h", device);
    d.set("l", productName);
    d.set("n", cpExtend);
    d.set("os", "ios");
    return d;
}

// Coins, vouchers and stars share the other layout.
ns::Dictionary balanceOrder(const char* style, const V& money, const V& realMoney, const V& cid, const V& sb,
                            const V& discount, const V& roleId, const V& serverId, const V& productName,
                            const V& productDesc, const V& cpExtend) {
    auto sv = session();
    ns::Dictionary d;
    // style is a fixed text chosen by each caller: "ptb", "djq" or "xb".
    d.set("z", style);
    d.set("p", money);
    d.set("xx", discount);
    d.set("b", realMoney);
    d.set("cid", cid);
    // sb belongs to this layout, while callers of outsideOrder that need it add it themselves.
    d.set("sb", sb);
    d.set("c", value(sv->idfaStr()));
    d.set("d", value(sv->appID()));
    d.set("e", value(sv->chanelid()));
    d.set("f", value(sv->userName()));
    d.set("x", roleId);
    d.set("y", cpExtend);
    d.set("j", value(sv->gameID()));
    d.set("k", productName);
    d.set("tr", value(sv->subUserName()));
    d.set("h", serverId);
    d.set("l", productDesc);
    d.set("os", "ios");
    return d;
}

// Balance payments answer (message, status) on refusal and "501" without a reply.
template <class Result>
void payFromBalance(const ns::Dictionary& d, QVApiIndex path, std::function<void(const Result&)> success,
                    CodeFailure failed) {
    QVApiSupport::post(
        QVApiSupport::url(path), d, intOne("z"), model(std::move(success)),
        [failed](Reply reply) {
            // A refusal hands the reply's c as the message and z as the code. For example, z 0
            // with c "balance low" gives failed("balance low", 0). Without a reply, the code is
            // the text "501".
            if (failed) failed(reply["c"], reply["z"]);
        },
        [failed] {
            if (failed) failed(kServerError, "501");
        });
}

// In a coin purchase the amount goes under b, not p, and the device under h is the advertising
// identifier.
ns::Dictionary coinPurchase(const char* style, const V& money) {
    auto sv = session();
    ns::Dictionary d;
    d.set("z", style);
    d.set("b", money);
    d.set("c", value(sv->userName()));
    d.set("os", "ios");
    d.set("h", QVApiSupport::advertisingIdentifier());
    d.set("j", value(sv->gameID()));
    d.set("k", value(sv->chanelid()));
    return d;
}

// The requests that send a nil value as the empty text.
ns::Dictionary fields(std::initializer_list<std::pair<const char*, ns::Value>> entries) {
    ns::Dictionary d;
    // Each entry goes through setObject_forField, which sends nil as the empty text. In the order
    // builders, d.set leaves a nil value's key out instead.
    for (const auto& [key, v] : entries) NSMutableDictionary_HTTP::setObject_forField(d, v, key);
    return d;
}

}  // namespace

void doZorareAppPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb,
                             const V& orderNumber, const V& discount, const V& roleId, const V& serverId,
                             const V& productName, const V& productDesc, const V& cpExtend,
                             const std::string& url, std::function<void(const ZorareInfo&)> success,
                             MessageFailure failed) {
    ns::Dictionary d = outsideOrder("zrb", money, realMoney, cid, orderNumber, discount, roleId, serverId,
                                    productName, productDesc, cpExtend, value(session()->idfaStr()));
    // outsideOrder has no sb, so the wallet order adds it here. Its device under h is the
    // session's idfaStr, while the WeChat and H5 orders send the advertising identifier.
    d.set("sb", sb);
    // url is appended to the base address as plain text, so it must be one of the wallet paths.
    send(std::string(QVApi(QVApiBaseURL)) + url, d, intOne("z"), model(std::move(success)),
         elevenOrMessage("z", "b"), std::move(failed), kServerError);
}

void doWxPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& orderNumber,
                      const V& discount, const V& roleId, const V& serverId, const V& productName,
                      const V& productDesc, const V& cpExtend, const std::string& url,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed) {
    ns::Dictionary d =
        outsideOrder("wx", money, realMoney, cid, orderNumber, discount, roleId, serverId, productName,
                     productDesc, cpExtend, QVApiSupport::advertisingIdentifier());
    d.set("sb", sb);
    // A reply that does not decode is a server error here rather than a refusal without a message.
    auto refusal = [](Reply r) {
        return r.isNil() ? ns::Value(kServerError) : elevenOrMessage("code", "msg")(r);
    };
    // Unlike the other orders, WeChat reads its status from code and its message from msg. Success
    // hands on only the page address found under data.
    send(
        std::string(QVApi(QVApiBaseURL)) + url, d, [](Reply r) { return !r.isNil() && intIs(r["code"], 1); },
        notify(std::move(success), "data", nullptr), refusal, std::move(failed), kServerError);
}

void doH5PayWithMoney(const V& money, const V& realMoney, const V& cid, const V& orderNumber,
                      const V& discount, const V& payType, const V& roleId, const V& serverId,
                      const V& productName, const V& productDesc, const V& cpExtend,
                      std::function<void(const NotifyServer&)> success, MessageFailure failed) {
    ns::Dictionary d =
        outsideOrder(payType, money, realMoney, cid, orderNumber, discount, roleId, serverId, productName,
                     productDesc, cpExtend, QVApiSupport::advertisingIdentifier());
    // H5 uses payType as the style and sends no sb. Success takes the page address from c and the
    // message from b.
    send(QVApiSupport::url(QVApiH5Pay), d, intOne("z"), notify(std::move(success), "c", "b"),
         elevenOrMessage("z", "b"), std::move(failed), kServerError);
}

void doPtbPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V&,
                       const V& discount, const V& roleId, const V& serverId, const V& productName,
                       const V& productDesc, const V& cpExtend, std::function<void(const PtbPay&)> success,
                       CodeFailure failed) {
    // The coin, voucher and star payments differ only in the style text and the path. All three
    // decode the reply into their model and report refusals as (message, code) through
    // payFromBalance.
    payFromBalance<PtbPay>(balanceOrder("ptb", money, realMoney, cid, sb, discount, roleId, serverId,
                                        productName, productDesc, cpExtend),
                           QVApiPtbPay, std::move(success), std::move(failed));
}

void doDjqPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& discount,
                       const V& roleId, const V& serverId, const V& productName, const V& productDesc,
                       const V& cpExtend, std::function<void(const DiscountPayWay&)> success,
                       CodeFailure failed) {
    payFromBalance<DiscountPayWay>(balanceOrder("djq", money, realMoney, cid, sb, discount, roleId, serverId,
                                                productName, productDesc, cpExtend),
                                   QVApiDjqPay, std::move(success), std::move(failed));
}

void doStarsPayWithMoney(const V& money, const V& realMoney, const V& cid, const V& sb, const V& discount,
                         const V& roleId, const V& serverId, const V& productName, const V& productDesc,
                         const V& cpExtend, std::function<void(const DiscountPayWay&)> success,
                         CodeFailure failed) {
    payFromBalance<DiscountPayWay>(balanceOrder("xb", money, realMoney, cid, sb, discount, roleId, serverId,
                                                productName, productDesc, cpExtend),
                                   QVApiStarCoinPay, std::move(success), std::move(failed));
}

void doBuyPtbByZorareWithMoney(const ns::Value& money, std::function<void(const ZorareInfo&)> success,
                               MessageFailure failed) {
    // A refusal hands on b only. Status 11 gets no special case here, unlike in the wallet order.
    send(QVApiSupport::url(QVApiZorareBuyPtb), coinPurchase("zrb", money), intOne("z"),
         model(std::move(success)), messageAt("b"), std::move(failed), kServerError);
}

void doBuyPtbByWxWithMoney(const ns::Value& money, std::function<void(const NotifyServer&)> success,
                           MessageFailure failed) {
    // The page address comes from c and the message from b, as in the H5 order.
    send(QVApiSupport::url(QVApiWxBuyPtb), coinPurchase("wx", money), intOne("z"),
         notify(std::move(success), "c", "b"), messageAt("b"), std::move(failed), kServerError);
}

void doGetSdkInfo(std::function<void(const ns::Value& data)> success, MessageFailure failed) {
    auto sv = session();
    ns::Dictionary d;
    d.set("z", value(sv->appID()));
    d.set("x", "ios");
    // The SDK version from the API table goes under v.
    d.set("v", QVApi(QVApiSdkVersion));
    d.set("g", value(sv->gameID()));
    d.set("f", value(sv->chanelid()));
    // A refusal is silent: the update check then never sets an address.
    send(
        QVApiSupport::url(QVApiSdkInfo), d, intOne("code"),
        [success](Reply r) {
            // Hands on whatever the reply holds under data, without decoding it into a model.
            if (success) success(r["data"]);
        },
        nullptr, std::move(failed), kServerError);
}

void GetMyPtbMoneyWithsuccess(std::function<void(const GetMyPtbResult&)> success, MessageFailure failed) {
    auto sv = session();
    // The balance calls need the text status "1" under z and take their message from c. A
    // transport failure reports kNoConnection.
    send(QVApiSupport::url(QVApiGetTtb), fields({{"z", value(sv->appID())}, {"b", value(sv->userName())}}),
         textOne("z"), model(std::move(success)), messageAt("c"), std::move(failed), kNoConnection);
}

void GetMyDiscountMoneyWithsuccess(std::function<void(const GetMyDiscountResult&)> success,
                                   MessageFailure failed) {
    auto sv = session();
    send(QVApiSupport::url(QVApiGetDjq),
         fields({{"z", value(sv->appID())}, {"b", value(sv->userName())}, {"c", value(sv->gameID())}}),
         textOne("z"), model(std::move(success)), messageAt("c"), std::move(failed), kNoConnection);
}

void payRecordsWithStatus(const ns::Value& status, const ns::Value& page,
                          std::function<void(const OrderRecords&)> success, MessageFailure failed) {
    auto sv = session();
    // Records read the status from code and the message from msg. status and page are sent as
    // given, with nil becoming the empty text.
    send(QVApiSupport::url(QVApiPayRecords),
         fields({{"z", value(sv->userName())}, {"b", value(sv->appID())}, {"c", status}, {"d", page}}),
         textOne("code"), model(std::move(success)), messageAt("msg"), std::move(failed), kNoConnection);
}

void getGameDetailInfosuccess(std::function<void(const ns::Value& data)> success, MessageFailure failed) {
    auto sv = session();
    send(
        std::string(QVApi(QVApiBaseURL)) + "d",
        fields({{"z", value(sv->appID())}, {"b", value(sv->gameID())}}), textOne("code"),
        [success](Reply r) {
            if (success) success(r["data"]);
        },
        messageAt("msg"), std::move(failed), kNoConnection);
}

void GetPayWayssuccess(std::function<void(const ns::Value& d)> success, MessageFailure failed) {
    auto sv = session();
    ns::Dictionary d = fields({{"z", value(sv->appID())},
                               {"b", value(sv->gameID())},
                               {"h", QVApiSupport::advertisingIdentifier()},
                               {"os", "ios"}});
    // The first way of style 2 answers with its "d"; without one nothing is called.
    send(
        QVApiSupport::url(QVApiPayWays), d, textOne("code"),
        [success](Reply r) {
            const ns::Value& rows = r["data"];
            // rows.isArray() is checked on every pass, so a data value that is not an array calls
            // nothing. For example, rows [{z 1}, {z 2, d A}, {z 2, d B}] hand on A and stop.
            for (std::size_t i = 0; rows.isArray() && i < rows.count(); ++i) {
                if (intIs(rows[i]["z"], 2)) {
                    if (success) success(rows[i]["d"]);
                    return;
                }
            }
        },
        messageAt("msg"), std::move(failed), kNoConnection);
}

void getGiffCodeForInfoid(const ns::Value&, std::function<void(const ns::Value&)>, MessageFailure) {}

void GetGamePresentHtmlsuccess(std::function<void(const ns::Value&)>, MessageFailure) {}

}  // namespace NSObject_QVPayAPI
