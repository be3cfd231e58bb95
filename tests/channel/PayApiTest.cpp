// The payment and information calls against the channel stand-in: the keys it decoded per key layout,
// the status tests by integer and by text, and how each kind of reply reaches the caller.
#include "channel/net/NSObject_QVPayAPI.h"
#include "platform/device/DeviceProfile.h"
#include "tests/channel/ChannelServerFixture.h"

namespace P = NSObject_QVPayAPI;
using json = nlohmann::json;

namespace {

using Keys = std::vector<std::string>;

// The key layout of the wallet, WeChat and H5 orders. H5 drops "sb".
const Keys kOutsideKeys = {"b", "c",  "cid", "d",  "e",  "f", "h",  "j", "k", "l",
                           "n", "os", "p",   "sb", "tr", "x", "xx", "y", "z"};
// The layout of the coin, voucher and star-coin orders. It matches kOutsideKeys without "n",
// because these orders do not send the order number.
const Keys kBalanceKeys = {"b", "c",  "cid", "d",  "e",  "f", "h",  "j", "k",
                           "l", "os", "p",   "sb", "tr", "x", "xx", "y", "z"};

}  // namespace

class ChannelPayApi : public ChannelServerFixture {
protected:
    // The device's advertising identifier. The WeChat order sends it under "h", while the wallet
    // order sends the session's stored identifier there.
    std::string advertisingId() { return dev::DeviceProfile::current().advertisingIdentifier(); }
    // The coupon chooser's request for an order of the amount: the server then takes those coupons.
    void offerCoupons(const std::string& amount) {
        const testkit::ChannelIds ids = server.ids();
        postA("payxiao/getcoupons", {{"z", ns::Value(testkit::ChannelServer::kSeedUser)},
                                     {"b", ns::Value(ids.app)},
                                     {"e", ns::Value(ids.game)},
                                     {"f", ns::Value(ids.channel)},
                                     {"mm", ns::Value(amount)},
                                     {"xiaohao_id", ns::Value("101")}});
        // An ASSERT here ends only this helper, not the calling test.
        ASSERT_EQ(server.lastRequest("payxiao/getcoupons")->refusal, "");
    }
};

