// The login and account calls against the channel stand-in: the keys it decoded, and how each kind of
// reply reaches the caller (status as text or number, refusals, an undecodable body, an empty body,
// HTTP 500 with and without a body, a time-out) with the session changes each makes.
#include <fstream>

#include "channel/net/NSObject_QVLoginAPI.h"
#include "platform/storage/UserDefaults.h"
#include "tests/channel/ChannelServerFixture.h"

namespace L = NSObject_QVLoginAPI;
using json = nlohmann::json;

namespace {

using Keys = std::vector<std::string>;

// A successful login reply whose status "z" is the text "1". The variants derive from it through
// with(), and the "status as text" check reads its "tk" and "url" from the session.
const json kLoginReply = {{"z", "1"},  {"x", "登录成功"}, {"b", "u1"},   {"c", "pw1"},          {"d", "sg"},
                          {"e", "17"}, {"sid", "s1"},     {"tk", "tk1"}, {"url", "https://box"}};

json with(json base, const std::string& key, json value) {
    // A JSON null, as from nullptr, means the key is removed, so this helper cannot set a key to
    // null.
    if (value.is_null()) {
        base.erase(key);
    } else {
        base[key] = std::move(value);
    }
    return base;
}

}  // namespace

// Adds nothing of its own, so the server, sv, call, playVariants and the case builders all come
// from ChannelServerFixture.
class ChannelLoginApi : public ChannelServerFixture {};

