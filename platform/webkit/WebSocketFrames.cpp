/*
 * Tracks WebSocket framing without copying payloads. read collects head bytes into head_ until
 * headNeeded_ of them are in; readHead then validates the head and switches to counting past
 * payloadLeft_ bytes. endFrame closes the data message when its final frame ends. Control frames
 * may come between a message's fragments without touching the message state. The 14-byte head
 * buffer fits the largest head: 2 bytes, an 8-byte length and a 4-byte mask.
 */
#include "platform/webkit/WebSocketFrames.h"

#include <algorithm>

namespace wk::detail {

namespace {

constexpr unsigned char kFinalBit = 0x80;
constexpr unsigned char kOpcodeBits = 0x0F;
constexpr unsigned char kMaskBit = 0x80;
constexpr unsigned char kLengthBits = 0x7F;
constexpr unsigned char kContinuationFrame = 0x0, kTextFrame = 0x1, kBinaryFrame = 0x2;
constexpr unsigned char kCloseFrame = 0x8, kPingFrame = 0x9, kPongFrame = 0xA;

}  // namespace

bool WebSocketFrames::read(const char* data, std::size_t size) {
    while (size > 0 && !broken_) {
        if (inPayload_) {
            // Payload is skipped in chunks of whatever is left of the frame or the input,
            // whichever is smaller; the chunk never exceeds `size`, so it fits size_t.
            const std::size_t taken = static_cast<std::size_t>(std::min<std::uint64_t>(payloadLeft_, size));
            payloadLeft_ -= taken;
            if (dataFrame_) openMessageBytes_ += taken;
            data += taken;
            size -= taken;
            if (payloadLeft_ == 0) endFrame();
            continue;
        }
        head_[headSize_++] = static_cast<unsigned char>(*data++);
        --size;
        if (headSize_ < headNeeded_) continue;
        // Once broken, every later call returns false at once.
        if (!readHead()) broken_ = true;
    }
    return !broken_;
}

// The head so far holds `headNeeded_` bytes: either its first two, which say how long it is, or all.
bool WebSocketFrames::readHead() {
    const unsigned char opcode = head_[0] & kOpcodeBits;
    const bool masked = head_[1] & kMaskBit;
    const unsigned char length = head_[1] & kLengthBits;
    // The first pass sees two bytes and computes the head's full length. A masked frame with
    // length code 126 needs 2+2+4 = 8 bytes. If more are needed, it returns true, and the later
    // pass with all bytes skips this block.
    if (headSize_ == 2) {
        // Reserved bits are an extension's (a compressed message's first frame), which the engine
        // agreed to: they are not the framing's.
        final_ = head_[0] & kFinalBit;
        const bool control = opcode == kCloseFrame || opcode == kPingFrame || opcode == kPongFrame;
        dataFrame_ = opcode == kContinuationFrame || opcode == kTextFrame || opcode == kBinaryFrame;
        if (!control && !dataFrame_) return false;
        if (masked != (sender_ == Sender::client)) return false;
        if (control && (!final_ || length > 125)) return false;
        // A continuation needs an open message, and a text or binary frame may not start inside
        // one; control frames pass either way.
        if (opcode == kContinuationFrame ? !messageOpen_ : (dataFrame_ && messageOpen_)) return false;
        headNeeded_ = 2 + (length == 126 ? 2 : length == 127 ? 8 : 0) + (masked ? 4 : 0);
        if (headSize_ < headNeeded_) return true;
    }
    std::uint64_t payload = length;
    if (length >= 126) {
        payload = 0;
        // The extended length is big-endian: bytes 2–3 for code 126, bytes 2–9 for code 127. For
        // example, 0x01 0x00 gives 256.
        for (std::size_t i = 2; i < (length == 126 ? 4u : 10u); ++i) payload = (payload << 8) | head_[i];
        if (payload >> 63) return false;
    }
    if (dataFrame_) {
        messageOpen_ = true;
        // Head bytes count toward the open message, as openMessageBytes promises.
        openMessageBytes_ += headSize_;
    }
    headSize_ = 0;
    headNeeded_ = 2;
    payloadLeft_ = payload;
    inPayload_ = true;
    // An empty payload would never reach the payload branch, so its frame ends here.
    if (payloadLeft_ == 0) endFrame();
    return true;
}

void WebSocketFrames::endFrame() {
    inPayload_ = false;
    // Control frames and non-final fragments leave the message open and the count unchanged.
    if (!dataFrame_ || !final_) return;
    messageOpen_ = false;
    openMessageBytes_ = 0;
    ++endedMessages_;
}

}  // namespace wk::detail