TEST_F(ChannelPayApi, WalletOrder) {
    // 10% off, after the seed's coupon of 1 yuan: (6 - 1) × 0.9.
    server.setPayFlags({{"discount", "0.9"}});
    // Offers the seed coupon "c1" for 6.00, so the order below may use "c1".
    offerCoupons("6.00");
    auto start = [](Outcome& out) {
        // The arguments are amount "6.00", price "4.5", coupon "c1", switch "0", order number,
        // discount "0.90", role, server, product name and description, game order "ord-1", and
        // then the path. The price follows from (6 − 1) × 0.9 = 4.5.
        P::doZorareAppPayWithMoney(
            "6.00", "4.5", "c1", "0", "170000000000012", "0.90", "r1", "s1", "宝石", "60宝石", "ord-1",
            "ZorareappBillion/apppay", [&out](const ZorareInfo& r) { out.succeed(r.signStr); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.kind, "success");
    EXPECT_NE(real.payload.stringValue().find("out_trade_no="), std::string::npos);
    EXPECT_EQ(lastKeys("ZorareappBillion/apppay"), kOutsideKeys);
    auto sent = server.lastRequest("ZorareappBillion/apppay");
    EXPECT_EQ(sent->param("z"), "zrb");
    EXPECT_EQ(sent->param("p"), "6.00");
    EXPECT_EQ(sent->param("b"), "4.5");
    EXPECT_EQ(sent->param("h"), *sv->idfaStr()) << "the stored device identifier";
    EXPECT_EQ(sent->param("n"), "ord-1");
    EXPECT_EQ(sent->param("os"), "ios");
    // A coupon without an id leaves "cid" out.
    call([](Outcome&) {
        // Takes no coupon, so the price is 6 × 0.9 = 5.4. The path is the caller's argument, and
        // null callbacks are accepted.
        P::doZorareAppPayWithMoney("6.00", "5.4", {}, "0", "1", "0.90", "r1", "s1", "p", "d", "e",
                                   "ZorareappotherBillion/apppay", nullptr, nullptr);
    });
    // A nil coupon id leaves "cid" out entirely, whereas a nil session value is sent as empty text
    // (see NilSessionValuesAreSentAsEmptyText).
    EXPECT_FALSE(server.lastRequest("ZorareappotherBillion/apppay")->has("cid"));

    playVariants("ZorareappBillion/apppay",
                 join({reply("status as text", {{"z", "1"}, {"c", "signed"}}, "success", {}, {}, "signed"),
                       reply("status as number", {{"z", 1}, {"c", "signed"}}, "success", {}, {}, "signed"),
                       reply("needs no payment (11)", {{"z", "11"}, {"b", "已支付"}}, "failure", "11"),
                       reply("refusal", {{"z", "0"}, {"b", "下单失败"}}, "failure", "下单失败"),
                       variant("undecodable body", Variant::Garbage, "failure")},
                      withoutBody("服务器错误")),
                 start);
}

TEST_F(ChannelPayApi, WeChatOrder) {
    auto start = [](Outcome& out) {
        P::doWxPayWithMoney(
            "6.00", "6", "", "0", "n1", "1.00", "r1", "s1", "宝石", "60宝石", "ord-1", "Wxh5Billion/h5pay",
            [&out](const NotifyServer& r) {
                out.succeed(r.url);
                EXPECT_TRUE(r.messge.isNil());
            },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.kind, "success");
    EXPECT_EQ(lastKeys("Wxh5Billion/h5pay"), kOutsideKeys);
    EXPECT_EQ(server.lastRequest("Wxh5Billion/h5pay")->param("z"), "wx");
    EXPECT_EQ(server.lastRequest("Wxh5Billion/h5pay")->param("h"), advertisingId());
    playVariants("Wxh5Billion/h5pay",
                 join({reply("status as text", {{"code", "1"}, {"data", "https://pay/wx"}}, "success", {}, {},
                             "https://pay/wx"),
                       reply("status as number", {{"code", 1}, {"data", "https://pay/wx"}}, "success", {}, {},
                             "https://pay/wx"),
                       reply("needs no payment (11)", {{"code", 11}, {"msg", "已支付"}}, "failure", "11"),
                       reply("refusal", {{"code", "0"}, {"msg", "下单失败"}}, "failure", "下单失败"),
                       variant("undecodable body", Variant::Garbage, "failure", "服务器错误")},
                      withoutBody("服务器错误")),
                 start);
}

TEST_F(ChannelPayApi, H5Order) {
    offerCoupons("6.00");
    auto start = [](Outcome& out) {
        // The price "5" is 6 − 1 for coupon "c1" at discount "1.00". The H5 call takes no switch
        // argument, which is why "sb" is absent.
        P::doH5PayWithMoney(
            "6.00", "5", "c1", "n1", "1.00", "h5", "r1", "s1", "宝石", "60宝石", "ord-1",
            [&out](const NotifyServer& r) { out.succeed(r.url); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    call(start);
    Keys keys = kOutsideKeys;
    // std::erase removes "sb" and keeps the other keys in order.
    std::erase(keys, "sb");
    EXPECT_EQ(lastKeys("H5pay/pay"), keys);
    EXPECT_EQ(server.lastRequest("H5pay/pay")->param("z"), "h5");
    playVariants("H5pay/pay",
                 join({reply("status as text", {{"z", "1"}, {"c", "https://h5"}, {"b", "m"}}, "success", {},
                             {}, "https://h5"),
                       reply("needs no payment (11)", {{"z", "11"}}, "failure", "11"),
                       reply("refusal", {{"z", "0"}, {"b", "下单失败"}}, "failure", "下单失败"),
                       variant("undecodable body", Variant::Garbage, "failure")},
                      withoutBody("服务器错误")),
                 start);
}

TEST_F(ChannelPayApi, PlatformCoinOrder) {
    // A 90% discount makes 60 coins cost 60 × 0.9 = 54.
    server.setPayFlags({{"discount", "0.9"}});
    auto start = [](Outcome& out) {
        P::doPtbPayWithMoney(
            "60", "54", "", "0", "170000000000099", "0.90", "r1", "s1", "宝石", "60宝石", "ord-1",
            [&out](const PtbPay& r) { out.succeed(r.orderID); },
            [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.kind, "success");
    // The seed balance of 1000 coins drops by the 54 paid, to 946.
    EXPECT_EQ(server.account("tolvek001")->ptb, 1000 - 54);
    EXPECT_EQ(lastKeys("TtbpayBillion/ttbnew"), kBalanceKeys);
    auto sent = server.lastRequest("TtbpayBillion/ttbnew");
    EXPECT_EQ(sent->param("z"), "ptb");
    // In this layout "c" carries the stored device identifier and "f" the user name. The same
    // letters mean other fields in the order layout.
    EXPECT_EQ(sent->param("c"), *sv->idfaStr());
    EXPECT_EQ(sent->param("f"), "tolvek001");
    EXPECT_EQ(sent->param("x"), "r1") << "the role id under x: the order number is not sent";
    EXPECT_EQ(sent->param("h"), "s1");
    playVariants(
        "TtbpayBillion/ttbnew",
        join({reply("status as text", {{"z", "1"}, {"b", "O1"}, {"c", "支付成功"}}, "success", {}, {}, "O1"),
              reply("status as number", {{"z", 1}, {"b", "O1"}}, "success", {}, {}, "O1"),
              reply("refusal", {{"z", "0"}, {"c", "余额不足"}}, "failure", "余额不足", "0"),
              variant("undecodable body", Variant::Garbage, "failure")},
             withoutBody("服务器错误", "501")),
        start);
}

TEST_F(ChannelPayApi, VoucherAndStarOrders) {
    // Each row pairs a path with its expected style "z" and the pay function. Both functions share
    // one signature, so one start closure serves both rows.
    const struct {
        const char* path;
        const char* style;
        void (*pay)(const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&,
                    const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&, const ns::Value&,
                    std::function<void(const DiscountPayWay&)>, P::CodeFailure);
    } rows[] = {{"TtbpayBillion/djqpay", "djq", P::doDjqPayWithMoney},
                {"TtbpayBillion/starcoinpay", "xb", P::doStarsPayWithMoney}};
    for (const auto& row : rows) {
        // Labels each failure with the row's path.
        SCOPED_TRACE(row.path);
        auto start = [&row](Outcome& out) {
            row.pay(
                "6.00", "6", "", "0", "1.00", "r1", "s1", "宝石", "60宝石", "ord-1",
                [&out](const DiscountPayWay& r) { out.succeed(r.orderID); },
                [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
        };
        // The real orders must succeed. One order of 6 per route leaves the voucher and star-coin
        // balances 6 below their seed values, as checked after the loop.
        EXPECT_EQ(call(start).kind, "success");
        EXPECT_EQ(lastKeys(row.path), kBalanceKeys);
        EXPECT_EQ(server.lastRequest(row.path)->param("z"), row.style);
        EXPECT_EQ(server.lastRequest(row.path)->param("os"), "ios");
        playVariants(row.path,
                     join({reply("status as text", {{"z", "1"}, {"b", "O2"}}, "success", {}, {}, "O2"),
                           reply("refusal", {{"z", "0"}, {"c", "余额不足"}}, "failure", "余额不足", "0"),
                           variant("undecodable body", Variant::Garbage, "failure")},
                          withoutBody("服务器错误", "501")),
                     start);
    }
    EXPECT_EQ(server.account("tolvek001")->djq, 20 - 6);
    EXPECT_EQ(server.account("tolvek001")->starcoin, 50 - 6);
}

TEST_F(ChannelPayApi, CoinPurchases) {
    // Coin purchases by wallet and by WeChat share a key layout and differ only in the style "z",
    // "zrb" or "wx".
    auto byWallet = [](Outcome& out) {
        P::doBuyPtbByZorareWithMoney(
            "30", [&out](const ZorareInfo& r) { out.succeed(r.signStr); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    auto byWeChat = [](Outcome& out) {
        P::doBuyPtbByWxWithMoney(
            "30", [&out](const NotifyServer& r) { out.succeed(r.url); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    EXPECT_EQ(call(byWallet).kind, "success");
    EXPECT_EQ(lastKeys("Zorare/zorare"), (Keys{"b", "c", "h", "j", "k", "os", "z"}));
    EXPECT_EQ(server.lastRequest("Zorare/zorare")->param("z"), "zrb");
    EXPECT_EQ(call(byWeChat).kind, "success");
    EXPECT_EQ(lastKeys("Wxh5ptb/wxpay"), (Keys{"b", "c", "h", "j", "k", "os", "z"}));
    EXPECT_EQ(server.lastRequest("Wxh5ptb/wxpay")->param("z"), "wx");
    // One case list serves both paths, with the payload taken from the reply's "c".
    auto cases =
        join({reply("status as text", {{"z", "1"}, {"c", "to"}, {"b", "m"}}, "success", {}, {}, "to"),
              reply("status as number", {{"z", 1}, {"c", "to"}}, "success", {}, {}, "to"),
              reply("refusal", {{"z", "0"}, {"b", "下单失败"}}, "failure", "下单失败"),
              variant("undecodable body", Variant::Garbage, "failure")},
             withoutBody("服务器错误"));
    playVariants("Zorare/zorare", cases, byWallet);
    playVariants("Wxh5ptb/wxpay", cases, byWeChat);
}

// The server prices each order itself from the pay ways, discounts and coupons it served, and
// refuses one whose amount, discount, coupon or price is not its own.
TEST_F(ChannelPayApi, AnOrderIsTakenOnlyAtTheServersPrice) {
    // Route selects which pay call, and so which path, a case goes through.
    enum Route { Wallet, Coins, Vouchers };
    struct Case {
        const char* name;
        Route route;
        const char* money;
        const char* realMoney;
        const char* cid;  // "" for none
        const char* sb;
        const char* discount;
        nlohmann::json flags;
        int wayC;             // the wallet way's subsidy support
        const char* refusal;  // its start, "" when the order is taken
    };
    // billion switches the subsidy on with an 80% discount. billionNoCoupon does the same but lets
    // the subsidy take no coupon.
    const nlohmann::json ninety = {{"discount", "0.9"}};
    const nlohmann::json billion = {{"billion", true}, {"b_discount", "0.8"}, {"coupon", true}};
    const nlohmann::json billionNoCoupon = {{"billion", true}, {"b_discount", "0.8"}, {"coupon", false}};
    const Case cases[] = {
        {"wallet, 10% off", Wallet, "6.00", "5.4", "", "0", "0.90", ninety, 1, ""},
        {"wallet below the price", Wallet, "6.00", "5", "", "0", "0.90", ninety, 1,
         R"(key "b" is "5", not the price "5.4")"},
        {"switch neither on nor off",
         Wallet,
         "6.00",
         "6",
         "",
         "2",
         "1.00",
         {},
         1,
         R"(key "sb" is "2", not "0" or "1")"},
        {"amount not in yuan",
         Wallet,
         "6.005",
         "6",
         "",
         "0",
         "1.00",
         {},
         1,
         R"(key "p" is "6.005", not an amount)"},
        {"coupon not usable",
         Wallet,
         "6.00",
         "5.5",
         "c2",
         "0",
         "1.00",
         {},
         1,
         R"(coupon "c2" is not usable)"},
        {"wallet above the price", Wallet, "6.00", "6.00", "", "0", "0.90", ninety, 1,
         R"(key "b" is "6.00", not the price "5.4")"},
        {"discount not the server's", Wallet, "6.00", "5.4", "", "0", "0.80", ninety, 1,
         R"(key "xx" is "0.80", not the discount "0.90")"},
        {"coupon never offered",
         Wallet,
         "6.00",
         "5",
         "c7",
         "0",
         "1.00",
         {},
         1,
         R"(coupon "c7" was never offered to "tolvek001")"},
        {"coupon's price", Wallet, "6.00", "5", "c1", "0", "1.00", {}, 1, ""},
        {"coupon left out of the price",
         Wallet,
         "6.00",
         "6",
         "c1",
         "0",
         "1.00",
         {},
         1,
         R"(key "b" is "6", not the price "5")"},
        {"amount below the coupon's minimum",
         Wallet,
         "5.00",
         "4",
         "c1",
         "0",
         "1.00",
         {},
         1,
         R"(the amount "5.00" is below the coupon's minimum)"},
        {"subsidy not offered",
         Wallet,
         "6.00",
         "4.8",
         "",
         "1",
         "0.80",
         {},
         1,
         "the subsidy is on but not offered"},
        {"subsidy on a way without it", Wallet, "6.00", "4.8", "", "1", "0.80", billion, 0,
         "the subsidy is on for pay way 5, which has none"},
        {"subsidy with a coupon", Wallet, "6.00", "4", "c1", "1", "0.80", billion, 1, ""},
        {"subsidy that takes no coupon", Wallet, "6.00", "4", "c1", "1", "0.80", billionNoCoupon, 1,
         "the subsidy takes no coupon"},
        {"coins", Coins, "60", "54", "", "0", "0.90", ninety, 1, ""},
        {"coins of a cent", Coins, "1", "1", "", "0", "1.00", {}, 1, ""},
        {"coins priced in yuan",
         Coins,
         "60",
         "6",
         "",
         "0",
         "1.00",
         {},
         1,
         R"(key "b" is "6", not the price "60")"},
        {"coins amount in yuan",
         Coins,
         "6.00",
         "60",
         "",
         "0",
         "1.00",
         {},
         1,
         R"(key "p" is "6.00", not coins)"},
        {"vouchers rounded up", Vouchers, "6.00", "6", "", "0", "0.90", ninety, 1, ""},
        {"vouchers unrounded", Vouchers, "6.00", "5.4", "", "0", "0.90", ninety, 1,
         R"(key "b" is "5.4", not the price "6")"},
    };
    // "c1": 1 yuan off from 6; "c2", which cannot be used on this order.
    server.setCoupons(nlohmann::json::array(
        {{{"cid", "c1"}, {"pay_money", "6"}, {"coupon_money", "1"}, {"av", "1"}, {"gid", "265"}},
         {{"cid", "c2"}, {"pay_money", "1"}, {"coupon_money", "0.5"}, {"av", "0"}, {"gid", "265"}}}));
    // Offers the coupons once for 6.00. "c1" has a minimum of 6, so an order of 5.00 with it is
    // refused.
    offerCoupons("6.00");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case resets the flags and the pay ways, so no case inherits the setup of the one
        // before it.
        server.setPayFlags(c.flags);
        // The wallet's way 5 supports the subsidy only when wayC is 1. Coins (way 1) and vouchers
        // (way 4) never do.
        server.setPayWays(nlohmann::json::array({{{"z", 5}, {"c", c.wayC}, {"b", "Zorare支付"}},
                                                 {{"z", 1}, {"c", 0}, {"b", "平台币"}},
                                                 {{"z", 4}, {"c", 0}, {"b", "代金券"}}}));
        // An empty cid in the table becomes a nil value, which leaves "cid" out of the request.
        const ns::Value cid = *c.cid ? ns::Value(c.cid) : ns::Value();
        const char* path = c.route == Wallet  ? "ZorareappBillion/apppay"
                           : c.route == Coins ? "TtbpayBillion/ttbnew"
                                              : "TtbpayBillion/djqpay";
        Outcome out = call([&](Outcome& o) {
            // Coins and vouchers report failure with a message and a code. The wallet's failure
            // callback takes only a message.
            auto failed = [&o](const ns::Value& m, const ns::Value& code) { o.fail(m, code); };
            if (c.route == Wallet) {
                P::doZorareAppPayWithMoney(
                    c.money, c.realMoney, cid, c.sb, "1", c.discount, "r1", "s1", "宝石", "60宝石", "ord-1",
                    path, [&o](const ZorareInfo&) { o.succeed(); }, [&o](const ns::Value& m) { o.fail(m); });
            } else if (c.route == Coins) {
                P::doPtbPayWithMoney(
                    c.money, c.realMoney, cid, c.sb, "1", c.discount, "r1", "s1", "宝石", "60宝石", "ord-1",
                    [&o](const PtbPay&) { o.succeed(); }, failed);
            } else {
                P::doDjqPayWithMoney(
                    c.money, c.realMoney, cid, c.sb, c.discount, "r1", "s1", "宝石", "60宝石", "ord-1",
                    [&o](const DiscountPayWay&) { o.succeed(); }, failed);
            }
        });
        auto sent = server.lastRequest(path);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->refusal.substr(0, std::string(c.refusal).size()), c.refusal) << sent->refusal;
        EXPECT_EQ(sent->refusal.empty(), !*c.refusal) << sent->refusal;
        EXPECT_EQ(out.kind, *c.refusal ? "failure" : "success");
        if (*c.refusal) EXPECT_EQ(out.message, ns::Value("金额错误"));
    }
    // Each refusal is in the server's list of refused requests.
    EXPECT_EQ(server.refusals().size(),
              std::count_if(std::begin(cases), std::end(cases), [](const Case& c) { return *c.refusal; }));
    // Only the two accepted coin orders, 54 and 1 coins, left the seed's 1000, which gives 945.
    EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->ptb, 1000 - 54 - 1);
    // Only the accepted "vouchers rounded up" order spent 6 of the seed's 20.
    EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->djq, 20 - 6);

    // A balance that holds the price exactly pays it; the next order is above the balance.
    server.setPayFlags(ninety);
    // The voucher balance is set to exactly the rounded price of 6, so the first order empties it
    // and the second exceeds it.
    server.updateAccount(testkit::ChannelServer::kSeedUser, [](testkit::ChannelAccount& a) { a.djq = 6; });
    for (const char* expected : {"success", "failure"}) {
        Outcome out = call([](Outcome& o) {
            P::doDjqPayWithMoney(
                "6.00", "6", {}, "0", "0.90", "r1", "s1", "宝石", "60宝石", "ord-1",
                [&o](const DiscountPayWay&) { o.succeed(); },
                [&o](const ns::Value& m, const ns::Value& code) { o.fail(m, code); });
        });
        EXPECT_EQ(out.kind, expected);
        EXPECT_EQ(server.lastRequest("TtbpayBillion/djqpay")->refusal, "");
        EXPECT_EQ(server.account(testkit::ChannelServer::kSeedUser)->djq, 0);
        if (out.kind == "failure") EXPECT_EQ(out.message, ns::Value("余额不足"));
    }
}

TEST_F(ChannelPayApi, SdkInformation) {
    server.setUpdateURL("https://dl.tolvek.example/sdk");
    auto start = [](Outcome& out) {
        // Success hands the reply's "data", from which the test takes "url".
        P::doGetSdkInfo([&out](const ns::Value& data) { out.succeed(data["url"]); },
                        [&out](const ns::Value& m) { out.fail(m); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.payload, ns::Value("https://dl.tolvek.example/sdk"));
    EXPECT_EQ(lastKeys("Service/getkefu"), (Keys{"f", "g", "v", "x", "z"}));
    // "v" and "x" are fixed values, "4" and "ios", that the call takes from none of its arguments.
    EXPECT_EQ(server.lastRequest("Service/getkefu")->param("v"), "4");
    EXPECT_EQ(server.lastRequest("Service/getkefu")->param("x"), "ios");
    playVariants(
        "Service/getkefu",
        join({reply("status as text", {{"code", "1"}, {"data", {{"url", "u"}}}}, "success", {}, {}, "u"),
              reply("status as number", {{"code", 1}, {"data", {{"url", "u"}}}}, "success", {}, {}, "u"),
              reply("refusal is silent", {{"code", "0"}, {"msg", "no"}}, "none"),
              variant("undecodable body", Variant::Garbage, "none")},
             withoutBody("服务器错误")),
        start);
}

TEST_F(ChannelPayApi, BalancesNeedTheStatusAsText) {
    auto coins = [](Outcome& out) {
        P::GetMyPtbMoneyWithsuccess([&out](const GetMyPtbResult& r) { out.succeed(r.ptb); },
                                    [&out](const ns::Value& m) { out.fail(m); });
    };
    auto vouchers = [](Outcome& out) {
        P::GetMyDiscountMoneyWithsuccess([&out](const GetMyDiscountResult& r) { out.succeed(r.discountNum); },
                                         [&out](const ns::Value& m) { out.fail(m); });
    };
    // The seed balances are 1000 coins and 20 vouchers.
    EXPECT_EQ(call(coins).payload, ns::Value("1000"));
    EXPECT_EQ(lastKeys("Ttbpay/getTTB"), (Keys{"b", "z"}));
    EXPECT_EQ(call(vouchers).payload, ns::Value("20"));
    EXPECT_EQ(lastKeys("Ttbpay/getDJQ"), (Keys{"b", "c", "z"}));
    auto cases = join(
        {reply("status as text", {{"z", "1"}, {"b", "7"}, {"c", "ok"}}, "success", {}, {}, "7"),
         reply("status as number fails the text test", {{"z", 1}, {"b", "7"}, {"c", "ok"}}, "failure", "ok"),
         reply("refusal", {{"z", "0"}, {"c", "用户不存在"}}, "failure", "用户不存在"),
         variant("undecodable body", Variant::Garbage, "failure")},
        withoutBody("无法连接服务器"));
    playVariants("Ttbpay/getTTB", cases, coins);
    playVariants("Ttbpay/getDJQ", cases, vouchers);
}

TEST_F(ChannelPayApi, NilSessionValuesAreSentAsEmptyText) {
    // With no user name in the session, the balance request must still carry "b".
    sv->setUserName(std::nullopt);
    call([](Outcome&) { P::GetMyPtbMoneyWithsuccess(nullptr, nullptr); });
    auto sent = server.lastRequest("Ttbpay/getTTB");
    ASSERT_TRUE(sent);
    EXPECT_TRUE(sent->has("b"));
    EXPECT_EQ(sent->param("b"), "");
}

TEST_F(ChannelPayApi, OrderRecords) {
    auto start = [](Outcome& out) {
        P::payRecordsWithStatus(
            "1", "2",
            [&out](const OrderRecords& r) {
                // Reports the number of records, or -1 when dataArray is absent.
                out.succeed(ns::Value(r.dataArray ? (long)r.dataArray->size() : -1));
            },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    call(start);
    EXPECT_EQ(lastKeys("pay/payRecords"), (Keys{"b", "c", "d", "z"}));
    // "d" carries the second argument, "2".
    EXPECT_EQ(server.lastRequest("pay/payRecords")->param("d"), "2");
    playVariants(
        "pay/payRecords",
        join({reply("status as text", {{"code", "1"}, {"data", json::array({{{"z", "o"}}})}}, "success", {},
                    {}, 1),
              reply("status as number fails the text test", {{"code", 1}, {"msg", "m"}}, "failure", "m"),
              reply("refusal", {{"code", "0"}, {"msg", "无记录"}}, "failure", "无记录"),
              variant("undecodable body", Variant::Garbage, "failure")},
             withoutBody("无法连接服务器")),
        start);
}

TEST_F(ChannelPayApi, GameDetailPostsToPathD) {
    auto start = [](Outcome& out) {
        P::getGameDetailInfosuccess([&out](const ns::Value& data) { out.succeed(data); },
                                    [&out](const ns::Value& m) { out.fail(m); });
    };
    // The stand-in has no such path: a 404 with a body that does not decode is a refusal.
    Outcome real = call(start);
    // The failure carries a nil message.
    EXPECT_EQ(real.kind, "failure");
    EXPECT_TRUE(real.message.isNil());
    // requests() lists every request made to the path, and there is exactly one.
    auto all = server.requests("d");
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].keys(), (Keys{"b", "z"}));
    playVariants("d",
                 {reply("status as text", {{"code", "1"}, {"data", "x"}}, "success", {}, {}, "x"),
                  reply("refusal", {{"code", "0"}, {"msg", "m"}}, "failure", "m")},
                 start);
}

TEST_F(ChannelPayApi, PayWaysHandTheFirstRowOfStyleTwo) {
    auto start = [](Outcome& out) {
        // Success receives the "d" of the first row whose style "z" is 2, whether as a number or
        // as text. For the first reply that is "b", not the later "c".
        P::GetPayWayssuccess([&out](const ns::Value& d) { out.succeed(d); },
                             [&out](const ns::Value& m) { out.fail(m); });
    };
    call(start);
    EXPECT_EQ(lastKeys("PayBillion/getPayWayios"), (Keys{"b", "h", "os", "z"}));
    playVariants(
        "PayBillion/getPayWayios",
        join({reply("first of two",
                    {{"code", "1"},
                     {"data",
                      json::array({{{"z", 1}, {"d", "a"}}, {{"z", 2}, {"d", "b"}}, {{"z", 2}, {"d", "c"}}})}},
                    "success", {}, {}, "b"),
              reply("style as text", {{"code", "1"}, {"data", json::array({{{"z", "2"}, {"d", "t"}}})}},
                    "success", {}, {}, "t"),
              reply("none of style two calls nothing", {{"code", "1"}, {"data", json::array({{{"z", 5}}})}},
                    "none"),
              reply("data no array calls nothing", {{"code", "1"}, {"data", "x"}}, "none"),
              reply("status as number fails the text test", {{"code", 1}, {"msg", "m"}}, "failure", "m"),
              variant("undecodable body", Variant::Garbage, "failure")},
             withoutBody("无法连接服务器")),
        start);
}

TEST(ChannelPayApiEmpty, GiftCodeAndPresentPageDoNothing) {
    bool called = false;
    // Neither call invokes either of its callbacks, even after the run loop has run until idle.
    P::getGiffCodeForInfoid(
        "1", [&](const ns::Value&) { called = true; }, [&](const ns::Value&) { called = true; });
    P::GetGamePresentHtmlsuccess([&](const ns::Value&) { called = true; },
                                 [&](const ns::Value&) { called = true; });
    ns::RunLoop::runUntilIdle();
    EXPECT_FALSE(called);
}
