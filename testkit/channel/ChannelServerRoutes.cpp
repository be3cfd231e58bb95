// What the channel stand-in answers on each path: the three reply families ("z" with its message
// keys for logins and payments, "a"/"b"/"c" for the user centre, "code"/"msg"/"data" for pay ways
// and information), statuses as texts, as the real server sends them.
#include <algorithm>
#include <cstdlib>
#include <ctime>

#include "platform/base/NoDestructor.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/Random.h"
#include "testkit/channel/ChannelOrderPricing.h"
#include "testkit/channel/ChannelServerState.h"

namespace testkit {
namespace {

using json = nlohmann::json;

// Each random byte becomes two lowercase hex digits, high nibble first, so the text is twice as
// long as `bytes`: 16 bytes give 32 characters, and a byte 0xA7 gives "a7".
std::string randomHex(std::size_t bytes) {
    std::vector<unsigned char> raw(bytes);
    ns::randomBytes(raw.data(), raw.size());
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char b : raw) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One random byte per digit, reduced modulo 10, so the result is always exactly `count` decimal
// digits and may start with '0'.
std::string randomDigits(std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        unsigned char b = 0;
        ns::randomBytes(&b, 1);
        out += static_cast<char>('0' + b % 10);
    }
    return out;
}

bool isPhone(const std::string& text) {
    // A phone number here is exactly eleven ASCII digits with a leading '1', e.g. kSeedPhone
    // "13800000001"; anything shorter, longer or holding a non-digit is rejected.
    return text.size() == 11 && text[0] == '1' && text.find_first_not_of("0123456789") == std::string::npos;
}

// The asked page ("pagecode", from 1) of the rows, two a page, with the page and the number of pages.
json pageOf(const json& rows, const ChannelRequest& r) {
    const std::size_t perPage = 2;
    // There is at least one page even for no rows; 3 rows at two a page give (3 + 1) / 2 = 2
    // pages, and 4 rows also give 2.
    const std::size_t pages = std::max<std::size_t>(1, (rows.size() + perPage - 1) / perPage);
    // A missing or non-numeric "pagecode" reads as 0 through atol. Then no rows are returned, but
    // "now_page" still echoes "0".
    const long asked = std::atol(r.param("pagecode").c_str());
    json lists = json::array();
    if (asked >= 1) {
        // Page 2 of 3 rows starts at index (2 - 1) * 2 = 2 and holds only the third row. A page
        // past the end gives an empty "lists".
        for (std::size_t i = (static_cast<std::size_t>(asked) - 1) * perPage;
             i < rows.size() && lists.size() < perPage; ++i)
            lists.push_back(rows[i]);
    }
    return {{"lists", std::move(lists)},
            {"now_page", std::to_string(asked)},
            {"total_page", std::to_string(pages)}};
}

bool takeCode(ChannelServer::State& s, const std::string& phone, const std::string& type,
              const std::string& code) {
    // Codes are keyed by the pair (phone, purpose type), so a login code cannot be used for a
    // reset or a binding on the same number.
    auto found = s.codes.find({phone, type});
    // A wrong code leaves the stored one in place, so the player may retry. A matching code is
    // erased below, so each code works only once.
    if (found == s.codes.end() || found->second != code) return false;
    s.codes.erase(found);
    return true;
}

json subAccountRows(const ChannelAccount& account) {
    json rows = json::array();
    for (const auto& sub : account.subAccounts) {
        // Each sub-account is reported with the sign and login time issued at the account's last
        // login. Both are empty until a login has happened.
        rows.push_back({{"id", sub.id},
                        {"nickname", sub.nickname},
                        {"username", sub.username},
                        {"sign", sub.sign},
                        {"login_time", sub.loginTime},
                        {"lasttime", sub.last ? "1" : "0"}});
    }
    return rows;
}

// A coupon's id as the client passes it on: its text, or a number's decimal text.
std::string couponID(const json& cid) {
    // A string id is passed through as it is, and any other JSON value goes out as its dump. A
    // numeric cid 7 becomes "7", so it compares equal to the text the client sends back.
    return cid.is_string() ? cid.get<std::string>() : cid.dump();
}

ChannelSubAccount* findSub(ChannelAccount& account, const std::string& username) {
    // Returns the first sub-account whose game-facing username matches, or null. The pointer
    // points into the account's vector and stays valid only while that vector is not grown.
    for (auto& sub : account.subAccounts) {
        if (sub.username == username) return &sub;
    }
    return nullptr;
}

// Orders paid from a balance: the server takes the price it computed (coins, or vouchers and stars
// in whole yuan), which the request's "b" has been checked against.
json payFromBalance(ChannelServer::State& s, const ChannelRequest& r, long ChannelAccount::*balance) {
    // The paying user is named by "f" on these paths, not by "z" or "c" as on others.
    ChannelAccount* account = s.find(r.param("f"));
    if (!account) return {{"z", "0"}, {"c", "用户不存在"}};
    // The charge comes from priceChannelOrder for the path's order description. A refusal there
    // answers with the amount error, and no balance is touched.
    const ChannelOrderPrice price = priceChannelOrder(s, *channelPath(r.path)->order, r);
    if (price.refusal) return {{"z", "0"}, {"c", "金额错误"}};
    const long amount = price.charge;
    // With a balance of 5 and a charge of 6 the order is refused and nothing is deducted. A charge
    // equal to the balance leaves it at 0.
    if (account->*balance < amount) return {{"z", "0"}, {"c", "余额不足"}};
    account->*balance -= amount;
    // Balance orders get an "O" id and are recorded as already paid, because the deduction above
    // settles them at once.
    ChannelOrder order{r.path, account->userName, "O" + s.newID(), r.params, true};
    s.orders.push_back(order);
    return {{"z", "1"}, {"c", "支付成功"}, {"b", order.orderID}};
}

// Orders to be paid outside: by the wallet (a signed order string) or a WeChat H5 page.
json startOrder(ChannelServer::State& s, const ChannelRequest& r, bool wallet) {
    const std::string user = r.param("c");
    // The failure reply uses the family of the requesting transport: "z"/"b" for the wallet and
    // "code"/"msg" for the H5 page.
    if (!s.find(user)) {
        return wallet ? json{{"z", "0"}, {"b", "用户不存在"}} : json{{"code", "0"}, {"msg", "用户不存在"}};
    }
    ChannelOrder order{r.path, user, "O" + s.newID(), r.params, false};
    // A coupon that covers the whole amount settles the order at once.
    if (std::atof(r.param("b").c_str()) <= 0) {
        order.paid = true;
        s.orders.push_back(order);
        return wallet ? json{{"z", "11"}, {"b", "支付成功"}} : json{{"code", "11"}, {"msg", "支付成功"}};
    }
    s.orders.push_back(order);
    if (wallet) {
        // The order string carries the order id and the requested amount, plus a random sign that
        // nothing here checks later.
        std::string signedOrder = "app_id=2021000&out_trade_no=" + order.orderID +
                                  "&total_amount=" + r.param("b") + "&sign=" + randomHex(16);
        return {{"z", "1"}, {"c", signedOrder}, {"b", "下单成功"}};
    }
    return {{"code", "1"},
            {"msg", "下单成功"},
            {"data", "https://pay.tolvek.example/wxh5?order=" + order.orderID}};
}

json buyCoins(ChannelServer::State& s, const ChannelRequest& r, bool wallet) {
    const std::string user = r.param("c");
    if (!s.find(user)) return {{"z", "0"}, {"b", "用户不存在"}};
    // Coin purchases get a "P" id rather than "O" and always stay unpaid here. Neither a zero
    // amount nor a coupon settles them.
    ChannelOrder order{r.path, user, "P" + s.newID(), r.params, false};
    s.orders.push_back(order);
    std::string target = wallet ? "app_id=2021000&out_trade_no=" + order.orderID + "&sign=" + randomHex(16)
                                : "https://pay.tolvek.example/wxh5?order=" + order.orderID;
    return {{"z", "1"}, {"c", target}, {"b", "下单成功"}};
}

// Builds `count` fixture rows of the named kind; any other kind gives an empty array. The log
// rows' dates are "2024-01-0" plus the index, so they read as dates only for counts up to 9.
json listRows(const std::string& kind, int count) {
    json rows = json::array();
    for (int i = 1; i <= count; ++i) {
        std::string n = std::to_string(i);
        if (kind == "log") {
            rows.push_back({{"time", "2024-01-0" + n}, {"remark", "记录" + n}, {"money", n + "0"}});
        } else if (kind == "booking") {
            rows.push_back({{"id", n},
                            {"pic1", "https://img.tolvek.example/g" + n + ".png"},
                            {"welfare", "福利"},
                            {"booking", "100"},
                            {"box_discount", "0.8"},
                            {"downloadnum", "1000"},
                            {"gamesize", "500M"},
                            {"gamename", "游戏" + n},
                            {"fuli", json::array({"首充"})}});
        } else if (kind == "my booking") {
            // The player's own bookings: games of their own, after the ones every player sees.
            const std::string id = std::to_string(3 + i);
            // With i from 1, these ids are 4, 5 and so on, so they never collide with the ids 1 to
            // 3 of the public booking list.
            rows.push_back({{"id", id},
                            {"pic1", "https://img.tolvek.example/g" + id + ".png"},
                            {"welfare", "预约礼包"},
                            {"booking", "1"},
                            {"box_discount", ""},
                            {"downloadnum", "20"},
                            {"gamesize", "1.2G"},
                            {"gamename", "已约游戏" + n},
                            {"fuli", json::array({"预约礼包", "首充"})}});
        }
    }
    return rows;
}

// The player's messages, each unread until the player opens it.
constexpr int kMessages = 3;

// Every account sees the same kMessages messages. Only the read state differs, taken per (user
// name, message id) from readMessages.
json messageRows(const ChannelServer::State& s, const std::string& userName) {
    json rows = json::array();
    for (int i = 1; i <= kMessages; ++i) {
        const std::string n = std::to_string(i);
        rows.push_back({{"id", n},
                        {"status", s.readMessages.contains({userName, n}) ? "1" : "0"},
                        {"title", "消息" + n},
                        {"content", "内容"},
                        {"addtime", "2024-01-01"},
                        {"url", s.messageLinks ? std::string("https://") + ChannelServer::kHost +
                                                     "/sdkapicoupon2/Mynews/page?id=" + n
                                               : std::string()}});
    }
    return rows;
}

// Counts rows whose status is "0". With three messages of which id "2" was opened, the count is 2.
int unreadMessages(const ChannelServer::State& s, const std::string& userName) {
    int unread = 0;
    for (const auto& row : messageRows(s, userName)) unread += row["status"] == "0";
    return unread;
}

// Maps each path after "/sdkapicoupon2/" to the handler that builds its reply from the shared
// State. Handlers are looked up by exact path text, with the case the client uses.
std::map<std::string, ChannelHandler> makeHandlers() {
    std::map<std::string, ChannelHandler> h;

    // Login and accounts.
    h["Index/adddllog"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // "username" names the account and "xh" the sub-account. A sub-account of some other
        // account is not found, because findSub only searches the named account.
        ChannelAccount* account = s.find(r.param("username"));
        ChannelSubAccount* sub = account ? findSub(*account, r.param("xh")) : nullptr;
        if (!sub) return userCentreReply("0", "小号不存在");
        // Exactly one sub-account, the one named, is left marked as last used. Every other
        // sub-account of the account is cleared.
        for (auto& other : account->subAccounts) other.last = &other == sub;
        return userCentreReply("1", "登录成功");
    };
    h["login/oneRegister"] = [](ChannelServer::State& s, const ChannelRequest&) -> json {
        std::string name;
        // New random names are drawn until one is unused. The name is only proposed here, and no
        // account is created.
        do name = "tv" + randomDigits(8);
        while (s.find(name));
        return {{"z", "1"}, {"b", name}};
    };
    h["Login/telregister"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        const std::string phone = r.param("z");
        // The phone comes in "z" and the login code (type "8") in "i". A wrong or already used
        // code refuses before any account is looked up or created.
        if (!takeCode(s, phone, "8", r.param("i"))) return {{"z", "0"}, {"x", "验证码错误"}};
        ChannelAccount* account = s.findByPhone(phone);
        if (!account) {
            ChannelAccount created;
            created.userName = "p" + phone;
            // A phone-created account gets a random 8-hex-digit password. The login reply returns
            // it as "c".
            created.password = randomHex(4);
            created.phone = phone;
            created.subAccounts.push_back(
                {s.newID(), "小号1", created.userName + "_1", "", "", true, "", "", ""});
            // The pointer refers to the element stored in the accounts container, not to the local
            // `created`, so the login below sets the token on the stored account.
            account = &s.accounts.emplace(created.userName, created).first->second;
        }
        return s.login(*account, "登录成功");
    };
    h["Login/auto_login"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("z"));
        // An empty stored token always refuses, even when "tk" is also empty. After logout clears
        // the token, auto-login fails until the next full login.
        if (!account || account->token.empty() || account->token != r.param("tk")) {
            return {{"z", "0"}, {"x", "登录已失效，请重新登录"}};
        }
        return s.login(*account, "登录成功");
    };
    h["Sdkhome/forgetpassword"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.findByPhone(r.param("phone"));
        if (!account) return userCentreReply("0", "该手机号未绑定账号");
        if (!takeCode(s, r.param("phone"), "5", r.param("yzm"))) return userCentreReply("0", "验证码错误");
        // The new password is stored as sent, with no length or form check.
        account->password = r.param("password");
        return userCentreReply("1", "密码修改成功");
    };
    h["Sdkhome/yzm"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        std::string phone = r.param("sj");
        // For type "7" the request's "sj" is ignored, and the code goes to the bound number. An
        // account without a phone is refused before the format check.
        if (r.param("type") == "7") {
            // Unbinding: the code goes to the number bound to the named account.
            ChannelAccount* account = s.find(r.param("username"));
            if (!account || account->phone.empty()) return userCentreReply("0", "未绑定手机");
            phone = account->phone;
        }
        if (!isPhone(phone)) return userCentreReply("0", "手机号格式错误");
        // A new code replaces any earlier one for the same phone and type, so only the latest code
        // sent is accepted.
        s.codes[{phone, r.param("type")}] = randomDigits(6);
        return userCentreReply("1", "发送成功");
    };
    h["login/dologin"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("z"));
        if (!account || account->password != r.param("b")) return {{"z", "0"}, {"x", "账号或密码错误"}};
        return s.login(*account, "登录成功");
    };
    h["login/register"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        const std::string name = r.param("z");
        // The minimum length is counted in bytes of the UTF-8 text, not in characters.
        if (name.size() < 6) return {{"z", "0"}, {"d", "用户名至少6位"}};
        if (s.find(name)) return {{"z", "0"}, {"d", "用户名已存在"}};
        ChannelAccount account;
        account.userName = name;
        account.password = r.param("b");
        account.subAccounts.push_back({s.newID(), "小号1", name + "_1", "", "", true, "", "", ""});
        s.accounts.emplace(name, account);
        // The registration reply echoes the password as "c". Registration does not log in, so no
        // sign or token is issued.
        return {{"z", "1"}, {"b", name}, {"c", account.password}, {"d", "注册成功"}};
    };
    h["login/idcheck"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("i"));
        if (!account) return {{"z", "0"}, {"b", "用户不存在"}};
        const std::string id = r.param("id");
        // The ID number must be exactly 18 characters and the real name non-empty; nothing else
        // about them is checked.
        if (id.size() != 18 || r.param("r").empty()) return {{"z", "0"}, {"b", "身份信息有误"}};
        account->realName = r.param("r");
        account->idNumber = id;
        // Setting rz to "1" makes later logins stop asking for the real-name form ("rz" "0"), and
        // report "isck" and "nrz" as "1".
        account->rz = "1";
        return {{"z", "1"},
                {"b", "认证成功"},
                {"frz", account->mustRealName ? "1" : "0"},
                {"nrz", "1"},
                {"lmit", account->limitTime}};
    };
    h["Sdkmsg/getmsg"] = [](ChannelServer::State& s, const ChannelRequest&) -> json {
        // Without a notice the reply is status "0" with no "data" key at all.
        if (!s.hasNotice) return {{"code", "0"}, {"msg", "暂无公告"}};
        return {{"code", "1"},
                {"msg", "获取成功"},
                {"data", {{"content", s.noticeContent}, {"status", s.noticeStatus}, {"id", s.noticeID}}}};
    };
    h["User/setRole"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        if (!s.find(r.param("z"))) return {{"code", "0"}, {"msg", "用户不存在"}};
        // The report is logged even when "xh" names no sub-account of the user. In that case no
        // role fields are stored.
        s.roles.push_back(r.params);
        if (ChannelAccount* account = s.find(r.param("z"))) {
            if (ChannelSubAccount* sub = findSub(*account, r.param("xh"))) {
                sub->roleName = r.param("d");
                sub->zoneName = r.param("x");
                sub->roleLevel = r.param("e");
            }
        }
        return {{"code", "1"}, {"msg", "提交成功"}};
    };
    h["loginxiao/xiaohao"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("z"));
        if (!account || account->subAccounts.empty())
            return {{"code", "0"}, {"msg", "暂无小号"}, {"data", json::array()}};
        return {{"code", "1"},
                {"msg", ""},
                {"headimage", "https://img.tolvek.example/avatar/" + account->userName + ".png"},
                {"data", subAccountRows(*account)}};
    };
    h["Sdkhome/myxiaohao"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        if (!account) return userCentreReply("0", "用户不存在");
        json rows = json::array();
        for (const auto& sub : account->subAccounts) {
            rows.push_back({{"rolename", sub.roleName},
                            {"zonename", sub.zoneName},
                            {"rolelevel", sub.roleLevel},
                            {"lasttime", sub.last ? "1" : "0"},
                            {"nickname", sub.nickname},
                            {"username", sub.username}});
        }
        // Role fields are empty for a sub-account until a role report for it has arrived.
        return userCentreReply("1", "", rows);
    };
    h["loginxiao/addxiaohao"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("z"));
        if (!account) return {{"code", "0"}, {"msg", "用户不存在"}};
        const std::string name = r.param("x");
        if (name.empty() || name.size() > 24) return {{"code", "0"}, {"msg", "小号名称不合法"}};
        // New names number from the current count: an account with one sub-account gets
        // "<user>_2". The nickname in "x" must be 1 to 24 bytes long.
        std::string username = account->userName + "_" + std::to_string(account->subAccounts.size() + 1);
        account->subAccounts.push_back({s.newID(), name, username, "", "", false, "", "", ""});
        return {{"code", "1"}, {"msg", "添加成功"}, {"data", subAccountRows(*account)}};
    };
    h["Sdkhome/editxiaohao"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        ChannelSubAccount* sub = account ? findSub(*account, r.param("xiaohao")) : nullptr;
        if (!sub) return userCentreReply("0", "小号不存在");
        sub->nickname = r.param("nickname");
        return userCentreReply("1", "修改成功");
    };
    h["login/logout"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // Every logout is logged, even for an unknown user name. Clearing the token makes that
        // account's auto-login fail.
        s.logouts.push_back(r.param("z"));
        if (ChannelAccount* account = s.find(r.param("z"))) account->token.clear();
        return {{"z", "1"}, {"b", "退出成功"}};
    };
    h["login/setTime"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // Every report is logged before the account check, so reports for unknown names appear in
        // onlineTimeReports too.
        s.onlineTimes.push_back(r.param("n"));
        ChannelAccount* account = s.find(r.param("n"));
        if (account && account->playTimeExhausted) {
            return {{"z", "-2"}, {"b", "根据国家规定，未成年玩家每日在线时间受限。"}};
        }
        return {{"z", "1"}, {"b", ""}};
    };
    h["Sdkhome/bdtel"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        if (!account) return userCentreReply("0", "用户不存在");
        // The binding code is looked up under the new number "tel" with type "4", the pair the
        // code request stored it under.
        if (!takeCode(s, r.param("tel"), "4", r.param("newcode"))) return userCentreReply("0", "验证码错误");
        account->phone = r.param("tel");
        return userCentreReply("1", "绑定成功");
    };
    h["Sdkhome/jiebang"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        if (!account || account->phone.empty()) return userCentreReply("0", "未绑定手机");
        // The unbinding code is looked up under the bound number with type "7", matching where the
        // code request sent it.
        if (!takeCode(s, account->phone, "7", r.param("code"))) return userCentreReply("0", "验证码错误");
        account->phone.clear();
        return userCentreReply("1", "解绑成功");
    };

    // The user centre.
    h["sdkhomexiao/index"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        if (!account) return userCentreReply("0", "用户不存在");
        // With homeReportsNoPhone on, the phone reads as empty, giving "ismobile" "0" and an empty
        // "mobile" while the stored phone is kept.
        const std::string phone = s.homeReportsNoPhone ? std::string() : account->phone;
        // Only an 11-character number is masked, keeping its first three and last four:
        // "13800000001" becomes "138****0001". Any other length gives "".
        std::string masked = phone.size() == 11 ? phone.substr(0, 3) + "****" + phone.substr(7) : "";
        json info = {{"avatar", "https://img.tolvek.example/avatar/" + account->userName + ".png"},
                     {"vippic", account->vipBadge},
                     {"paypic", account->titleBadge},
                     {"nicename", account->userName},
                     {"user_login", account->userName},
                     {"money", std::to_string(account->ptb)},
                     {"djq", std::to_string(account->djq)},
                     {"starcoin", std::to_string(account->starcoin)},
                     {"ismobile", phone.empty() ? "0" : "1"},
                     {"mobile", masked},
                     {"id_card", account->rz},
                     {"weidu", std::to_string(unreadMessages(s, account->userName))}};
        // The coupon summary comes from the shared coupon rows, not from the named account, so
        // every account sees the same figures.
        const ClaimableCoupons claimable = claimableCoupons(s.coupons);
        return userCentreReply(
            "1", "",
            {{"uinfo", info},
             {"coupon", {{"money", claimable.money}, {"count", std::to_string(claimable.count)}}}});
    };
    h["Mynews/news"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        if (!account) return userCentreReply("0", "用户不存在");
        const json rows = messageRows(s, account->userName);
        // Only ids "1" to kMessages are known. Any other id, including an empty one, is refused,
        // and nothing is marked read.
        const bool known = std::any_of(rows.begin(), rows.end(),
                                       [&](const json& row) { return row["id"] == r.param("id"); });
        if (!known) return userCentreReply("0", "消息不存在");
        // Reading is recorded per (user, id), so opening the same message twice has no further
        // effect and other accounts stay unread.
        s.readMessages.insert({account->userName, r.param("id")});
        return userCentreReply("1", "已读");
    };
    h["Mynews/listnews"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        if (!account) return userCentreReply("0", "用户不存在");
        // Two messages a page; "allnum" is the number of pages.
        json paged = pageOf(messageRows(s, account->userName), r);
        // With three messages, page 1 lists ids 1 and 2, page 2 lists id 3, and "allnum" is "2".
        json reply = userCentreReply("1", "", paged["lists"]);
        reply["nowpage"] = paged["now_page"];
        reply["allnum"] = paged["total_page"];
        return reply;
    };
    // All six balance-log paths answer with the same three fixed rows, two a page, whatever the
    // account.
    for (const char* path : {"Userexpand/getptblog", "Userexpand/payptblog", "Sdkhome/getdjqlog",
                             "Sdkhome/paydjqlog", "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog"}) {
        h[path] = [](ChannelServer::State&, const ChannelRequest& r) -> json {
            return userCentreReply("1", "", pageOf(listRows("log", 3), r));
        };
    }
    h["Sdkhome/bookinglist"] = [](ChannelServer::State&, const ChannelRequest& r) -> json {
        // The booking lists return the paged object bare, with no "a"/"b"/"c" status wrapper
        // around it.
        return pageOf(listRows("booking", 3), r);
    };
    h["Sdkhome/mybookinglist"] = [](ChannelServer::State&, const ChannelRequest& r) -> json {
        return pageOf(listRows("my booking", 2), r);
    };
    h["Sdkdetailxiao/couponlists"] = [](ChannelServer::State& s, const ChannelRequest&) -> json {
        return userCentreReply("1", "", {{"data", s.coupons}});
    };
    h["Sdkhomexiao/mycoupon"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // The player's coupons of the asked status ("1" usable by default), two a page.
        json rows = json::array();
        for (const auto& coupon : s.coupons)
            if (coupon.value("status", "1") == r.param("status")) rows.push_back(coupon);
        return pageOf(std::move(rows), r);
    };
    h["Sdkdetailxiao/record"] =
        h["Sdkdetailxiao/allRecord"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("username"));
        json rows = json::array();
        if (account) {
            for (const auto& sub : account->subAccounts)
                rows.push_back({{"nickname", sub.nickname}, {"status", "0"}, {"id", sub.id}});
        }
        return userCentreReply("1", "", rows);
    };
    h["Sdkdetailxiao/getcoupon"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        if (!s.find(r.param("username"))) return userCentreReply("0", "用户不存在");
        for (auto& coupon : s.coupons) {
            // Rows without "cid" are skipped. The claim marks the shared row, so once any account
            // claims a coupon every account sees it as claimed.
            if (!coupon.contains("cid") || r.param("cid") != couponID(coupon["cid"])) continue;
            if (coupon.value("is_get", "0") == "1") return userCentreReply("0", "已领取过该抵扣券");
            coupon["is_get"] = "1";
            return userCentreReply("1", "领取成功");
        }
        return userCentreReply("0", "抵扣券不存在");
    };
    h["Sdkdetailxiao/getcouponall"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        if (!s.find(r.param("username"))) return userCentreReply("0", "用户不存在");
        bool any = false;
        for (auto& coupon : s.coupons) {
            // Already claimed rows are skipped. If none is left, including when there are no
            // coupons at all, the reply is status "0".
            if (coupon.value("is_get", "0") == "1") continue;
            coupon["is_get"] = "1";
            any = true;
        }
        return any ? userCentreReply("1", "领取成功") : userCentreReply("0", "暂无可领取的抵扣券");
    };
    // Payments and information.
    h["payxiao/getcoupons"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // "mm" is the order amount; a missing or non-numeric value reads as 0, so only coupons
        // with no minimum qualify.
        double amount = std::atof(r.param("mm").c_str());
        json usable = json::array();
        for (const auto& row : s.coupons) {
            // A row without "pay_money" has minimum 0. A numeric or textual minimum is read as a
            // number, so a "6" minimum admits amounts of 6 or more.
            const json& minimum = row.contains("pay_money") ? row["pay_money"] : json("0");
            const double needed = minimum.is_number()   ? minimum.get<double>()
                                  : minimum.is_string() ? std::atof(minimum.get<std::string>().c_str())
                                                        : 0;
            if (needed > amount) continue;
            usable.push_back(row);
            // Each usable coupon with an id is remembered for the user in "z" under its id text. A
            // later listing overwrites the entry for the same id.
            if (row.contains("cid")) s.handedCoupons[r.param("z")][couponID(row["cid"])] = row;
        }
        return {{"code", "1"}, {"msg", ""}, {"data", usable}};
    };
    h["PayBillion/getPayWayios"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("zz"));
        json reply = {{"code", "1"},
                      {"msg", "获取成功"},
                      {"data", s.payWays},
                      {"djq", std::to_string(account ? account->djq : 0)},
                      {"ttb", std::to_string(account ? account->ptb : 0)},
                      {"starcoin", std::to_string(account ? account->starcoin : 0)},
                      {"discount", "1"},
                      {"billion", false},
                      {"b_discount", "1"},
                      {"coupon", true}};
        // The pay flags are merged last, so any key they carry replaces the default above and
        // unknown keys are added.
        for (const auto& [key, value] : s.payFlags.items()) reply[key] = value;
        return reply;
    };
    h["Ttbpay/getDJQ"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("b"));
        if (!account) return {{"z", "0"}, {"c", "用户不存在"}};
        // "b" names the account here and carries the voucher balance back as decimal text.
        return {{"z", "1"}, {"b", std::to_string(account->djq)}, {"c", "获取成功"}};
    };
    h["Ttbpay/getTTB"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        ChannelAccount* account = s.find(r.param("b"));
        if (!account) return {{"z", "0"}, {"c", "用户不存在"}};
        return {{"z", "1"}, {"b", std::to_string(account->ptb)}, {"c", "获取成功"}};
    };
    h["TtbpayBillion/ttbnew"] = [](ChannelServer::State& s, const ChannelRequest& r) {
        // The member pointer picks which balance the shared payment code checks and deducts; the
        // other two balances are untouched.
        return payFromBalance(s, r, &ChannelAccount::ptb);
    };
    h["TtbpayBillion/djqpay"] = [](ChannelServer::State& s, const ChannelRequest& r) {
        return payFromBalance(s, r, &ChannelAccount::djq);
    };
    h["TtbpayBillion/starcoinpay"] = [](ChannelServer::State& s, const ChannelRequest& r) {
        return payFromBalance(s, r, &ChannelAccount::starcoin);
    };
    // The wallet order paths share one handler; the H5 paths below share the other, differing only
    // in reply family.
    h["ZorareappBillion/apppay"] = h["ZorareappotherBillion/apppay"] =
        [](ChannelServer::State& s, const ChannelRequest& r) { return startOrder(s, r, true); };
    h["Wxh5Billion/h5pay"] = h["Wxh5otherBillion/h5pay"] =
        [](ChannelServer::State& s, const ChannelRequest& r) { return startOrder(s, r, false); };
    h["H5pay/pay"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // These H5 orders are always recorded unpaid, whatever the amount, unlike the
        // coupon-settled orders of startOrder.
        if (!s.find(r.param("c"))) return {{"z", "0"}, {"b", "用户不存在"}};
        ChannelOrder order{r.path, r.param("c"), "O" + s.newID(), r.params, false};
        s.orders.push_back(order);
        return {{"z", "1"}, {"c", "https://pay.tolvek.example/h5?order=" + order.orderID}, {"b", "下单成功"}};
    };
    h["Zorare/zorare"] = [](ChannelServer::State& s, const ChannelRequest& r) {
        return buyCoins(s, r, true);
    };
    h["Wxh5ptb/wxpay"] = [](ChannelServer::State& s, const ChannelRequest& r) {
        return buyCoins(s, r, false);
    };
    h["Pay/getUserSuccess"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        // The reply carries "z" alone: "1" once the user name in "z" is in paidUsers, otherwise
        // "0".
        return {{"z", s.paidUsers.count(r.param("z")) ? "1" : "0"}};
    };
    h["Service/getkefu"] = [](ChannelServer::State& s, const ChannelRequest&) -> json {
        // "url" carries whatever update address was set, "" by default.
        return {{"code", "1"},
                {"msg", "获取成功"},
                {"data",
                 {{"url", s.updateURL},
                  {"b", "800012345"},
                  {"z", "400-000-0000"},
                  {"d", ""},
                  {"c", "10"},
                  {"e", "1"}}}};
    };
    h["pay/payRecords"] = [](ChannelServer::State& s, const ChannelRequest& r) -> json {
        json rows = json::array();
        for (const auto& order : s.orders) {
            // Only orders of the user in "z" are listed, in the order they were placed. The
            // order's own path stands as its pay type.
            if (order.userName != r.param("z")) continue;
            rows.push_back({{"z", order.orderID},
                            {"b", order.params.value("p", "")},
                            {"paytype", order.path},
                            {"create_time", "2024-01-01 10:00"},
                            {"d", "2024-01-01"}});
        }
        return {{"code", "1"}, {"msg", ""}, {"data", rows}};
    };
    // The welfare and guides paths are added to the same map after all the routes above.
    addWelfareHandlers(h);
    return h;
}

}  // namespace

