// Reply models read their keys by hand and keep values as they came.
#include <gtest/gtest.h>

#include "channel/net/NSMutableDictionary_HTTP.h"
#include "channel/net/QVApiPath.h"
#include "channel/net/QVResponseModels.h"
#include "platform/foundation/Json.h"

namespace {
// Parses the JSON text into an ns::Value tree, so each test hands the models the same kind of
// value a decoded server reply would give them.
ns::Value parsedJson(std::string_view text) {
    return ns::JSONSerialization::JSONObjectWithString(text);
}
}  // namespace

// QVBaseResponse::responseWithDic fills no field from the dictionary, so even the "code" and
// "mesage" keys that it holds leave both fields nil.
TEST(ChannelModels, BaseResponseIgnoresTheDictionary) {
    QVBaseResponse r = QVBaseResponse::responseWithDic(parsedJson(R"({"code":1,"mesage":"x","z":1})"));
    EXPECT_TRUE(r.code.isNil());
    EXPECT_TRUE(r.mesage.isNil());
}

// LoginResult reads short keys: "z" gives code, "b" userName, "c" urserPwd, "d" sign, "e"
// sinceTime, "x" mesage, "nrz" rzStatus and "lmit" lmitTime, while isMustRZ comes from "frz".
TEST(ChannelModels, LoginResultKeysAndTheMustRealNameFlag) {
    LoginResult r = LoginResult::responseWithDic(parsedJson(
        R"({"z":1,"b":"u1","c":"pw","d":"sg","e":1700000000,"x":"ok","sid":"s","rz":"0","ic":"0","isck":"1","nrz":"2","lmit":"60"})"));
    EXPECT_EQ(r.code, ns::Value(1));
    EXPECT_TRUE(r.code.isInteger());  // kept as the number it came as
    EXPECT_EQ(r.userName, ns::Value("u1"));
    EXPECT_EQ(r.urserPwd, ns::Value("pw"));
    EXPECT_EQ(r.sign, ns::Value("sg"));
    // The time arrives as the number 1700000000, and comparing its stringValue lets the check hold
    // whether the model keeps it as a number or as text.
    EXPECT_EQ(r.sinceTime.stringValue(), "1700000000");
    EXPECT_EQ(r.mesage, ns::Value("ok"));
    EXPECT_EQ(r.sid, ns::Value("s"));
    EXPECT_EQ(r.isck, ns::Value("1"));
    EXPECT_EQ(r.rzStatus, ns::Value("2"));
    EXPECT_EQ(r.lmitTime, ns::Value("60"));
    // With no "frz" key the flag is false; the checks below show that "1" as text and 1 as a
    // number both give true, and "0" gives false.
    EXPECT_FALSE(r.isMustRZ);
    EXPECT_TRUE(LoginResult::responseWithDic(parsedJson(R"({"frz":"1"})")).isMustRZ);
    EXPECT_TRUE(LoginResult::responseWithDic(parsedJson(R"({"frz":1})")).isMustRZ);
    EXPECT_FALSE(LoginResult::responseWithDic(parsedJson(R"({"frz":"0"})")).isMustRZ);
    EXPECT_TRUE(LoginResult::responseWithDic(ns::Value()).code.isNil());  // an undecodable reply
}

