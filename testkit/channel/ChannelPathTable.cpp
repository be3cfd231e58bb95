/*
 * Builds a table from channel request paths to ChannelPathEntry rules once, then answers queries
 * on it: which keys a path takes or needs, what values they must hold, which reply family it uses
 * and how a successful reply is varied. makeTable fills entries in layers, and later passes
 * overwrite keys, status types and user keys set earlier. A final pass gives gid, appid and cpsId
 * the configured-id rule. checkChannelKeys checks a request against an entry, channelRefusal
 * shapes a refusal in the family's envelope, and varyChannelReply converts and trims a successful
 * reply.
 */
#include "testkit/channel/ChannelPathTable.h"

#include <algorithm>
#include <tuple>

#include "platform/base/NoDestructor.h"
#include "testkit/channel/ChannelServer.h"

namespace testkit {
namespace {

using Keys = std::vector<ChannelKeyRule>;
using F = ChannelReplyFamily;
using V = ChannelVariation;

// req and opt name a key that must or may appear, with any value; oneOf limits a required key to
// listed values; fixed pins one value; game, app and channel require the key to equal the
// configured id of that kind.
ChannelKeyRule req(std::string key) {
    return {std::move(key), true, std::nullopt, {}};
}
ChannelKeyRule opt(std::string key) {
    return {std::move(key), false, std::nullopt, {}};
}
ChannelKeyRule oneOf(std::string key, std::vector<std::string> values) {
    return {std::move(key), true, std::nullopt, std::move(values)};
}
ChannelKeyRule fixed(std::string key, std::string value, bool required = true) {
    return {std::move(key), required, std::move(value), {}};
}
ChannelKeyRule game(std::string key) {
    return {std::move(key), true, std::nullopt, {}, ChannelId::Game};
}
ChannelKeyRule app(std::string key) {
    return {std::move(key), true, std::nullopt, {}, ChannelId::App};
}
ChannelKeyRule channel(std::string key) {
    return {std::move(key), true, std::nullopt, {}, ChannelId::Channel};
}

// The phone type, the SDK version and the operating system the server serves.
constexpr const char* kPhoneType = "3";
constexpr const char* kSdkVersion = "4";
constexpr const char* kOs = "ios";

// The login family's variations: a real server leaves out what the player has not got.
const std::map<std::string, ChannelVariation> kLoginReplyVariation = {
    {"lmit", V::Null}, {"ic", V::Missing}, {"isck", V::Null}};

// An order paid outside the cashier (wallet or WeChat page): the order's fields, from the cashier.
Keys outsideOrder(const std::string& z, bool withSb) {
    // The first rule pins z to the pay type; H5pay later replaces it with a plain required z. sb
    // is accepted only when withSb is set, and any other key is unknown.
    Keys keys = {fixed("z", z), req("p"),  opt("xx"), req("b"), opt("cid"), req("c"),
                 opt("d"),      opt("e"),  req("f"),  req("x"), opt("y"),   req("j"),
                 req("k"),      opt("tr"), req("h"),  opt("l"), opt("n"),   fixed("os", kOs)};
    if (withSb) keys.push_back(opt("sb"));
    return keys;
}

// An order paid from a balance (coins, vouchers, stars): the other key layout.
Keys balanceOrder(const std::string& z) {
    // Compared with outsideOrder, d and e become required, x, k and h become optional, n is not
    // accepted, and sb is always allowed.
    return {fixed("z", z), req("p"), opt("xx"), req("b"), opt("cid"), opt("sb"),
            req("c"),      req("d"), req("e"),  req("f"), opt("x"),   opt("y"),
            req("j"),      opt("k"), opt("tr"), opt("h"), opt("l"),   fixed("os", kOs)};
}

Keys coinPurchase(const std::string& z) {
    // A coin top-up takes exactly these seven keys, and every one is required.
    return {fixed("z", z), req("b"), req("c"), fixed("os", kOs), req("h"), req("j"), req("k")};
}

std::map<std::string, ChannelPathEntry> makeTable() {
    std::map<std::string, ChannelPathEntry> t;
    // a creates or reuses the entry for path, sets transport 'A', the family and the message key,
    // and leaves any keys already set; calling it again for a path overwrites those three fields.
    auto a = [&](const char* path, F family, std::string messageKey = {}) -> ChannelPathEntry& {
        ChannelPathEntry& entry = t[path];
        entry.transport = 'A';
        entry.family = family;
        entry.messageKey = std::move(messageKey);
        return entry;
    };
    // b sets transport 'B' and resets intStatus to false, so a path given to both a and b keeps
    // the transport of the last call.
    auto b = [&](const char* path, F family) -> ChannelPathEntry& {
        ChannelPathEntry& entry = t[path];
        entry.transport = 'B';
        entry.family = family;
        // The user centre's statuses are read as their screens read them; texts until those are built.
        entry.intStatus = false;
        return entry;
    };

    // Login and accounts.
    {
        // The sub-account picker reads "a" by its integer value.
        ChannelPathEntry& s = b("Index/adddllog", F::UserCentre);
        // intStatus is set after b because b resets it to false.
        s.intStatus = true;
        s.keys = Keys{req("username"),
                      req("cpsId"),
                      req("gid"),
                      req("xh"),
                      fixed("login_device", kPhoneType),
                      fixed("version", kSdkVersion),
                      req("imeil")};
    }
    a("login/oneRegister", F::Login, "x").keys = Keys{req("z")};
    {
        ChannelPathEntry& s = a("Login/telregister", F::Login, "x");
        // d, f and x must equal the configured game, channel and application ids, and c is pinned
        // to the phone type.
        s.keys = Keys{req("z"), fixed("c", kPhoneType), game("d"), req("e"), channel("f"), app("x"), req("h"),
                      req("i")};
        s.optionalReplyKeys = kLoginReplyVariation;
    }
    {
        ChannelPathEntry& s = a("Login/auto_login", F::Login, "x");
        // b must be present and hold the empty text.
        s.keys = Keys{req("z"), fixed("b", ""), fixed("c", kPhoneType), game("d"), req("e"), channel("f"),
                      app("x"), req("tk")};
        s.optionalReplyKeys = kLoginReplyVariation;
    }
    {
        ChannelPathEntry& s = a("Sdkhome/forgetpassword", F::UserCentre);
        s.intStatus = false;
        s.keys = Keys{req("phone"), req("yzm"), req("password")};
    }
    {
        ChannelPathEntry& s = b("Sdkhome/yzm", F::UserCentre);
        s.intStatus = true;
        // Written out in full: a required type whose value must be 8, 5, 4 or 7.
        s.keys = Keys{req("sj"), req("username"), {"type", true, std::nullopt, {"8", "5", "4", "7"}}};
    }
    {
        ChannelPathEntry& s = a("login/dologin", F::Login, "x");
        s.keys =
            Keys{req("z"), req("b"), fixed("c", kPhoneType), game("d"), req("e"), channel("f"), app("x")};
        s.optionalReplyKeys = kLoginReplyVariation;
    }
    {
        // Refusals on this path carry their message under d rather than x.
        ChannelPathEntry& s = a("login/register", F::Login, "d");
        s.keys = Keys{req("z"), req("b"), fixed("c", kPhoneType), game("d"), req("e"), channel("f"),
                      app("x"), req("h")};
    }
    {
        ChannelPathEntry& s = a("login/idcheck", F::Login, "b");
        s.keys = Keys{req("id"), req("r"), req("i"), req("g")};
        s.optionalReplyKeys = {{"lmit", V::Null}};
    }
    a("Sdkmsg/getmsg", F::Pay).keys = Keys{req("z"), req("b"), req("c")};
    {
        ChannelPathEntry& s = a("User/setRole", F::Pay);
        s.keys = Keys{req("z"), req("b"), req("c"), req("d"), req("e"),
                      req("f"), req("x"), opt("h"), req("i"), opt("xh")};
        s.optionalReplyKeys = {{"msg", V::Missing}};
    }
    a("loginxiao/xiaohao", F::Pay).keys = Keys{req("z"), req("c"), req("e"), req("f"), fixed("t", kOs)};
    // Only the status type is set here; the keys come from the userCentre pass below, which also
    // makes the status an integer.
    a("Sdkhome/myxiaohao", F::UserCentre).intStatus = false;
    // The login's picker sends "t"; the user centre's sub-account screen does not.
    a("loginxiao/addxiaohao", F::Pay).keys =
        Keys{req("z"), req("c"), req("e"), req("f"), req("x"), fixed("t", kOs, false)};
    // b is pinned to the phone type here, while c, d, e, f and h take any value.
    a("login/logout", F::Login, "b").keys =
        Keys{req("z"), fixed("b", kPhoneType), req("c"), req("e"), req("f"), req("h"), req("d")};
    {
        ChannelPathEntry& s = a("login/setTime", F::Login, "b");
        s.keys = Keys{req("n"), req("g")};
        s.optionalReplyKeys = {{"b", V::Null}};
    }

    // The user centre.
    a("sdkhomexiao/index", F::UserCentre).intStatus = false;
    // This creates the entry on transport B without keys; the Mynews loop below sets its keys and
    // makes its status an integer.
    b("Mynews/news", F::UserCentre);
    // Both coin purchases reply in the login envelope, with the message under b.
    a("Wxh5ptb/wxpay", F::Login, "b").keys = coinPurchase("wx");
    a("Zorare/zorare", F::Login, "b").keys = coinPurchase("zrb");
    // These actions start with text statuses; the userCentre pass below gives them their keys and
    // integer statuses.
    for (const char* path : {"Sdkhome/editxiaohao", "Sdkhome/bdtel", "Sdkhome/jiebang",
                             "Sdkdetailxiao/getcoupon", "Sdkdetailxiao/getcouponall", "Card1/receive"})
        a(path, F::UserCentre).intStatus = false;
    // This only creates entries on transport B; each path gets its keys in a later pass, where the
    // userCentre pass relies on t.at finding them.
    for (const char* path : {"Userexpand/getptblog",
                             "Userexpand/payptblog",
                             "Sdkhome/getdjqlog",
                             "Sdkhome/paydjqlog",
                             "Sdkhome/getstarcoinlog",
                             "Sdkhome/paystarcoinlog",
                             "Sdkhome/bookinglist",
                             "Sdkhome/mybookinglist",
                             "Sdkdetailxiao/couponlists",
                             "Sdkhomexiao/mycoupon",
                             "Sdkdetailxiao/record",
                             "Sdkdetailxiao/allRecord",
                             "Sdkdetail/fuli",
                             "Sdkdetail/gameActivity",
                             "Sdkdetail1/card",
                             "Server/lists2",
                             "Sdkdetail/gonglue",
                             "Sdkcomments/get",
                             "Sdkcomments/listscomments",
                             "Sdkcomments/commit",
                             "Sdkcomments/good",
                             "Mynews/listnews"})
        b(path, F::UserCentre);
    // The record, message and booking lists of the user centre.
    for (const char* path : {"Userexpand/getptblog", "Userexpand/payptblog", "Sdkhome/getdjqlog",
                             "Sdkhome/paydjqlog", "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog"}) {
        // Calling b again resets intStatus, so it is set back to true right after.
        ChannelPathEntry& e = b(path, F::UserCentre);
        e.intStatus = true;
        e.keys = Keys{req("username"), req("appid"), fixed("type", "ios"), req("screen"), req("pagecode")};
    }
    // The structured binding takes each pair by value, so std::move can hand over the copied keys.
    for (auto [path, keys] :
         {std::pair{"Mynews/listnews", Keys{req("username"), req("channel"), req("pagecode")}},
          std::pair{"Mynews/news", Keys{req("id"), req("username")}}}) {
        ChannelPathEntry& e = b(path, F::UserCentre);
        e.intStatus = true;
        e.keys = std::move(keys);
    }

    // Payments and information.
    {
        ChannelPathEntry& s = a("payxiao/getcoupons", F::Pay);
        // b must be the configured application id, e the game id and f the channel id, and z names
        // the player.
        s.keys = Keys{req("z"), app("b"), game("e"), channel("f"), req("mm"), req("xiaohao_id")};
        s.userKey = "z";
    }
    {
        // Two callers: the information request (z app, b game, h, os) and the cashier (zz user too).
        ChannelPathEntry& s = a("PayBillion/getPayWayios", F::Pay);
        s.intStatus = false;
        // os must be ios when it is sent but may be left out; zz and bb are optional extras.
        s.keys = Keys{req("z"), req("b"), opt("h"), fixed("os", kOs, false), opt("zz"), opt("bb")};
        s.userKey = "zz";  // the cashier's, when sent, names a player the server has
    }
    {
        ChannelPathEntry& s = a("Ttbpay/getDJQ", F::Login, "c");
        s.intStatus = false;
        s.keys = Keys{req("z"), req("b"), req("c")};
    }
    // Each balance order carries a charge unit, a pay-way style and the key f that names the
    // player. WholeYuan applies to vouchers and star coins and Coins to ptb. The style is the
    // number matched against the served pay ways for subsidy support.
    for (auto [path, z, charge, style] :
         {std::tuple{"TtbpayBillion/djqpay", "djq", ChannelCharge::WholeYuan, 4ul},
          std::tuple{"TtbpayBillion/starcoinpay", "xb", ChannelCharge::WholeYuan, 10ul},
          std::tuple{"TtbpayBillion/ttbnew", "ptb", ChannelCharge::Coins, 1ul}}) {
        ChannelPathEntry& s = a(path, F::Login, "c");
        s.keys = balanceOrder(z);
        s.order = ChannelOrderRule{charge, style, "f"};
    }
    {
        ChannelPathEntry& s = a("Ttbpay/getTTB", F::Login, "c");
        s.intStatus = false;
        s.keys = Keys{req("z"), req("b")};
    }
    {
        ChannelPathEntry& s = a("Service/getkefu", F::Pay);
        s.keys = Keys{req("z"), fixed("x", kOs), fixed("v", kSdkVersion), req("g"), req("f")};
        s.optionalReplyKeys = {{"msg", V::Missing}};
    }
    {
        ChannelPathEntry& s = a("pay/payRecords", F::Pay);
        s.intStatus = false;
        s.keys = Keys{req("z"), req("b"), req("c"), req("d")};
    }
    {
        ChannelPathEntry& s = a("H5pay/pay", F::Login, "b");
        s.keys = outsideOrder("", false);
        // outsideOrder pinned z to the empty text; replacing that first rule makes z required but
        // free, since it carries the pay type.
        s.keys->front() = req("z");  // the pay type
        // Style 0 is set, and sb is not among this path's keys, so a request that sends it is
        // refused as an unknown key.
        s.order = ChannelOrderRule{ChannelCharge::Yuan, 0, "c"};
    }
    for (auto [path, style] :
         {std::pair{"Wxh5Billion/h5pay", 6ul}, std::pair{"Wxh5otherBillion/h5pay", 32ul}}) {
        ChannelPathEntry& s = a(path, F::Pay);
        s.keys = outsideOrder("wx", true);
        s.optionalReplyKeys = {{"msg", V::Missing}};
        s.order = ChannelOrderRule{ChannelCharge::Yuan, style, "c"};
    }
    for (auto [path, style] :
         {std::pair{"ZorareappBillion/apppay", 5ul}, std::pair{"ZorareappotherBillion/apppay", 31ul}}) {
        ChannelPathEntry& s = a(path, F::Login, "b");
        s.keys = outsideOrder("zrb", true);
        // These reply in the login envelope, and b is removed from a successful reply.
        s.optionalReplyKeys = {{"b", V::Missing}};
        s.order = ChannelOrderRule{ChannelCharge::Yuan, style, "c"};
    }
    a("Pay/getUserSuccess", F::Login, "b").keys = Keys{req("z")};

    // The user centre's home, coupon centre, sub-accounts and phone binding, which read every status
    // by its integer value.
    const std::pair<const char*, Keys> userCentre[] = {
        {"sdkhomexiao/index", {req("username"), req("appid"), req("gid"), req("xiaohao_id"), req("cpsId")}},
        {"Sdkhome/myxiaohao", {req("username"), req("gid"), req("cpsId"), req("appid")}},
        {"loginxiao/addxiaohao", {req("z"), req("c"), req("e"), req("f"), req("x"), fixed("t", kOs, false)}},
        {"Sdkhome/editxiaohao", {req("username"), req("gid"), req("appid"), req("xiaohao"), req("nickname")}},
        {"Sdkhome/bdtel", {req("username"), req("tel"), req("newcode"), req("cpsId"), req("appid")}},
        {"Sdkhome/jiebang", {req("code"), req("username"), req("cpsId"), req("appid")}},
        {"Sdkdetailxiao/couponlists",
         {req("username"), fixed("type", kOs), req("cpsId"), req("gid"), req("xiaohao_id")}},
        {"Sdkdetailxiao/getcoupon", {req("cid"), req("username"), req("xiaohao_id")}},
        {"Sdkdetailxiao/getcouponall", {req("gid"), req("username"), req("xiaohao_id"), opt("cid")}},
        {"Sdkdetailxiao/record", {req("username"), req("cid"), req("gid")}},
        {"Sdkdetailxiao/allRecord", {req("username"), req("cid"), req("gid")}},
        {"Sdkdetail/fuli", {req("username"), req("gid"), req("cpsId"), req("appid")}},
        {"Sdkdetail/gameActivity",
         {req("username"), req("gid"), req("cpsId"), req("appid"), fixed("type", kOs), req("pagecode")}},
        {"Sdkdetail/gonglue",
         {req("username"), req("gid"), req("cpsId"), fixed("type", kOs), req("appid"), req("pagecode")}},
        {"Server/lists2", {req("gid"), req("pagecode")}},
        {"Sdkdetail1/card", {req("appid"), req("gid"), req("username"), req("xiaohao_id"), req("lx")}},
        {"Card1/receive", {req("cardid"), req("username"), req("xiaohao_id")}},
        {"Sdkcomments/get",
         {req("appid"), req("gid"), req("username"), req("cpsId"), oneOf("px", {"0", "1"}), req("pagecode")}},
        {"Sdkcomments/listscomments",
         {req("appid"), req("gid"), req("username"), req("cpsId"), req("comments_id"), req("pagecode")}},
        {"Sdkcomments/commit",
         {req("gid"), req("username"), req("appid"), req("content"), req("cpsId"), opt("pid")}},
        {"Sdkcomments/good", {req("username"), req("appid"), req("comments_id")}},
        {"Sdkhomexiao/mycoupon",
         {req("username"), req("gid"), req("cpsId"), req("appid"), oneOf("status", {"1", "2", "0"}),
          req("xiaohao_id"), req("pagecode")}},
        {"Sdkhome/bookinglist", {req("username"), fixed("type", kOs), req("cpsId"), req("pagecode")}},
        {"Sdkhome/mybookinglist", {req("username"), fixed("type", kOs), req("cpsId"), req("pagecode")}},
    };
    // t.at throws std::out_of_range for a path not created above, so every path listed must
    // already exist. The keys and integer status set here replace earlier ones;
    // loginxiao/addxiaohao keeps the same keys, but its status becomes an integer.
    for (const auto& [path, keys] : userCentre) {
        ChannelPathEntry& entry = t.at(path);
        entry.keys = keys;
        entry.intStatus = true;
    }

    // The user centre's keys that name the game, the application and the channel carry the
    // configured ids.
    for (auto& [path, entry] : t) {
        // This runs after every key list is final, so the id rule also reaches keys written with
        // req, and it replaces any id already set on those three keys.
        if (!entry.keys) continue;
        for (ChannelKeyRule& rule : *entry.keys) {
            if (rule.key == "gid") rule.id = ChannelId::Game;
            if (rule.key == "appid") rule.id = ChannelId::App;
            if (rule.key == "cpsId") rule.id = ChannelId::Channel;
        }
    }
    // The lists and actions that read one player's data refuse an account the server does not have.
    for (const char* path : {"Sdkdetail/fuli",
                             "Sdkdetail/gameActivity",
                             "Sdkdetail/gonglue",
                             "Sdkdetail1/card",
                             "Card1/receive",
                             "Sdkcomments/get",
                             "Sdkcomments/listscomments",
                             "Sdkcomments/commit",
                             "Sdkcomments/good",
                             "Userexpand/getptblog",
                             "Userexpand/payptblog",
                             "Sdkhome/getdjqlog",
                             "Sdkhome/paydjqlog",
                             "Sdkhome/getstarcoinlog",
                             "Sdkhome/paystarcoinlog",
                             "Sdkdetailxiao/couponlists",
                             "Sdkhomexiao/mycoupon",
                             "Sdkdetailxiao/record",
                             "Sdkdetailxiao/allRecord",
                             "Sdkhome/bookinglist",
                             "Sdkhome/mybookinglist",
                             "Mynews/listnews"})
        t.at(path).userKey = "username";
    return t;
}

// The key holding the status in each family's reply; channelRefusal writes the same keys with "0".
std::string statusKey(const ChannelPathEntry& entry) {
    switch (entry.family) {
        case F::Login:
            return "z";
        case F::UserCentre:
            return "a";
        case F::Pay:
            return "code";
    }
    return "";
}

std::string quoted(const std::string& text) {
    return "\"" + text + "\"";
}

// ChannelId::None has no configured value; the static empty string gives it a reference that
// outlives the call.
const std::string& configured(const ChannelIds& ids, ChannelId id) {
    static const std::string none;
    switch (id) {
        case ChannelId::Game:
            return ids.game;
        case ChannelId::App:
            return ids.app;
        case ChannelId::Channel:
            return ids.channel;
        case ChannelId::None:
            break;
    }
    return none;
}

const std::map<std::string, ChannelPathEntry>& table() {
    // The table is built on first use and never destroyed, so the entry pointers from channelPath
    // stay valid until program exit.
    static const kx::NoDestructor<std::map<std::string, ChannelPathEntry>> paths(makeTable());
    return *paths;
}

}  // namespace

// Matching is exact and case-sensitive, so "login/dologin" and "Login/dologin" would be different
// entries; an unknown path gives null.
const ChannelPathEntry* channelPath(const std::string& path) {
    auto found = table().find(path);
    return found == table().end() ? nullptr : &found->second;
}

std::vector<std::string> channelPaths() {
    std::vector<std::string> out;
    for (const auto& [path, entry] : table()) out.push_back(path);
    return out;
}

// An entry without a key list accepts any request. Otherwise every problem is collected rather
// than stopping at the first: unknown keys, non-text values and missing required keys, then, for
// present keys, a wrong fixed value, a value outside oneOf or a mismatch with the configured id.
std::optional<std::string> checkChannelKeys(const ChannelPathEntry& entry, const ChannelRequest& request,
                                            const ChannelIds& ids) {
    if (!entry.keys) return std::nullopt;
    std::vector<std::string> problems;
    for (const auto& [key, value] : request.params.items()) {
        auto rule = std::find_if(entry.keys->begin(), entry.keys->end(),
                                 [&](const ChannelKeyRule& r) { return r.key == key; });
        if (rule == entry.keys->end()) {
            problems.push_back("unknown key " + quoted(key));
        } else if (!value.is_string()) {
            problems.push_back("key " + quoted(key) + " is " + value.dump() + ", not a text");
        }
    }
    for (const ChannelKeyRule& rule : *entry.keys) {
        if (!request.has(rule.key)) {
            if (rule.required) problems.push_back("missing key " + quoted(rule.key));
            continue;
        }
        const std::string value = request.param(rule.key);
        if (rule.value && value != *rule.value)
            problems.push_back("key " + quoted(rule.key) + " is " + quoted(value) + ", not " +
                               quoted(*rule.value));
        if (!rule.oneOf.empty() && std::find(rule.oneOf.begin(), rule.oneOf.end(), value) == rule.oneOf.end())
            problems.push_back("key " + quoted(rule.key) + " has the unknown value " + quoted(value));
        // The comparison runs even when the configured id is empty, so an empty configured id
        // demands an empty value.
        if (rule.id != ChannelId::None && value != configured(ids, rule.id))
            problems.push_back("key " + quoted(rule.key) + " is " + quoted(value) + ", not the configured " +
                               quoted(configured(ids, rule.id)));
    }
    if (problems.empty()) return std::nullopt;
    std::string reason;
    // Problems are joined with "; " in the order found, for example: unknown key "q"; missing key
    // "z".
    for (const std::string& p : problems) reason += (reason.empty() ? "" : "; ") + p;
    return reason;
}

nlohmann::json channelRefusal(const ChannelPathEntry& entry, const std::string& message) {
    switch (entry.family) {
        case F::Login:
            // A login refusal puts the message under the entry's message key, or under x when none
            // was set, and the status is always the text "0" whatever intStatus says.
            return {{"z", "0"}, {entry.messageKey.empty() ? "x" : entry.messageKey, message}};
        case F::UserCentre:
            return {{"a", "0"}, {"b", message}};
        case F::Pay:
            return {{"code", "0"}, {"msg", message}};
    }
    return nlohmann::json::object();
}

void varyChannelReply(const ChannelPathEntry& entry, nlohmann::json& reply) {
    if (!reply.is_object()) return;
    const std::string status = statusKey(entry);
    // Only texts made of digits and minus signs are converted, so "1" becomes 1 and "-3" becomes
    // -3, while "1.0" stays a text.
    if (entry.intStatus && reply.contains(status) && reply[status].is_string()) {
        const std::string text = reply[status].get<std::string>();
        if (!text.empty() && text.find_first_not_of("-0123456789") == std::string::npos)
            reply[status] = std::stol(text);
    }
    // Only a success leaves keys out: a refusal always carries its message.
    if (!reply.contains(status) || (reply[status] != "1" && reply[status] != 1)) return;
    for (const auto& [key, how] : entry.optionalReplyKeys) {
        if (!reply.contains(key)) continue;
        // A Null variation keeps the key with a null value, and any other removes it; keys the
        // reply lacks stay absent.
        if (how == V::Null) {
            reply[key] = nullptr;
        } else {
            reply.erase(key);
        }
    }
}

}  // namespace testkit
