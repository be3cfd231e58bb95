// The channel server's routing table, from the server's side: for every path under "/sdkapicoupon2/"
// the transport it takes (an encoded body, or form fields), the reply family it answers in, whether
// the client reads its status as a number, the request keys it needs (with the fixed values some of
// them must carry) and the reply keys a real server may send as null or leave out.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testkit {

struct ChannelRequest;

enum class ChannelReplyFamily {
    Login,       // "z" status with a message key of the path's own
    UserCentre,  // "a" status, "b" message, "c" payload
    Pay,         // "code" status, "msg" message, "data" payload
};

// The ids the server is configured with: a key that names the game, the application or the channel
// must carry the configured one.
enum class ChannelId { None, Game, App, Channel };

struct ChannelIds {
    std::string game, app, channel;
};

struct ChannelKeyRule {
    std::string key;
    bool required = true;
    std::optional<std::string> value;  // the one value the server takes ("3", "4", "ios", ...)
    std::vector<std::string> oneOf;    // else, when not empty, the values it takes
    ChannelId id = ChannelId::None;    // else, the configured id it must carry
};

enum class ChannelVariation { Null, Missing };

// What an order's price to pay ("b") is counted in: yuan as the cashier's money arithmetic leaves
// them, platform coins (1 yuan = 10, rounded up; the amount "p" is in coins too) or whole yuan
// rounded up (vouchers and star coins).
enum class ChannelCharge { Yuan, Coins, WholeYuan };

// An order the server prices itself (see ChannelOrderPricing).
struct ChannelOrderRule {
    ChannelCharge charge = ChannelCharge::Yuan;
    // The pay way's "z" whose subsidy support the subsidy switch ("sb") needs; 0 where the path
    // takes no switch.
    unsigned long payStyle = 0;
    std::string userKey;  // the key naming the paying account
};

struct ChannelPathEntry {
    char transport = 'A';  // 'A' encoded body, 'B' form fields
    ChannelReplyFamily family = ChannelReplyFamily::Login;
    std::string messageKey;  // of the login family: "x", "b", "c" or "d"
    // The client compares the status by its integer value (so a real server may send a number);
    // otherwise with the text "1" (the server sends text).
    bool intStatus = true;
    // The request keys, when the calling screen is part of the client; nullopt: not checked yet.
    std::optional<std::vector<ChannelKeyRule>> keys;
    // Reply keys a real server sends as null or leaves out, with how.
    std::map<std::string, ChannelVariation> optionalReplyKeys;
    // The key naming the account a user-scoped request reads ("" when the path is not one): an
    // unknown or empty account is refused.
    std::string userKey;
    // Set on the paths that take an order: the server computes its price and refuses another.
    std::optional<ChannelOrderRule> order;
};

// Every path the server has, sorted.
std::vector<std::string> channelPaths();

// The entry of a path ("login/dologin"); null for a path the server does not have.
const ChannelPathEntry* channelPath(const std::string& path);

// Why the server refuses the request's envelope or keys under `entry` (nullopt: it takes it). The
// transport and envelope have been checked already.
std::optional<std::string> checkChannelKeys(const ChannelPathEntry& entry, const ChannelRequest& request,
                                            const ChannelIds& ids);

// The path's refusal in its own reply family.
nlohmann::json channelRefusal(const ChannelPathEntry& entry, const std::string& message);

// The reply as a real server varies it: numeric statuses where the client reads them by value, and
// the optional keys sent as null or left out.
void varyChannelReply(const ChannelPathEntry& entry, nlohmann::json& reply);

}  // namespace testkit
