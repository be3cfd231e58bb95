// wk::detail::ServerChain: a server's certificate chain as DER (leaf first), to and from the engine's
// form of it (a GTlsCertificate with its issuers), and its evaluation by the platform's trust (the
// system's CAs and KX_CA_FILE), so that the engine accepts what the rest of the platform does.
#pragma once

#include <gio/gio.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace wk::detail {

using ServerChain = std::vector<ns::Data>;

// The most certificates of a chain read: a server's chain is a few deep.
inline constexpr std::size_t kMostChainCertificates = 16;

// `certificate` and its issuers.
ServerChain chainOf(GTlsCertificate* certificate);
// The chain in the engine's form; null when a certificate of it is not X.509 DER.
std::shared_ptr<GTlsCertificate> engineCertificate(const ServerChain& chain);
// Whether the platform's trust accepts the chain for the host; when not, the log names the host and why.
bool trustedForHost(const ServerChain& chain, const std::string& host);

}  // namespace wk::detail
