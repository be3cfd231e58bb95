/*
 * Holds the process-wide client slot and a fallback that contacts no server.
 * aggregatorServerClient hands out the installed client when there is one, else the shared
 * NoServerClient. setAggregatorServerClient replaces the slot, and installing null returns callers
 * to the fallback.
 */
#include "aggregator/net/AggregatorServerClient.h"

#include "platform/base/NoDestructor.h"
#include "platform/dispatch/Queue.h"

namespace {

// What the aggregator talks to while no server client is linked in: no call reaches a server, and
// every completion receives nil on the caller's queue, as after a pass in which no host answered.
class NoServerClient : public AggregatorServerClient {
public:
    void initInterface(Completion c) override { unanswered(std::move(c)); }
    void loginVerifyInterface(const ns::Dictionary&, Completion c) override { unanswered(std::move(c)); }
    void orderInterface(const std::shared_ptr<DARIRedudERIPayOrderInfo>&,
                        const std::shared_ptr<DARIRedudERIGameRoleInfo>&, Completion c) override {
        unanswered(std::move(c));
    }
    void updateRoleWithUid(const std::string&, const std::string&,
                           const std::shared_ptr<DARIRedudERIGameRoleInfo>&, Completion c) override {
        unanswered(std::move(c));
    }
    void getAntiIndulgeMessage(Completion c) override { unanswered(std::move(c)); }
    void getPayData(Completion c) override { unanswered(std::move(c)); }
    void updateServerListWithChannelParams(const ns::Dictionary&, std::function<void()> handler) override {
        // Deferred like the completions, so the handler never runs inside the call.
        dispatch::Queue::current()->async(std::move(handler));
    }

private:
    static void unanswered(Completion completion) {
        // Posting to the current queue keeps the completion from running inside the call, matching
        // the ordering of a real request.
        dispatch::Queue::current()->async([completion = std::move(completion)] { completion(ns::Value()); });
    }
};

std::shared_ptr<AggregatorServerClient>& installed() {
    static kx::NoDestructor<std::shared_ptr<AggregatorServerClient>> client;
    return *client;
}

}  // namespace

std::shared_ptr<AggregatorServerClient> aggregatorServerClient() {
    static const kx::NoDestructor<std::shared_ptr<AggregatorServerClient>> none(
        std::make_shared<NoServerClient>());
    // Looked up on each call, so an installation affects later calls only.
    return installed() ? installed() : *none;
}

void setAggregatorServerClient(std::shared_ptr<AggregatorServerClient> client) {
    installed() = std::move(client);
}

bool hasAggregatorServerClient() {
    // False while the fallback is in use, even though aggregatorServerClient never returns null.
    return installed() != nullptr;
}
