// What the channel server charges for an order, computed from what it served: the pay way and its
// subsidy support, the ordinary and subsidy discounts, and the coupons it handed that player. The
// cashier's arithmetic is the server's: the coupon comes off the amount, the discount factor (as a
// six-decimal text) multiplies what is left, each step rounded down to the cent, and the price is
// then counted in the route's unit.
#pragma once

#include <optional>
#include <string>

#include "testkit/channel/ChannelServerState.h"

namespace testkit {

struct ChannelOrderPrice {
    std::optional<std::string> refusal;  // why the server refuses the order's amount or price
    long charge = 0;                     // else the price in the route's unit (coins, or whole yuan)
};

// The coupons the player has not claimed yet: how many, and their value together ("1", "5.5").
struct ClaimableCoupons {
    int count = 0;
    std::string money = "0";
};
ClaimableCoupons claimableCoupons(const nlohmann::json& coupons);

ChannelOrderPrice priceChannelOrder(const ChannelServer::State& state, const ChannelOrderRule& rule,
                                    const ChannelRequest& request);

}  // namespace testkit
