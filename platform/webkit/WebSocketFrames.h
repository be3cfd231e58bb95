// wk::detail::WebSocketFrames: follows one direction of a WebSocket connection's frames as they pass
// through the page forwarder, without holding their payloads: which data messages ended, and how much
// of the one still open has come, so that the forwarder can tell a page's messages from the engine's
// automatic answers (pongs, closes) and bound a server's message that never ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wk::detail {

class WebSocketFrames {
public:
    enum class Sender { client, server };  // a client's frames are masked, a server's never
    explicit WebSocketFrames(Sender sender) : sender_(sender) {}

    // Follows `size` more bytes of the stream; false once they break the framing (an unknown opcode, a
    // frame masked against its sender's rule, a fragmented or long control frame, a continuation with no
    // message or a message inside another, a length past 2^63), and for good after that.
    bool read(const char* data, std::size_t size);

    bool broken() const { return broken_; }
    // Data messages (text or binary) whose last frame has passed so far.
    std::uint64_t endedMessages() const { return endedMessages_; }
    // The bytes of the data message still open, heads of its frames included; 0 between messages.
    std::uint64_t openMessageBytes() const { return openMessageBytes_; }

private:
    bool readHead();
    void endFrame();

    const Sender sender_;
    unsigned char head_[14] = {};
    std::size_t headSize_ = 0;
    std::size_t headNeeded_ = 2;
    bool inPayload_ = false;
    std::uint64_t payloadLeft_ = 0;
    bool final_ = false;
    bool dataFrame_ = false;
    bool messageOpen_ = false;
    bool broken_ = false;
    std::uint64_t endedMessages_ = 0;
    std::uint64_t openMessageBytes_ = 0;
};

}  // namespace wk::detail
