// testkit::ChannelServer: a stand-in for the channel platform's server, written from the client's
// side of the wire: both transports under "/sdkapicoupon2/" (the encoded body and plain form
// fields), accounts with phone codes, passwords, one-click names, real-name state and sub-accounts,
// role and online-time reports, logout, SDK information, pay ways, balances, coupons, orders, the
// user centre's lists and its web pages (the tasks page checks its sign). It is as strict as the
// real server: each path takes one transport, an encoded body only as a POST of "text/html" framed
// "x" ... "y", and the request keys its callers send (see
// ChannelPathTable). It keeps a log of every request as it decoded it, with why it refused one, and
// can answer any path with a reply of the test's choosing or misbehave on it (garbage, an empty
// body, HTTP 500, a delay, a dropped connection; several paths at once). A switch makes it vary its
// replies as the real server does (numeric statuses, nulls, missing optional keys).
//
// It serves HTTPS on loopback, published as https://api.tolvek.example through the host map, so the
// client's own base address reaches it with verified TLS.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/StandInServer.h"
#include "testkit/channel/ChannelPathTable.h"
#include "testkit/channel/ChannelWireCodec.h"

namespace testkit {

// A request as the server understood it.
struct ChannelRequest {
    std::string path;      // after "/sdkapicoupon2/", e.g. "login/dologin"
    char transport = 'A';  // 'A' encoded body, 'B' form fields or query
    std::string method;    // "POST" or "GET"
    std::string contentType;
    bool decoded = false;                              // the body (A) decoded; form fields (B) always do
    nlohmann::json params = nlohmann::json::object();  // the decoded JSON, or the fields as texts
    // Why the server refused the request ("" when it took it): a path it does not have, the wrong
    // transport or envelope, a body it cannot read, or a missing, unknown or wrong key. A request on a
    // path it does not have or by the wrong transport is answered 404; the rest with the path's
    // refusal in its own reply family.
    std::string refusal;

    bool has(const std::string& key) const { return params.contains(key); }
    // The value as text ("" when absent; numbers in decimal).
    std::string param(const std::string& key) const;
    std::vector<std::string> keys() const;  // sorted
};

struct ChannelSubAccount {
    std::string id;
    std::string nickname;
    std::string username;   // the name the game is told
    std::string loginTime;  // of the last login, with the sign issued for it
    std::string sign;
    bool last = false;  // the one used last
    std::string roleName, zoneName, roleLevel;
};

struct ChannelAccount {
    std::string userName;
    std::string password;
    std::string phone;
    std::string realName, idNumber;
    std::string rz = "0";       // real-name state: "1" verified
    bool mustRealName = false;  // "frz": the real-name form may not be closed
    bool askRealName = false;   // a login asks for the real-name form ("rz" 1) until verified
    std::string limitTime;      // "lmit"
    std::vector<ChannelSubAccount> subAccounts;
    long ptb = 0;                    // platform coins
    long djq = 0;                    // vouchers
    long starcoin = 0;               // star coins
    bool playTimeExhausted = false;  // the online-time report answers -2
    // The addresses of the badges the user centre's home shows beside the nickname ("vippic",
    // "paypic"): a VIP's, and the title grade's, which opens the grades' page; "" for none.
    std::string vipBadge, titleBadge;
    std::string token;  // login token ("tk") of the last login
    std::string sid;
};

enum class ChannelFault {
    Garbage,               // 200 with a body that is no encoded body and no JSON
    EmptyBody,             // 200 with nothing
    ServerError,           // 500 with nothing
    ServerErrorWithReply,  // 500 carrying the reply the path would give
    Delay,                 // answer after delaySeconds
    Drop,                  // close the connection without an answer
    // What a misconfigured front server does to the form transport's plain JSON:
    UnacceptableContentType,  // 200 with the reply, as "text/plain"
    NotFoundWithReply,        // 404 carrying the reply the path would give
    BadGatewayWithReply,      // 502 carrying the reply the path would give
};

struct ChannelOrder {
    std::string path;
    std::string userName;
    std::string orderID;
    nlohmann::json params;
    bool paid = false;
};

// A review as the channel server keeps it: by "玩家<id>", with no badges, no likes by anyone and no
// replies (tests change what they need).
nlohmann::json channelReview(const std::string& id, const std::string& content, const std::string& time,
                             int good);

class ChannelServer {
public:
    static constexpr const char* kHost = "api.tolvek.example";
    static constexpr const char* kSeedUser = "tolvek001";
    static constexpr const char* kSeedPassword = "abc123";
    static constexpr const char* kSeedPhone = "13800000001";

    // Starts with one seed account (kSeedUser / kSeedPassword, phone kSeedPhone, one sub-account).
    // Its certificate comes from `ca`, or from the shared test CA (then installed as trusted).
    explicit ChannelServer(const TestCA* ca = nullptr);
    ~ChannelServer();
    ChannelServer(const ChannelServer&) = delete;
    ChannelServer& operator=(const ChannelServer&) = delete;

