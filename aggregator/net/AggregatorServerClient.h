// AggregatorServerClient: the calls the aggregator makes on its own servers. Every completion runs
// on the queue the call was made from (the main queue) with the parsed answer, a dictionary, or nil
// when no host answered.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "aggregator/core/DARIRedudERIGameRoleInfo.h"
#include "aggregator/core/DARIRedudERIPayOrderInfo.h"
#include "platform/foundation/Value.h"

class AggregatorServerClient {
public:
    using Completion = std::function<void(const ns::Value& reply)>;

    virtual ~AggregatorServerClient() = default;

    // Device registration.
    virtual void initInterface(Completion completion) = 0;
    // Login check of the channel's user.
    virtual void loginVerifyInterface(const ns::Dictionary& params, Completion completion) = 0;
    // Order creation; the reply's data holds "order_id".
    virtual void orderInterface(const std::shared_ptr<DARIRedudERIPayOrderInfo>& order,
                                const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                Completion completion) = 0;
    // Role report.
    virtual void updateRoleWithUid(const std::string& uid, const std::string& name,
                                   const std::shared_ptr<DARIRedudERIGameRoleInfo>& role,
                                   Completion completion) = 0;
    // Anti-addiction rules.
    virtual void getAntiIndulgeMessage(Completion completion) = 0;
    // What the player has paid this month, for the real-name payment limit.
    virtual void getPayData(Completion completion) = 0;
    // Refreshes the host list; the handler runs whatever the outcome.
    virtual void updateServerListWithChannelParams(const ns::Dictionary& channelParams,
                                                   std::function<void()> handler) = 0;
};

// The client the aggregator uses (never null). The server client of the build installs itself here;
// until one is installed, no call reaches a server and every completion receives nil.
std::shared_ptr<AggregatorServerClient> aggregatorServerClient();
void setAggregatorServerClient(std::shared_ptr<AggregatorServerClient> client);
bool hasAggregatorServerClient();
