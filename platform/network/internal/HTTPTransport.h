// The built-in loaders (internal to the network layer): http and https over libcurl, with the
// server-trust decision made during the TLS handshake, and the file and data schemes.
#pragma once

#include <memory>
#include <vector>

#include "platform/network/URLProtocol.h"

namespace ns::detail {

// Transfer threads for one session: each keeps its connections for reuse, and at most
// `maxConnectionsPerHost` transfers run at once for one host and port.
class TransferPool;
std::shared_ptr<TransferPool> makeTransferPool(int maxConnectionsPerHost);
// The pool of connections and sessions that bring none of their own.
std::shared_ptr<TransferPool> sharedTransferPool();
// Idle threads end; running transfers finish first.
void invalidateTransferPool(const std::shared_ptr<TransferPool>& pool);

// Whether the protocol may start on any thread (the built-in http/https one hands its transfer to a
// pool at once), so that a load need not pass through the protocol thread.
bool startsOnAnyThread(const URLProtocol& protocol);

// http/https, file, data, in that order.
std::vector<URLProtocolClass> builtinProtocolClasses();

}  // namespace ns::detail
