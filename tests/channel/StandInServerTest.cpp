// The channel stand-in's own behaviour, driven through the client's transports: accounts and codes,
// sub-accounts and the signs the aggregator's stand-in verifies, and an answer in the right reply
// family on every path of the API table.
#include "channel/net/NSObject_QVLoginAPI.h"
#include "channel/net/QVApiPath.h"
#include "tests/channel/ChannelServerFixture.h"

namespace L = NSObject_QVLoginAPI;

class ChannelStandIn : public ChannelServerFixture {
protected:
    // The server's own words, statuses as texts.
    void SetUp() override {
        ChannelServerFixture::SetUp();
        // With variation off, statuses arrive as texts, which the comparisons with ns::Value("1")
        // and ns::Value("0") below depend on.
        server.setReplyVariation(false);
    }
    // Keeps the last reply the success callback hands over; there is no failure callback, so a
    // failed post returns the default Value, which is nil.
    ns::Value postB(const std::string& path, ns::Dictionary params) {
        ns::Value reply;
        call([&](Outcome&) {
            CXRSdpNetTool::sharedTool()->PostWithURLString(
                path, ns::Value(std::move(params)), [&](const ns::Value& r) { reply = r; }, nullptr);
        });
        return reply;
    }
};

TEST_F(ChannelStandIn, PhoneCodeLoginMakesAnAccountAndSignsItsSubAccounts) {
    call([](Outcome&) { L::getSdkCodeWithNumber("13912345678", "", "8", nullptr, nullptr); });
    auto code = server.smsCode("13912345678", "8");
    ASSERT_TRUE(code);

    LoginResult result;
    call([&](Outcome&) {
        L::doPhoneYzmLoginWithNumber("13912345678", "000000", nullptr,
                                     [](const ns::Value&, const ns::Value&) {});
    });
    // The phone account is named "p" plus the number, so its absence shows that the refused login
    // created no account.
    EXPECT_FALSE(server.account("p13912345678")) << "a wrong code makes nothing";
    // A new code is requested and read back after the refused attempt, and the login that must
    // succeed uses it.
    call([](Outcome&) { L::getSdkCodeWithNumber("13912345678", "", "8", nullptr, nullptr); });
    code = server.smsCode("13912345678", "8");
    call([&](Outcome&) {
        L::doPhoneYzmLoginWithNumber(
            "13912345678", *code, [&](const LoginResult& r) { result = r; }, nullptr);
    });
    EXPECT_EQ(result.userName, ns::Value("p13912345678"));
    EXPECT_EQ(sv->loginToken(), server.account("p13912345678")->token);

    // The sub-accounts, with the sign the game will be handed.
    sv->setUserName("p13912345678");
    // Lists the sub-accounts of the new account for game 265 through the encoded transport; a
    // fresh phone account has exactly one.
    ns::Value list = postA("loginxiao/xiaohao",
                           {{"z", "p13912345678"}, {"c", "265"}, {"e", "c"}, {"f", "1052"}, {"t", "ios"}});
    ASSERT_EQ(list["code"], ns::Value("1"));
    ASSERT_EQ(list["data"].count(), 1u);
    const ns::Value& sub = list["data"][0];
    // The sign checks out with and without the login time, a forged sign fails, and the same sign
    // fails for the platform account, so it is bound to the sub-account's name.
    EXPECT_TRUE(
        server.verifyLogin(sub["username"].string(), sub["sign"].string(), sub["login_time"].string()));
    EXPECT_FALSE(server.verifyLogin(sub["username"].string(), "forged", sub["login_time"].string()));
    EXPECT_TRUE(server.verifyLogin(sub["username"].string(), sub["sign"].string()));
    EXPECT_FALSE(server.verifyLogin("p13912345678", sub["sign"].string()))
        << "the platform account is not the game's";

    // Adding one answers the whole new list; choosing it is recorded in the login log.
    ns::Value added = postA("loginxiao/addxiaohao",
                            {{"z", "p13912345678"}, {"c", "265"}, {"e", "c"}, {"f", "1052"}, {"x", "二号"}});
    // The reply to an add is the whole list, so one existing sub-account plus the new one gives
    // two.
    EXPECT_EQ(added["data"].count(), 2u);
    // Builds the form fields of a login-log entry that chooses the sub-account named xh, using the
    // configured game and channel ids.
    auto choice = [](const ns::Value& xh) {
        return ns::Dictionary{{"username", "p13912345678"},
                              {"cpsId", "tolvek_ios_1052"},
                              {"gid", "265"},
                              {"xh", xh},
                              {"login_device", "3"},
                              {"version", "4"},
                              {"imeil", "00000000-0000-0000-0000-000000000000"}};
    };
    // Choosing the sub-account just added is accepted with status "1", and an unknown name is
    // refused with "0".
    EXPECT_EQ(postB("Index/adddllog", choice(added["data"][1]["username"]))["a"], ns::Value("1"));
    EXPECT_EQ(postB("Index/adddllog", choice("nobody"))["a"], ns::Value("0"));
    // gtest builds the streamed message only when the check fails, so front() is reached only when
    // the list is not empty.
    EXPECT_TRUE(server.refusals().empty()) << server.refusals().front().refusal;
}