// Each model has its own key table, so one letter means different fields across models: in
// RegisterResult "d" is the message, while in PtbPay "b" is the order ID and "c" the message.
TEST(ChannelModels, KeyTablesOfTheOtherModels) {
    RegisterResult reg = RegisterResult::responseWithDic(parsedJson(R"({"z":"1","b":"u","c":"p","d":"m"})"));
    EXPECT_EQ(reg.mesage, ns::Value("m"));
    EXPECT_EQ(reg.userPwd, ns::Value("p"));
    // No key in this reply maps to RegisterResult's sign, so it stays nil.
    EXPECT_TRUE(reg.sign.isNil());
    rzResult rz =
        rzResult::responseWithDic(parsedJson(R"({"z":"1","b":"m","frz":"1","nrz":"1","lmit":"3"})"));
    EXPECT_EQ(rz.mesage, ns::Value("m"));
    EXPECT_TRUE(rz.isMustRZ);
    GetNotice notice = GetNotice::responseWithDic(
        parsedJson(R"({"code":1,"msg":"m","data":{"content":"c","status":0,"id":5}})"));
    // GetNotice reads inside the nested "data" object; the number status 0 is kept as the text
    // "0", while id 5 stays the number 5.
    EXPECT_EQ(notice.status, ns::Value("0"));
    EXPECT_EQ(notice.noticeId, ns::Value(5));
    EXPECT_EQ(notice.content, ns::Value("c"));
    // A JSON null content is kept as a null value, which differs from the nil that an absent key
    // gives.
    EXPECT_TRUE(GetNotice::responseWithDic(parsedJson(R"({"data":{"content":null}})")).content.isNull());
    PtbPay ptb = PtbPay::responseWithDic(parsedJson(R"({"z":"1","b":"o1","c":"m"})"));
    EXPECT_EQ(ptb.orderID, ns::Value("o1"));
    EXPECT_EQ(ptb.mesage, ns::Value("m"));
    DiscountPayWay djq = DiscountPayWay::responseWithDic(parsedJson(R"({"z":"1","b":"o2","c":"m"})"));
    EXPECT_EQ(djq.orderID, ns::Value("o2"));
    GetMyPtbResult balance = GetMyPtbResult::responseWithDic(parsedJson(R"({"z":"1","b":"30","c":"m"})"));
    EXPECT_EQ(balance.ptb, ns::Value("30"));
    GetMyDiscountResult vouchers =
        GetMyDiscountResult::responseWithDic(parsedJson(R"({"z":"1","b":"12","c":"m"})"));
    EXPECT_EQ(vouchers.discountNum, ns::Value("12"));
    // ZorareInfo takes its signature text from "c" but reads no code, so the "z" key leaves code
    // nil.
    ZorareInfo zorare = ZorareInfo::responseWithDic(parsedJson(R"({"z":"1","c":"signed"})"));
    EXPECT_EQ(zorare.signStr, ns::Value("signed"));
    EXPECT_TRUE(zorare.code.isNil());
    // HelpQQAndTel reads only inside "data", where "b" is QQ and "z" is TEL; with no top-level key
    // for it, code stays nil.
    HelpQQAndTel help = HelpQQAndTel::responseWithDic(
        parsedJson(R"({"data":{"b":"qq","z":"tel","d":"m","c":"10","e":"1"}})"));
    EXPECT_EQ(help.QQ, ns::Value("qq"));
    EXPECT_EQ(help.TEL, ns::Value("tel"));
    EXPECT_TRUE(help.code.isNil());
    WeiXinInfo wx =
        WeiXinInfo::responseWithDic(parsedJson(R"({"data":{"appid":"a","timestamp":1700000000}})"));
    // The number timestamp is turned into its text, just as GetNotice does with its status.
    EXPECT_EQ(wx.timestamp, ns::Value("1700000000"));
    NotifyServer notify = NotifyServer::responseWithDic(parsedJson(R"({"z":1,"b":"m","c":"u"})"));
    EXPECT_EQ(notify.url, ns::Value("u"));
    // NotifyServer keeps its message in the field messge, taken from "b", and the URL from "c".
    EXPECT_EQ(notify.messge, ns::Value("m"));
    RararPay rarar = RararPay::responseWithDic(parsedJson(R"({"z":1,"b":"u","c":"m","d":"o"})"));
    EXPECT_EQ(rarar.orderID, ns::Value("o"));
    GameDetail game =
        GameDetail::responseWithDic(parsedJson(R"({"data":{"z":"i","b":"d","e":"dl","f":"n"}})"));
    EXPECT_EQ(game.gameName, ns::Value("n"));
    LoginOut out = LoginOut::responseWithDic(parsedJson(R"({"z":1,"b":"bye"})"));
    EXPECT_EQ(out.mesage, ns::Value("bye"));
}

