// Fuzzes the page forwarder's reading of the request heads the web engine sends it (a CONNECT
// authority, or a plain request in absolute form with its header lines). Any bytes are read to an
// answer or a refusal, never a crash; what is accepted names a host and a port in range.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/webkit/PageForwarder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    auto request = wk::detail::readForwardedRequest(head);
    if (request && (request->host.empty() || request->port <= 0 || request->port > 65535)) std::abort();
    return 0;
}
