// Whether the device has a network at all, as the URL loading system sees it. Reachability's fake
// network state installs a check here, so that a network forced down fails loads with
// NSURLErrorNotConnectedToInternet the way a device without a network would.
#pragma once

#include <functional>

namespace ns {

// The check answers true while the network is down; an empty check means "always up".
void setNetworkOfflineCheck(std::function<bool()> check);

}  // namespace ns