// PayWay turns each object of the "data" array, in order, into an entry whose code and mesage come
// from "z" and "b". A missing "data", or an object in its place, gives an empty list.
TEST(ChannelModels, PayWaysAndOrderRecordsLists) {
    PayWay ways = PayWay::responseWithDic(
        parsedJson(R"({"code":1,"msg":"m","data":[{"z":1,"b":"a"},{"z":2,"b":"b"}]})"));
    ASSERT_EQ(ways.data.size(), 2u);
    EXPECT_EQ(ways.data[1].code, ns::Value(2));
    EXPECT_EQ(ways.data[1].mesage, ns::Value("b"));
    EXPECT_TRUE(PayWay::responseWithDic(parsedJson(R"({"code":1})")).data.empty());
    EXPECT_TRUE(PayWay::responseWithDic(parsedJson(R"({"code":1,"data":{"z":"1","b":"o2"}})")).data.empty())
        << "ways given as an object are no list";

    // OrderRecords keeps its list as an optional. A non-array "data" leaves it unset, while an
    // empty array sets it to an empty list, so "no list" and "no records" can be told apart.
    OrderRecords records = OrderRecords::responseWithDic(parsedJson(
        R"({"code":"1","data":[{"z":"o1","b":"6.00","paytype":"wx","create_time":"t","d":"2024"}]})"));
    ASSERT_TRUE(records.dataArray);
    ASSERT_EQ(records.dataArray->size(), 1u);
    // Inside a record, "paytype" fills Paytype and "create_time" fills creatSinceTime.
    EXPECT_EQ((*records.dataArray)[0].Paytype, ns::Value("wx"));
    EXPECT_EQ((*records.dataArray)[0].creatSinceTime, ns::Value("t"));
    // OrderRecords reads no code, so even the "code":"1" in this reply leaves it nil.
    EXPECT_TRUE(records.code.isNil());
    EXPECT_FALSE(OrderRecords::responseWithDic(parsedJson(R"({"data":{"z":"o1"}})")).dataArray);
    auto empty = OrderRecords::responseWithDic(parsedJson(R"({"data":[]})"));
    ASSERT_TRUE(empty.dataArray);
    EXPECT_TRUE(empty.dataArray->empty());
}

// Each setter treats an absent value its own way: forField writes empty text, forFKField writes
// null, forTMField writes 0, and forOPField writes nothing at all.
TEST(ChannelModels, ParameterSettersSayWhatNilBecomes) {
    ns::Dictionary d;
    NSMutableDictionary_HTTP::setObject_forField(d, {}, "a");
    NSMutableDictionary_HTTP::setObject_forFKField(d, {}, "b");
    NSMutableDictionary_HTTP::setObject_forTMField(d, {}, "c");
    NSMutableDictionary_HTTP::setObject_forOPField(d, {}, "d");
    NSMutableDictionary_HTTP::setObject_forOPField(d, "v", "e");
    EXPECT_EQ(d["a"], ns::Value(""));
    EXPECT_TRUE(d["b"].isNull());
    EXPECT_EQ(d["c"], ns::Value(0));
    EXPECT_FALSE(d.contains("d"));
    EXPECT_EQ(d["e"], ns::Value("v"));
    NSMutableDictionary_HTTP::setObject_forOPField(d, {}, "e");
    EXPECT_EQ(d["e"], ns::Value("v")) << "a missing optional value leaves the one already there";
}

TEST(ChannelApiTable, BaseAddressIsHttpsAndEndsWithASlash) {
    std::string base = QVApi(QVApiBaseURL);
    EXPECT_EQ(base.rfind("https://", 0), 0u);
    EXPECT_TRUE(base.ends_with("/sdkapicoupon2/"));
    EXPECT_STREQ(QVApi(QVApiSdkVersion), "4");
    EXPECT_STREQ(QVApi(QVApiAddLoginLog), "Index/adddllog");
    EXPECT_STREQ(QVApi(QVApiSdkInfo), "Service/getkefu");
    EXPECT_STREQ(QVApi(QVApiPayPoll), "Pay/getUserSuccess");
    EXPECT_STREQ(QVApi(QVApiPrivacy), "User/yinsi");
}

// The notice status and the payment time stamp are kept as their "%@" text; one that is missing stays
// missing rather than becoming the text of nothing.
TEST(ChannelModels, DescribedFieldsStayAbsentWhenMissing) {
    // Each case pairs a reply with the status and timestamp expected from GetNotice and
    // WeiXinInfo. An empty ns::Value is what an absent field must equal.
    const struct {
        const char* json;
        ns::Value status, timestamp;
    } cases[] = {
        {R"({"data":{"status":1,"timestamp":1700000000}})", ns::Value("1"), ns::Value("1700000000")},
        {R"({"data":{"status":"on","timestamp":"t"}})", ns::Value("on"), ns::Value("t")},
        {R"({"data":{}})", ns::Value(), ns::Value()},
        {R"({"code":1})", ns::Value(), ns::Value()},
    };
    // Every reply is parsed for both models, and SCOPED_TRACE tags any failure with that case's
    // JSON.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(GetNotice::responseWithDic(parsedJson(c.json)).status, c.status);
        EXPECT_EQ(WeiXinInfo::responseWithDic(parsedJson(c.json)).timestamp, c.timestamp);
    }
}
