// How the page forwarder follows a WebSocket's frames as they pass: which data messages ended, how much
// of the open one came, and which bytes break the framing, however the stream is cut into reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/webkit/WebSocketFrames.h"

namespace {

using wk::detail::WebSocketFrames;
using Sender = WebSocketFrames::Sender;

// A frame's head for a payload of `length` bytes, masked when `masked` (a client's), then the payload.
std::string frame(unsigned char first, std::uint64_t length, bool masked, const std::string& payload = {}) {
    // The first byte goes in as given: the final-frame bit, the reserved bits and the opcode, so
    // 0x81 is a final text frame and 0x01 is a text frame with more to come.
    std::string out(1, static_cast<char>(first));
    // The mask flag is the top bit of the second byte, and it is ORed into whichever length form
    // follows.
    const char mask = masked ? '\x80' : '\0';
    // Lengths up to 125 fit in the second byte's low seven bits.
    if (length < 126) {
        out += static_cast<char>(mask | static_cast<char>(length));
    } else if (length < 65536) {
        // 126 marks a 16-bit big-endian length in the next two bytes; 300 gives 0xFE 0x01 0x2C for
        // a masked frame, or 0x7E 0x01 0x2C unmasked.
        out += static_cast<char>(mask | 126);
        out += static_cast<char>(length >> 8);
        out += static_cast<char>(length & 0xFF);
    } else {
        // 127 marks a 64-bit big-endian length; 70000 takes this path, and 1 << 63 writes 0x80
        // then seven zero bytes, which the tests expect to break the framing.
        out += static_cast<char>(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((length >> shift) & 0xFF);
    }
    // The four key bytes follow the length, and the payload is appended unchanged.
    if (masked) out += "\x01\x02\x03\x04";
    // `length` need not match the payload's size, so a head can promise 1000 bytes while only 3
    // follow.
    return out + payload;
}

std::string server(unsigned char first, const std::string& payload) {
    return frame(first, payload.size(), false, payload);
}
std::string client(unsigned char first, const std::string& payload) {
    return frame(first, payload.size(), true, payload);
}

// `sound` is what the whole-stream read returned, `ended` is the count of data messages that
// ended, and `open` is the bytes taken so far by the message still open.
struct Followed {
    bool sound;
    std::uint64_t ended;
    std::uint64_t open;
};

// The stream read whole, then a byte at a time: both must tell the same.
Followed follow(Sender sender, const std::string& stream) {
    // Both objects follow the same sender, so a single stream can be fed in one read and in
    // one-byte reads, trying every cut inside heads and payloads.
    WebSocketFrames whole(sender), bytewise(sender);
    const bool sound = whole.read(stream.data(), stream.size());
    // The per-byte results are ignored; broken() afterwards must agree with the single read's
    // result.
    for (const char byte : stream) bytewise.read(&byte, 1);
    EXPECT_EQ(bytewise.broken(), !sound);
    EXPECT_EQ(bytewise.endedMessages(), whole.endedMessages());
    EXPECT_EQ(bytewise.openMessageBytes(), whole.openMessageBytes());
    return {sound, whole.endedMessages(), whole.openMessageBytes()};
}

TEST(WebSocketFrames, TellsEndedMessagesAndTheOpenOnesBytesFromControlFrames) {
    const std::string big(70000, 'b');
    const struct {
        const char* name;
        Sender sender;
        std::string stream;
        // For example, the open binary message with "abc" and a continuation with "de" counts
        // (2+3)+(2+2)=9 bytes, and the pong between them adds nothing.
        Followed expected;
    } cases[] = {
        {"a client's text", Sender::client, client(0x81, "hello"), {true, 1, 0}},
        {"a client's pong and close are no message",
         Sender::client,
         client(0x8A, "") + client(0x88, "\x03\xe8"),
         {true, 0, 0}},
        {"a server's 16-bit binary, then its ping",
         Sender::server,
         server(0x82, std::string(300, 'x')) + server(0x89, "p"),
         {true, 1, 0}},
        {"a server's 64-bit message", Sender::server, server(0x82, big), {true, 1, 0}},
        {"fragments with a ping between, final continuation ends it",
         Sender::server,
         server(0x01, "ab") + server(0x89, "") + server(0x80, "cd"),
         {true, 1, 0}},
        {"an open message counts its frames' heads and payloads",
         Sender::server,
         server(0x02, "abc") + server(0x00, "de") + server(0x8A, "zz"),
         {true, 0, 5 + 4}},
        {"a frame whose payload has not all come",
         Sender::server,
         frame(0x82, 1000, false, "xyz"),
         {true, 0, 4 + 3}},
        {"an empty final frame ends a message",
         Sender::server,
         server(0x01, "a") + server(0x80, ""),
         {true, 1, 0}},
        {"compressed (reserved bit) is an extension's", Sender::server, server(0xC1, "z"), {true, 1, 0}},
        {"an unmasked client frame", Sender::client, server(0x81, "hi"), {false, 0, 0}},
        {"a masked server frame", Sender::server, client(0x81, "hi"), {false, 0, 0}},
        {"an unknown opcode", Sender::server, server(0x83, ""), {false, 0, 0}},
        {"a fragmented ping", Sender::server, server(0x09, ""), {false, 0, 0}},
        {"a long ping", Sender::server, server(0x89, std::string(126, 'p')), {false, 0, 0}},
        {"a continuation with no message", Sender::server, server(0x80, "x"), {false, 0, 0}},
        {"a message inside another",
         Sender::server,
         server(0x01, "a") + server(0x81, "b"),
         {false, 0, 2 + 1}},
        {"a length past 2^63", Sender::server, frame(0x82, std::uint64_t(1) << 63, false), {false, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Followed got = follow(c.sender, c.stream);
        EXPECT_EQ(got.sound, c.expected.sound);
        EXPECT_EQ(got.ended, c.expected.ended);
        EXPECT_EQ(got.open, c.expected.open);
    }
}

// Once framing breaks, a later well-formed final text frame is still refused and not counted as an
// ended message.
TEST(WebSocketFrames, BrokenFramingStaysBroken) {
    WebSocketFrames frames(Sender::server);
    const std::string bad = server(0x83, "");
    EXPECT_FALSE(frames.read(bad.data(), bad.size()));
    const std::string good = server(0x81, "hi");
    EXPECT_FALSE(frames.read(good.data(), good.size()));
    EXPECT_EQ(frames.endedMessages(), 0u);
}

}  // namespace