// A null payload, as when none is passed, leaves "c" out entirely. Any other payload, even an
// empty array, is sent as "c".
json userCentreReply(const std::string& status, const std::string& message, json payload) {
    json reply = {{"a", status}, {"b", message}};
    if (!payload.is_null()) reply["c"] = std::move(payload);
    return reply;
}

// The seed account starts with balances of 1000 coins, 20 vouchers and 50 stars, one sub-account
// with id "101" marked last used, no token and no real-name state.
ChannelServer::State::State() {
    ChannelAccount seed;
    seed.userName = ChannelServer::kSeedUser;
    seed.password = ChannelServer::kSeedPassword;
    seed.phone = ChannelServer::kSeedPhone;
    seed.ptb = 1000;
    seed.djq = 20;
    seed.starcoin = 50;
    seed.subAccounts.push_back(
        {"101", "小号1", std::string(ChannelServer::kSeedUser) + "_1", "", "", true, "", "", ""});
    accounts.emplace(seed.userName, seed);
    // Pay-way ids and "c" are numbers while the names are text, as the client reads them from this
    // reply.
    payWays = json::array({{{"z", 5}, {"c", 1}, {"b", "Zorare支付"}, {"d", "zrb"}},
                           {{"z", 6}, {"c", 1}, {"b", "微信支付"}, {"d", "wx"}},
                           {{"z", 1}, {"c", 0}, {"b", "平台币"}, {"d", "ptb"}},
                           {{"z", 4}, {"c", 0}, {"b", "代金券"}, {"d", "djq"}},
                           {{"z", 10}, {"c", 0}, {"b", "星币"}, {"d", "xb"}}});
    // The single default coupon "c1" needs an order of at least 6, starts unclaimed and carries no
    // "status", so it counts as usable.
    coupons = json::array({{{"gamename", "测试游戏"},
                            {"cid", "c1"},
                            {"coupon_name", "满6减1"},
                            {"pay_money", "6"},
                            {"coupon_money", "1"},
                            {"av_time", "2030-01-01"},
                            {"av", "1"},
                            {"gid", "265"},
                            {"time", "2024-01-01"},
                            {"is_get", "0"},
                            {"end_time", "2030-01-01"}}});
}

