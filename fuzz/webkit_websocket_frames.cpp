// Fuzzes the page forwarder's reading of WebSocket frames as they pass, both senders' rules, with the
// stream cut into reads where the input's first byte says. Any bytes are followed or found broken,
// never a crash; a message's open bytes never pass what was read.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "platform/webkit/WebSocketFrames.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 16 + 1;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const std::size_t length = size - 1;
    for (const auto sender :
         {wk::detail::WebSocketFrames::Sender::client, wk::detail::WebSocketFrames::Sender::server}) {
        wk::detail::WebSocketFrames frames(sender);
        std::uint64_t ended = 0;
        for (std::size_t at = 0; at < length; at += piece) {
            const std::size_t take = length - at < piece ? length - at : piece;
            const bool sound = frames.read(bytes + at, take);
            if (sound == frames.broken() || frames.endedMessages() < ended) std::abort();
            if (frames.openMessageBytes() > at + take) std::abort();
            ended = frames.endedMessages();
        }
    }
    return 0;
}
