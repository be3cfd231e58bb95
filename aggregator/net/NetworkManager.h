// NetworkManager: the aggregator's client of its own servers. Signed calls (device registration,
// login check, order creation, version check) are form POSTs whose JSON payload, the public
// parameters plus the call's own, is DES-enciphered and MD5-signed with the product's key; they and
// the role report try the API hosts in turn, starting with the one that answered last. The rules
// and the server list are static files on content servers.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "aggregator/net/AggregatorServerClient.h"
#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"

class NetworkManager : public AggregatorServerClient {
public:
    static NetworkManager& sharedInstance();
    // The same instance, for installing it as the aggregator's server client.
    static std::shared_ptr<NetworkManager> sharedPointer();

    // The public parameters; every read refreshes "time" and "channel_code".
    ns::Dictionary publicDict();
    void setPublicDict(ns::Dictionary publicDict);

    const std::string& sessionId() const { return session_id_; }
    std::vector<std::string> serveUrls() const;
    std::uint64_t selectedIndex() const;

    // AggregatorServerClient
    void initInterface(Completion completion) override;
    void loginVerifyInterface(const ns::Dictionary& params, Completion completion) override;
    void orderInterface(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                        const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                        Completion completion) override;
    void updateRoleWithUid(const std::string& uid, const std::string& name,
                           const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                           Completion completion) override;
    void getAntiIndulgeMessage(Completion completion) override;
    void getPayData(Completion completion) override;
    void updateServerListWithChannelParams(const ns::Dictionary& channelParams,
                                           std::function<void()> handler) override;

    void checkGameVersion(Completion completion);

    // Host fail-over: one pass over the hosts from the last one that answered, on a global queue;
    // the first answer, or nil when every host failed, goes to the completion on the caller's queue.
    void requestUrlInterface(const std::string& path, const std::string& param, const std::string& method,
                             Completion completion);
    // A race over the hosts: every 6.0 s one more host is tried while the earlier attempts still
    // wait; the first answer wins, and nil comes once every attempt has failed. The completion runs
    // exactly once, on the caller's queue.
    void timerRequestUrlInterface(const std::string& path, const std::string& param,
                                  const std::string& method, Completion completion);

    NetworkManager(const NetworkManager&) = delete;
    NetworkManager& operator=(const NetworkManager&) = delete;

private:
    NetworkManager();
    // One attempt on the host at an index with that host's base address; nil when it failed.
    using Attempt = std::function<ns::Value(const std::string& base)>;
    void failOver(Attempt attempt, Completion completion);
    void signedPost(const std::string& path, ns::Dictionary payload, Completion completion);
    struct Race;
    void raceAttempt(const std::shared_ptr<Race>& race, std::size_t index, double timeout);
    void timeIsUp(const std::shared_ptr<Race>& race);

    std::string session_id_;
    mutable ns::RecursiveLock lock_;
    std::vector<std::string> serveUrls_ KX_GUARDED_BY(lock_);
    std::uint64_t selectedIndex_ KX_GUARDED_BY(lock_) = 0;
    ns::Dictionary publicDict_;
};