TEST_F(ChannelStandIn, AutomaticLoginNeedsTheLastTokenAndLogoutRevokesIt) {
    call([](Outcome&) { L::LonginWithUsername("tolvek001", "abc123", nullptr, nullptr); });
    std::string token = server.account("tolvek001")->token;
    sv->setLoginToken(token);
    // An automatic login with the token the server issued must succeed.
    Outcome ok = call([](Outcome& out) {
        L::doNoPwdLoginWithSuccess([&out](const LoginResult&) { out.succeed(); },
                                   [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    });
    EXPECT_EQ(ok.kind, "success");
    // The client is handed the server's current token again before logout, so the logout names the
    // token the server holds now.
    sv->setLoginToken(server.account("tolvek001")->token);
    call([](Outcome&) { L::LonginOutSendToService(); });
    sv->setUserName("tolvek001");
    // After logout, the automatic login with that account must be refused with code "0".
    Outcome after = call([](Outcome& out) {
        L::doNoPwdLoginWithSuccess([&out](const LoginResult&) { out.succeed(); },
                                   [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    });
    EXPECT_EQ(after.kind, "failure");
    EXPECT_EQ(after.code, ns::Value("0"));
}

// Posts each path of the API table on its transport and checks that the reply carries its family's
// status key as a text, or is a list.
TEST_F(ChannelStandIn, AnswersEveryPathInItsReplyFamily) {
    // (path, the status key of its family); form paths of the user centre and encoded ones alike.
    const struct {
        QVApiIndex path;
        const char* statusKey;  // "" for the lists answered at top level
    } rows[] = {
        {QVApiAddLoginLog, "a"},    {QVApiOneRegister, "z"},       {QVApiPhoneLogin, "z"},
        {QVApiAutoLogin, "z"},      {QVApiForgetPassword, "a"},    {QVApiSmsCode, "a"},
        {QVApiPasswordLogin, "z"},  {QVApiRegister, "z"},          {QVApiIdCheck, "z"},
        {QVApiNotice, "code"},      {QVApiSetRole, "code"},        {QVApiSubAccounts, "code"},
        {QVApiMySubAccounts, "a"},  {QVApiAddSubAccount, "code"},  {QVApiLogout, "z"},
        {QVApiSetTime, "z"},        {QVApiUserHome, "a"},          {QVApiNews, "a"},
        {QVApiWxBuyPtb, "z"},       {QVApiZorareBuyPtb, "z"},      {QVApiEditSubAccount, "a"},
        {QVApiBindPhone, "a"},      {QVApiUnbindPhone, "a"},       {QVApiPtbIncomeLog, "a"},
        {QVApiPtbSpendingLog, "a"}, {QVApiDjqIncomeLog, "a"},      {QVApiDjqSpendingLog, "a"},
        {QVApiStarIncomeLog, "a"},  {QVApiStarSpendingLog, "a"},   {QVApiBookingList, ""},
        {QVApiMyBookingList, ""},   {QVApiCouponLists, "a"},       {QVApiMyCoupon, ""},
        {QVApiCouponRecord, "a"},   {QVApiCouponAllRecord, "a"},   {QVApiGetCoupon, "a"},
        {QVApiGetCouponAll, "a"},   {QVApiWelfare, "a"},           {QVApiGameActivity, ""},
        {QVApiGiftCards, ""},       {QVApiReceiveCard, "a"},       {QVApiServerLists, ""},
        {QVApiGuides, ""},          {QVApiCommentsGet, "a"},       {QVApiCommentsList, "a"},
        {QVApiCommentsCommit, "a"}, {QVApiCommentsGood, "a"},      {QVApiNewsList, "a"},
        {QVApiPayCoupons, "code"},  {QVApiPayWays, "code"},        {QVApiGetDjq, "z"},
        {QVApiDjqPay, "z"},         {QVApiStarCoinPay, "z"},       {QVApiPtbPay, "z"},
        {QVApiGetTtb, "z"},         {QVApiSdkInfo, "code"},        {QVApiPayRecords, "code"},
        {QVApiH5Pay, "z"},          {QVApiWxH5Pay, "code"},        {QVApiWxH5OtherPay, "code"},
        {QVApiZorareAppPay, "z"},   {QVApiZorareAppOtherPay, "z"}, {QVApiPayPoll, "z"},
    };
    // The rows must cover every index from QVApiAddLoginLog up to QVApiAgreement, so a new index
    // in that range fails the build until it has a row.
    static_assert(std::size(rows) == QVApiAgreement - QVApiAddLoginLog);
    // Fields enough for each family's handler to find the seed account.
    ns::Dictionary fields{{"z", "tolvek001"},        {"c", "tolvek001"},  {"f", "tolvek001"},
                          {"i", "tolvek001"},        {"n", "tolvek001"},  {"zz", "tolvek001"},
                          {"username", "tolvek001"}, {"b", "1"},          {"cid", "c1"},
                          {"cardid", "1"},           {"content", "好玩"}, {"pagecode", "1"}};
    // The form transport carries the user centre's lists and the few form calls of the login.
    const std::set<QVApiIndex> formPaths = {QVApiAddLoginLog,    QVApiSmsCode,        QVApiNews,
                                            QVApiPtbIncomeLog,   QVApiPtbSpendingLog, QVApiDjqIncomeLog,
                                            QVApiDjqSpendingLog, QVApiStarIncomeLog,  QVApiStarSpendingLog,
                                            QVApiBookingList,    QVApiMyBookingList,  QVApiCouponLists,
                                            QVApiMyCoupon,       QVApiCouponRecord,   QVApiCouponAllRecord,
                                            QVApiWelfare,        QVApiGameActivity,   QVApiGiftCards,
                                            QVApiServerLists,    QVApiGuides,         QVApiCommentsGet,
                                            QVApiCommentsList,   QVApiCommentsCommit, QVApiCommentsGood,
                                            QVApiNewsList};
    // The top-level lists whose keys the server checks get exactly their keys.
    const ns::Dictionary post{{"username", "tolvek001"}, {"gid", "265"},  {"cpsId", "tolvek_ios_1052"},
                              {"appid", "1052"},         {"type", "ios"}, {"pagecode", "1"}};
    // The exact key set both booking lists take, shared by their two entries below.
    const ns::Dictionary bookings{
        {"username", "tolvek001"}, {"type", "ios"}, {"cpsId", "tolvek_ios_1052"}, {"pagecode", "1"}};
    // Paths whose keys the server checks exactly get their own fields, because the shared set
    // would carry keys they do not take.
    const std::map<QVApiIndex, ns::Dictionary> ownFields = {
        {QVApiGameActivity, post},
        {QVApiGuides, post},
        {QVApiServerLists, {{"gid", "265"}, {"pagecode", "1"}}},
        {QVApiGiftCards,
         {{"appid", "1052"}, {"gid", "265"}, {"username", "tolvek001"}, {"xiaohao_id", "101"}, {"lx", "1"}}},
        {QVApiBookingList, bookings},
        {QVApiMyBookingList, bookings},
        {QVApiMyCoupon,
         {{"username", "tolvek001"},
          {"gid", "265"},
          {"cpsId", "tolvek_ios_1052"},
          {"appid", "1052"},
          {"status", "1"},
          {"xiaohao_id", "101"},
          {"pagecode", "1"}}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(QVApi(row.path));
        bool form = formPaths.count(row.path) > 0;
        // Paths without their own entry get the shared fields, which name the seed account under
        // each key a handler may read.
        const ns::Dictionary& sent = ownFields.count(row.path) ? ownFields.at(row.path) : fields;
        ns::Value reply = form ? postB(QVApi(row.path), sent) : postA(QVApi(row.path), sent);
        auto seen = server.lastRequest(QVApi(row.path));
        ASSERT_TRUE(seen);
        EXPECT_EQ(seen->transport, form ? 'B' : 'A');
        ASSERT_FALSE(reply.isNil());
        if (std::string(row.statusKey).empty()) {
            // A list reply may come under "lists" or as the top-level value itself.
            EXPECT_TRUE(reply["lists"].isArray() || reply.isArray());
        } else {
            // With reply variation off, every status key must arrive as a text.
            EXPECT_TRUE(reply[row.statusKey].isString()) << reply.description();
        }
    }
}