    // "https://api.tolvek.example/sdkapicoupon2/"
    std::string baseURL() const;
    StandInServer& http() { return *server_; }

    // Accounts.
    void addAccount(ChannelAccount account);
    std::optional<ChannelAccount> account(const std::string& userName) const;
    void updateAccount(const std::string& userName, const std::function<void(ChannelAccount&)>& change);
    // The last SMS code sent to the phone for the purpose type ("8" login, "5" reset, "4" bind,
    // "7" unbind).
    std::optional<std::string> smsCode(const std::string& phone, const std::string& type) const;

    // For the aggregator's stand-in: whether (sub-account user name, sign, login time) is what this
    // server issued at a login.
    bool verifyLogin(const std::string& userName, const std::string& sign,
                     const std::string& loginTime) const;
    // The same without the time (the sign of the sub-account's last login), the shape the
    // aggregator's stand-in asks in:
    //   api.setChannelLoginCheck([&](auto& uid, auto& token) { return channel.verifyLogin(uid, token); });
    bool verifyLogin(const std::string& userName, const std::string& sign) const;

    // Server facts.
    // The game, application and channel ids the keys that name them must carry; by default the ones
    // the app's bundle ships.
    void setIds(ChannelIds ids);
    ChannelIds ids() const;
    void setUpdateURL(std::string url);  // "url" of the SDK information ("" for none)
    // The user centre's home reports no bound phone ("ismobile" "0", no number), as it may for a
    // real player's account, whatever number the player signs in with.
    void setHomeReportsNoPhone(bool on);
    void setNotice(std::string content, int status, std::string id);
    void setPayWays(nlohmann::json rows);    // the "data" rows of the pay ways
    void setPayFlags(nlohmann::json flags);  // merged into the pay-way reply (discount, billion...)
    void setCoupons(nlohmann::json rows);    // usable coupons of the cashier and the coupon centre
    void addCoupons(nlohmann::json rows);    // more of them, after the ones it has
    // Whether each message links to its own page ("Mynews/page?id=..."); by default none links.
    void setMessageLinks(bool on);
    // The welfare and guides tabs: the welfare page's "c"; every row of a paged post list
    // ("Sdkdetail/gameActivity", "Sdkdetail/gonglue", "Server/lists2") and the page size of all
    // lists; whether the server openings carry the notice ("auto"); the gift rows of a kind ("lx";
    // "status" and "code" are the server's, per account); the reviews (each may hold "replies").
    void setWelfare(nlohmann::json c);
    void setPostList(const std::string& path, nlohmann::json rows, std::size_t pageSize);
    // The post list at `path` has no rows any more (the game's activities ended), in pages as before.
    void emptyPostList(const std::string& path);
    void setServerNotice(bool on);
    void setGifts(const std::string& lx, nlohmann::json rows);
    void setReviews(nlohmann::json rows, std::size_t pageSize);
    nlohmann::json reviews() const;  // with likes counted and posts added
    std::vector<nlohmann::json> roleReports() const;
    std::vector<std::string> onlineTimeReports() const;  // user names, in order
    std::vector<std::string> logouts() const;
    std::vector<ChannelOrder> orders() const;
    void markPaid(const std::string& userName);  // the WeChat poll then reports a payment

    // Misbehaviour and canned replies, per path (relative, e.g. "login/dologin"); they stay until
    // cleared. A reply goes out in the transport the request came by.
    void setReply(const std::string& path, nlohmann::json reply);
    void setFault(const std::string& path, ChannelFault fault, double delaySeconds = 0);
    void clearOverrides();
    void setFraming(ChannelReplyFraming framing);
    // Statuses the client reads by value go out as numbers, optional keys as null or not at all.
    void setReplyVariation(bool on);

    // The requests it refused, with why.
    std::vector<ChannelRequest> refusals() const;

    // The log.
    std::vector<ChannelRequest> requests() const;
    std::vector<ChannelRequest> requests(const std::string& path) const;
    std::optional<ChannelRequest> lastRequest(const std::string& path) const;
    std::size_t requestCount(const std::string& path) const;
    void clearRequests();

    struct State;  // the server's in-memory data (accounts, codes, orders...)

private:
    Reply answer(const RecordedRequest& raw);
    nlohmann::json replyTo(const ChannelPathEntry& entry, const ChannelRequest& request,
                           const std::string& refusalMessage);
    std::optional<std::string> accountRefusal(const ChannelPathEntry& entry, const ChannelRequest& request);
    bool verify(const std::string& userName, const std::string& sign, const std::string* loginTime) const;

    std::unique_ptr<StandInServer> server_;
    std::string published_;
    mutable std::mutex mutex_;
    std::unique_ptr<State> state_;
    std::vector<ChannelRequest> log_;
    std::map<std::string, nlohmann::json> replies_;
    std::map<std::string, ChannelFault> faults_;
    ChannelReplyFraming framing_;
    bool vary_ = false;
    ChannelIds ids_;
};

}  // namespace testkit