// Lookup is by exact user name. The returned pointer refers to the stored account, and changes
// through it persist.
ChannelAccount* ChannelServer::State::find(const std::string& userName) {
    auto found = accounts.find(userName);
    return found == accounts.end() ? nullptr : &found->second;
}

ChannelAccount* ChannelServer::State::findByPhone(const std::string& phone) {
    // An empty phone never matches, so accounts without a bound phone cannot be found by phone.
    if (phone.empty()) return nullptr;
    for (auto& [name, account] : accounts) {
        // If several accounts share a number, the first one in the container's iteration order is
        // returned.
        if (account.phone == phone) return &account;
    }
    return nullptr;
}

// Every sub-account gets the same login time (epoch seconds) and its own MD5 sign over username,
// appKey and that time. A new token replaces the last one, so earlier auto-login tokens stop
// working.
nlohmann::json ChannelServer::State::login(ChannelAccount& account, const std::string& message) {
    const std::string now = std::to_string(std::time(nullptr));
    for (auto& sub : account.subAccounts) {
        sub.loginTime = now;
        sub.sign = cc::md5Hex("username=" + sub.username + "&appkey=" + appKey + "&logintime=" + now);
    }
    account.token = randomHex(16);
    account.sid = randomHex(8);
    return {{"z", "1"},
            {"x", message},
            {"b", account.userName},
            {"c", account.password},
            {"d", cc::md5Hex("username=" + account.userName + "&appkey=" + appKey + "&logintime=" + now)},
            {"e", now},
            {"sid", account.sid},
            {"rz", account.askRealName && account.rz != "1" ? "1" : "0"},
            {"ic", "0"},
            {"isck", account.rz},
            {"frz", account.mustRealName ? "1" : "0"},
            {"nrz", account.rz},
            {"lmit", account.limitTime},
            {"tk", account.token},
            {"url", "https://www.tolvek.example/reduded/welcome/box?u=" + account.userName}};
}

const std::map<std::string, ChannelHandler>& channelHandlers() {
    // The handler map is built once, on the first call, by the function-local static and never
    // destroyed, so every later call returns the same map.
    static const kx::NoDestructor<std::map<std::string, ChannelHandler>> handlers(makeHandlers());
    return *handlers;
}

}  // namespace testkit
