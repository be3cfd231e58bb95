#include "aggregator/net/AggregatorServerClient.h"

namespace {

std::shared_ptr<AggregatorServerClient>& installed() {
    static std::shared_ptr<AggregatorServerClient> client;
    return client;
}

}  // namespace

std::shared_ptr<AggregatorServerClient> aggregatorServerClient() {
    return installed();
}
void setAggregatorServerClient(std::shared_ptr<AggregatorServerClient> client) {
    installed() = std::move(client);
}