TEST_F(ChannelLoginApi, PhoneLogin) {
    auto start = [](Outcome& out) {
        L::doPhoneYzmLoginWithNumber(
            "13800000001", "123456", [&out](const LoginResult& r) { out.succeed(r.userName); },
            [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    };
    call(start);
    EXPECT_EQ(lastKeys("Login/telregister"), (Keys{"c", "d", "e", "f", "h", "i", "x", "z"}));
    auto sent = server.lastRequest("Login/telregister");
    // The phone number goes under "z" and the code under "i". The fixed values of "c", "d", "f"
    // and "x" below come from none of the arguments.
    EXPECT_EQ(sent->param("z"), "13800000001");
    EXPECT_EQ(sent->param("i"), "123456");
    EXPECT_EQ(sent->param("c"), "3");
    EXPECT_EQ(sent->param("d"), "265");
    EXPECT_EQ(sent->param("f"), "tolvek_ios_1052");
    EXPECT_EQ(sent->param("x"), "1052");
    // Login goes over transport 'A'. The SMS code request in SmsCode goes over 'B'.
    EXPECT_EQ(sent->transport, 'A');

    // Builds a check for one variant that compares the session's token and box URL with the
    // expected values. A nullptr means the session must hold none. The captured pointers are
    // string literals, so they outlive the closure.
    auto stored = [this](const char* token, const char* box) {
        return [this, token, box] {
            EXPECT_EQ(sv->loginToken(), token ? std::optional<std::string>(token) : std::nullopt);
            EXPECT_EQ(sv->iosWapBoxUrl, box ? std::optional<std::string>(box) : std::nullopt);
        };
    };
    // withoutBody adds the cases that carry no usable body, each expected to fail with the given
    // message and, where one is given, the code. Here HTTP 500 with a login body still succeeds,
    // because the body is decoded despite the status. A numeric refusal status reaches the caller
    // as a number (-3), not as text.
    playVariants(
        "Login/telregister",
        join({reply("status as text", kLoginReply, "success", {}, {}, "u1", stored("tk1", "https://box")),
              reply("status as number", with(kLoginReply, "z", 1), "success", {}, {}, "u1"),
              reply("no token", with(with(kLoginReply, "tk", nullptr), "url", "https://box2"), "success", {},
                    {}, "u1", stored(nullptr, "https://box2")),
              reply("refusal", {{"z", "0"}, {"x", "验证码错误"}}, "failure", "验证码错误", "0"),
              reply("refusal with a numeric status", {{"z", -3}, {"x", "冻结"}}, "failure", "冻结", -3),
              variant("undecodable body", Variant::Garbage, "failure"),
              variant("HTTP 500 with a body", Variant::ServerErrorWithReply, "success", {}, {}, kLoginReply)},
             withoutBody("服务器错误", "501")),
        start);
}

TEST_F(ChannelLoginApi, AutomaticLogin) {
    // A token is stored first, so the request must carry it under "tk".
    sv->setLoginToken("tk-old");
    auto start = [](Outcome& out) {
        L::doNoPwdLoginWithSuccess([&out](const LoginResult& r) { out.succeed(r.userName); },
                                   [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    };
    call(start);
    EXPECT_EQ(lastKeys("Login/auto_login"), (Keys{"b", "c", "d", "e", "f", "tk", "x", "z"}));
    EXPECT_EQ(server.lastRequest("Login/auto_login")->param("tk"), "tk-old");
    // The "b" key is present but empty, and "z" holds the seed user's name.
    EXPECT_EQ(server.lastRequest("Login/auto_login")->param("b"), "");
    EXPECT_EQ(server.lastRequest("Login/auto_login")->param("z"), testkit::ChannelServer::kSeedUser);
    playVariants("Login/auto_login",
                 join({reply("status as text", kLoginReply, "success", {}, {}, "u1",
                             [this] {
                                 EXPECT_EQ(sv->loginToken(), "tk1");
                                 // The automatic login replaces the token with the reply's "tk1",
                                 // but it leaves the box URL unset even though the reply carries
                                 // "url".
                                 EXPECT_FALSE(sv->iosWapBoxUrl)
                                     << "only the phone and password logins keep it";
                             }),
                       reply("status as number", with(kLoginReply, "z", 1), "success", {}, {}, "u1"),
                       reply("refusal", {{"z", "0"}, {"x", "登录已失效"}}, "failure", "登录已失效", "0"),
                       variant("undecodable body", Variant::Garbage, "failure")},
                      withoutBody("无法连接服务器", "501")),
                 start);
}

TEST_F(ChannelLoginApi, SmsCode) {
    auto start = [](Outcome& out) {
        // Success hands a QVBaseResponse whose mesage is reported as the payload. Failure carries
        // only a message, with no code.
        L::getSdkCodeWithNumber(
            "13800000001", "player", "8", [&out](const QVBaseResponse& r) { out.succeed(r.mesage); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    call(start);
    auto sent = server.lastRequest("Sdkhome/yzm");
    ASSERT_TRUE(sent);
    EXPECT_EQ(sent->transport, 'B');
    // This request uses its own keys ("sj", "type", "username"), unlike the single-letter login
    // layout.
    EXPECT_EQ(sent->keys(), (Keys{"sj", "type", "username"}));
    EXPECT_EQ(sent->param("type"), "8");
    EXPECT_TRUE(server.smsCode("13800000001", "8")) << "the stand-in sent a code";
    // The success payload "验证码已发送" is not the reply's "b" text, so the success message does not
    // come from the server. Unlike the logins, an HTTP 500 with a body fails here. Garbage, a 500
    // and a time-out all give "服务器错误", while the empty-body case names no message.
    playVariants("Sdkhome/yzm",
                 {reply("status as text", {{"a", "1"}, {"b", "发送成功"}}, "success", {}, {}, "验证码已发送"),
                  reply("status as number", {{"a", 1}, {"b", "发送成功"}}, "success", {}, {}, "验证码已发送"),
                  reply("refusal", {{"a", "0"}, {"b", "手机号格式错误"}}, "failure", "手机号格式错误"),
                  variant("reply that is no JSON", Variant::Garbage, "failure", "服务器错误"),
                  variant("empty body", Variant::EmptyBody, "failure"),
                  variant("HTTP 500 without a body", Variant::ServerError, "failure", "服务器错误"),
                  variant("HTTP 500 with a body", Variant::ServerErrorWithReply, "failure", "服务器错误", {},
                          {{"a", "1"}}),
                  variant("time-out", Variant::Timeout, "failure", "服务器错误")},
                 start);
}

TEST_F(ChannelLoginApi, PasswordLogin) {
    // A token is stored before the login so that the check can see whether the reply's "tk1"
    // overwrites it.
    sv->setLoginToken("tk-kept");
    auto start = [](Outcome& out) {
        L::LonginWithUsername(
            "tolvek001", "abc123", [&out](const LoginResult& r) { out.succeed(r.userName); },
            [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    };
    // call() returns the Outcome of the run against the seed account "tolvek001".
    Outcome real = call(start);  // against the stand-in's own account
    EXPECT_EQ(real.kind, "success");
    EXPECT_EQ(real.payload, ns::Value("tolvek001"));
    EXPECT_EQ(lastKeys("login/dologin"), (Keys{"b", "c", "d", "e", "f", "x", "z"}));
    // The password itself travels under "b".
    EXPECT_EQ(server.lastRequest("login/dologin")->param("b"), "abc123");
    playVariants(
        "login/dologin",
        join({reply("status as text", kLoginReply, "success", {}, {}, "u1",
                    [this] {
                        // Unlike the phone and automatic logins, this login keeps the stored
                        // token, but it does store the reply's box URL.
                        EXPECT_EQ(sv->loginToken(), "tk-kept") << "a password login keeps the token";
                        EXPECT_EQ(sv->iosWapBoxUrl, "https://box");
                    }),
              reply("status as number", with(kLoginReply, "z", 1), "success", {}, {}, "u1"),
              reply("refusal", {{"z", "0"}, {"x", "账号或密码错误"}}, "failure", "账号或密码错误", "0"),
              reply("refusal without a message", {{"z", "2"}}, "failure", {}, "2"),
              variant("undecodable body", Variant::Garbage, "failure")},
             withoutBody("服务器错误", "501")),
        start);
}

TEST_F(ChannelLoginApi, Registration) {
    auto start = [](Outcome& out) {
        L::registerNewWithUsername(
            "newplayer", "pw1234", [&out](const RegisterResult& r) { out.succeed(r.userName); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.kind, "success");
    EXPECT_TRUE(server.account("newplayer"));
    EXPECT_EQ(lastKeys("login/register"), (Keys{"b", "c", "d", "e", "f", "h", "x", "z"}));
    playVariants("login/register",
                 join({reply("status as text", {{"z", "1"}, {"b", "n1"}, {"c", "p"}, {"d", "注册成功"}},
                             "success", {}, {}, "n1"),
                       reply("status as number", {{"z", 1}, {"b", "n1"}}, "success", {}, {}, "n1"),
                       reply("refusal", {{"z", "0"}, {"d", "用户名已存在"}}, "failure", "用户名已存在"),
                       variant("undecodable body", Variant::Garbage, "failure")},
                      withoutBody("服务器错误")),
                 start);
}

TEST_F(ChannelLoginApi, RealNameCheck) {
    auto start = [](Outcome& out) {
        L::postRealNameToServerWithRealName(
            "张三", "110101199001011234", [&out](const rzResult& r) { out.succeed(r.rzStatus); },
            [&out](const ns::Value& m) { out.fail(m); });
    };
    call(start);
    EXPECT_EQ(lastKeys("login/idcheck"), (Keys{"g", "i", "id", "r"}));
    EXPECT_EQ(server.account("tolvek001")->rz, "1");
    playVariants(
        "login/idcheck",
        join({reply("status as text", {{"z", "1"}, {"b", "认证成功"}, {"nrz", "1"}}, "success", {}, {}, "1"),
              reply("status as number", {{"z", 1}, {"nrz", "1"}}, "success", {}, {}, "1"),
              reply("refusal", {{"z", "0"}, {"b", "身份信息有误"}}, "failure", "身份信息有误"),
              variant("undecodable body", Variant::Garbage, "failure")},
             withoutBody("服务器错误")),
        start);
}

TEST_F(ChannelLoginApi, Notice) {
    server.setNotice("维护公告", 1, "7");
    auto start = [](Outcome& out) {
        L::GetNoticeWithSuccess([&out](const GetNotice& r) { out.succeed(r.content); },
                                [&out](const ns::Value& m, const ns::Value& c) { out.fail(m, c); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.payload, ns::Value("维护公告"));
    EXPECT_EQ(lastKeys("Sdkmsg/getmsg"), (Keys{"b", "c", "z"}));
    playVariants(
        "Sdkmsg/getmsg",
        join({reply("status as text", {{"code", "1"}, {"data", {{"content", "c"}, {"status", 1}}}}, "success",
                    {}, {}, "c"),
              reply("status as number", {{"code", 1}, {"data", {{"content", "c"}}}}, "success", {}, {}, "c"),
              reply("refusal", {{"code", "0"}, {"msg", "暂无公告"}}, "failure", "获取失败", "0"),
              reply("refusal with a numeric status", {{"code", 2}}, "failure", "获取失败", 2),
              variant("undecodable body", Variant::Garbage, "failure", "获取失败")},
             withoutBody("服务器错误", "501")),
        start);
}

TEST_F(ChannelLoginApi, LogoutEmptiesTheUserNameWhateverTheReply) {
    // The logout takes no callbacks, so every case expects the outcome "none". What it changes
    // shows only in the session's user name.
    auto start = [](Outcome&) { L::LonginOutSendToService(); };
    call(start);
    EXPECT_EQ(lastKeys("login/logout"), (Keys{"b", "c", "d", "e", "f", "h", "z"}));
    EXPECT_EQ(server.logouts(), std::vector<std::string>{"tolvek001"});
    EXPECT_EQ(sv->userName(), "");
    auto emptied = [this] { EXPECT_EQ(sv->userName(), ""); };
    auto kept = [this] { EXPECT_EQ(sv->userName(), "tolvek001"); };
    std::vector<VariantCase> cases = {
        reply("acknowledged", {{"z", "1"}}, "none", {}, {}, {}, emptied),
        reply("refused", {{"z", "0"}, {"b", "no"}}, "none", {}, {}, {}, emptied),
        variant("undecodable body", Variant::Garbage, "none"),
        variant("empty body", Variant::EmptyBody, "none"),
        variant("time-out", Variant::Timeout, "none"),
    };
    // Fills in a check for each case that lacks one. An undecodable body still empties the name,
    // while an empty body or a time-out keeps it.
    for (auto& c : cases) {
        if (!c.check) c.check = c.variant == Variant::Garbage ? std::function<void()>(emptied) : kept;
    }
    // Each case starts from a stored name, so that what it did to it shows.
    playVariants("login/logout", cases, [this](Outcome& out) {
        // Each run first restores the name, so its check sees only what that case's reply did.
        sv->setUserName("tolvek001");
        L::LonginOutSendToService();
        (void)out;
    });
}

TEST_F(ChannelLoginApi, RoleReport) {
    auto start = [](Outcome& out) {
        ns::Dictionary role{{"roleId", "r1"}, {"roleName", "勇者"}, {"roleLevel", "10"},
                            {"zoneId", "z1"}, {"zoneName", "一区"}, {"ext", "ord-1"}};
        // The role dictionary maps onto request keys: roleId goes to "c", zoneName to "x", and ext
        // to "h".
        L::SetRoleInfoWithInfoDic(
            role, [&out] { out.succeed(); }, [&out](const ns::Value& m) { out.fail(m); });
    };
    Outcome real = call(start);
    EXPECT_EQ(real.kind, "success");
    EXPECT_EQ(lastKeys("User/setRole"), (Keys{"b", "c", "d", "e", "f", "h", "i", "x", "xh", "z"}));
    auto sent = server.lastRequest("User/setRole");
    EXPECT_EQ(sent->param("c"), "r1");
    EXPECT_EQ(sent->param("x"), "一区");
    EXPECT_EQ(sent->param("h"), "ord-1");
    // "xh" is the session's user name with "_1" appended.
    EXPECT_EQ(sent->param("xh"), "tolvek001_1");
    ASSERT_EQ(server.roleReports().size(), 1u);

    // A role without "ext" sends no "h".
    call([](Outcome&) { L::SetRoleInfoWithInfoDic({{"roleId", "r1"}}, nullptr, nullptr); });
    // Dictionary entries that are missing leave their keys out rather than sending them empty.
    // Null callbacks are accepted.
    EXPECT_EQ(lastKeys("User/setRole"), (Keys{"b", "c", "i", "xh", "z"}));

    playVariants("User/setRole",
                 join({reply("status as text", {{"code", "1"}}, "success"),
                       reply("status as number", {{"code", 1}}, "success"),
                       reply("refusal", {{"code", "0"}, {"msg", "用户不存在"}}, "failure", "信息错误"),
                       variant("undecodable body", Variant::Garbage, "failure", "信息错误")},
                      withoutBody("服务器错误")),
                 start);
}

TEST_F(ChannelLoginApi, OnlineTimeCallsBackOnlyToStopTheGame) {
    auto start = [](Outcome& out) {
        // The only callback is the stop callback, recorded as a success with its message. Any
        // reply that calls for no stop leaves the outcome "none".
        L::doUploadUserOlineTimeBlock([&out](const ns::Value& m) { out.succeed(m); });
    };
    call(start);
    EXPECT_EQ(lastKeys("login/setTime"), (Keys{"g", "n"}));
    EXPECT_EQ(server.onlineTimeReports(), std::vector<std::string>{"tolvek001"});
    server.updateAccount("tolvek001", [](testkit::ChannelAccount& a) { a.playTimeExhausted = true; });
    Outcome stop = call(start);
    EXPECT_EQ(stop.kind, "success");
    EXPECT_EQ(stop.payload, ns::Value("根据国家规定，未成年玩家每日在线时间受限。"));
    playVariants("login/setTime",
                 join({reply("still playing", {{"z", "1"}, {"b", "ok"}}, "none"),
                       reply("stop as text", {{"z", "-2"}, {"b", "时间到"}}, "success", {}, {}, "时间到"),
                       reply("stop as number", {{"z", -2}, {"b", "时间到"}}, "success", {}, {}, "时间到"),
                       variant("undecodable body", Variant::Garbage, "none")},
                      {variant("empty body", Variant::EmptyBody, "none"),
                       variant("time-out", Variant::Timeout, "none")}),
                 start);
}

TEST(ChannelAccountHistory, KeepsUserNamesOnlyLatestLast) {
    auto login = [](const char* name) {
        LoginResult r;
        r.userName = name;
        r.urserPwd = "secret-pw";
        L::userLoginInfoWriteToLocal(r);
    };
    // Logging in as "a", then "b", then "a" again moves "a" to the end instead of listing it
    // twice, which gives {"b", "a"}.
    login("a");
    login("b");
    login("a");
    // A LoginResult with no name adds nothing to the list.
    L::userLoginInfoWriteToLocal(LoginResult{});  // a login without a name: nothing to keep
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    EXPECT_EQ(defaults.objectForKey("QV_accounts"), ns::Value(ns::Array{"b", "a"}));
    // Reads the preferences file as raw bytes to show that the password was written nowhere in it.
    std::ifstream file(defaults.preferencesFilePath(), std::ios::binary);
    std::string contents((std::istreambuf_iterator<char>(file)), {});
    EXPECT_EQ(contents.find("secret-pw"), std::string::npos);
}
