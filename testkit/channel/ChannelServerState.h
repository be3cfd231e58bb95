// The channel stand-in's data and its per-path handlers (internal to the stand-in).
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "testkit/channel/ChannelServer.h"
#include "testkit/channel/ChannelWelfareContent.h"

namespace testkit {

struct ChannelServer::State {
    std::map<std::string, ChannelAccount> accounts;
    std::map<std::pair<std::string, std::string>, std::string> codes;  // (phone, type) -> code
    std::string appKey;     // the application's key, which signs logins
    std::string updateURL;  // "" for none
    bool homeReportsNoPhone = false;
    bool hasNotice = false;
    bool messageLinks = false;  // each message links to its own page on the server
    std::string noticeContent, noticeID;
    int noticeStatus = 1;
    nlohmann::json payWays = nlohmann::json::array();
    nlohmann::json payFlags = nlohmann::json::object();
    nlohmann::json coupons = nlohmann::json::array();
    // The coupons the cashier's chooser was given, per player, by id: the only ones an order may use.
    std::map<std::string, std::map<std::string, nlohmann::json>> handedCoupons;
    std::vector<nlohmann::json> roles;
    std::vector<std::string> onlineTimes;
    std::vector<std::string> logouts;
    std::vector<ChannelOrder> orders;
    std::set<std::string> paidUsers;
    std::set<std::pair<std::string, std::string>> readMessages;  // (user, message id) the player opened
    long nextID = 1000;
    ChannelWelfareContent welfare;

    State();
    std::string newID() { return std::to_string(++nextID); }
    ChannelAccount* find(const std::string& userName);
    ChannelAccount* findByPhone(const std::string& phone);
    // A fresh sign and login time for every sub-account, a new token and session id; the login reply.
    nlohmann::json login(ChannelAccount& account, const std::string& message);
};

// The user-centre paths' reply: {"a": status, "b": message} and the payload in "c" when there is one.
nlohmann::json userCentreReply(const std::string& status, const std::string& message,
                               nlohmann::json payload = nullptr);

using ChannelHandler = std::function<nlohmann::json(ChannelServer::State&, const ChannelRequest&)>;
// The handler of each path after "/sdkapicoupon2/".
const std::map<std::string, ChannelHandler>& channelHandlers();
// The welfare and guides paths' handlers, added to the table.
void addWelfareHandlers(std::map<std::string, ChannelHandler>& handlers);

}  // namespace testkit
