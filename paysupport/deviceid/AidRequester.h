// AidRequester: one request for an aid to the aid server, synchronous or with events to a delegate,
// and the parser of the server's reply.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "paysupport/deviceid/AidProtocolDelegate.h"
#include "platform/network/URLConnection.h"

class AidRequester : public ns::URLConnectionDataDelegate, public std::enable_shared_from_this<AidRequester> {
public:
    static constexpr double kSyncTimeout = 5;
    static constexpr double kAsyncTimeout = 30;
    // The most reply bytes (decoded) taken in: the reply is a JSON object holding one identifier.
    static constexpr std::int64_t kMaxReplyLength = 1 << 20;
    // Seconds a whole request may take, however steadily its answer comes (the time-out is idle time,
    // restarted by every byte); past it the request fails with NSURLErrorTimedOut. A minute is plenty
    // for answers of a few kB; tests lower it.
    static inline std::atomic<double> requestDeadline{60};

    // "<base><app>/get_aid/?auth[token]=<token>&type=vozur&id=<vozur>&aid=<old aid>" with every
    // component percent-encoded; absent unless the base address from the settings is https.
    static std::optional<std::string> postUrl(const std::string& appName, const std::string& token,
                                              const std::string& vozur, const std::string& oldAid);
    // The POST of "type=focus-c" to that address with the time-out.
    static std::optional<ns::URLRequest> request(const std::string& appName, const std::string& token,
                                                 const std::string& vozur, const std::string& oldAid,
                                                 double timeout);

    // Blocks for the reply (up to 5 s; not on the main thread, where the platform refuses it), stores
    // the aid it gives (the old one when it gives none) and answers it.
    std::string postRest(const std::string& appName, const std::string& token, const std::string& vozur,
                         const std::string& oldAid);
    // Starts the request on the calling thread's run loop and sends 1000 (or 1003 when it cannot
    // start); the whole reply then gives 1001, a failure 1002.
    void postRestAsync(const std::string& appName, const std::string& token, const std::string& vozur,
                       const std::string& oldAid, const std::shared_ptr<AidProtocolDelegate>& delegate);

    static bool isContainStr(std::string_view text, std::string_view part);
    // The aid a reply gives: the old aid unless the reply is a success with an action "new" or
    // "changed" (its aid) or an error with status "404" or "401" ("").
    static std::string aidFromJson(const std::optional<std::string>& reply, const std::string& oldAid);

    void connection_didReceiveData(const std::shared_ptr<ns::URLConnection>& connection,
                                   const ns::Data& data) override;
    void connectionDidFinishLoading(const std::shared_ptr<ns::URLConnection>& connection) override;
    void connection_didFailWithError(const std::shared_ptr<ns::URLConnection>& connection,
                                     const ns::Error& error) override;

private:
    void send(long eventCode, const std::string& aid) const;

    std::weak_ptr<AidProtocolDelegate> mAidDelegate;
    std::string mOldAid;
    std::string mAppName;
    ns::Data mReply;  // collected whole, parsed once at the end
};
