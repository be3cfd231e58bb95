// The channel stand-in reads what the client's codec writes (line breaks included) and writes what the
// client's strict decoder reads, whatever the framing and compression.
#include <gtest/gtest.h>

#include "channel/net/DecodeGzipBase64.h"
#include "platform/foundation/Json.h"
#include "testkit/channel/ChannelWireCodec.h"

namespace {

// Serializes the JSON to text and parses it with the client's own parser, so expected values
// compare in the client's value type.
ns::Value toValue(const nlohmann::json& j) {
    return ns::JSONSerialization::JSONObjectWithString(j.dump());
}

}  // namespace

TEST(ChannelStandInCodec, ReadsClientRequestsOfEverySize) {
    // Padding runs from none to thousands of characters, so the encoded text ranges from a short
    // line to many lines with breaks.
    for (std::size_t pad : {0, 40, 41, 200, 5000}) {
        nlohmann::json request = {{"z", "tolvek001"}, {"pad", std::string(pad, 'q')}, {"n", 1}, {"中", "文"}};
        auto body = DecodeGzipBase64::codingJSON(toValue(request));
        ASSERT_TRUE(body);
        auto decoded = testkit::decodeChannelBody(std::string(body->begin(), body->end()));
        ASSERT_TRUE(decoded) << pad;
        EXPECT_EQ(*decoded, request) << pad;
    }
}

TEST(ChannelStandInCodec, WritesRepliesTheClientReads) {
    nlohmann::json reply = {{"code", "1"}, {"msg", "成功"}, {"data", {{"url", std::string(300, 'u')}}}};
    // Each framing has a first and a last marker, among them multibyte text and a newline, and the
    // client's decoder must give the same value under all of them.
    const testkit::ChannelReplyFraming framings[] = {
        {"x", "y", false}, {"{", "}", true}, {"中", "文", false}, {"7", "\n", true}};
    for (const auto& framing : framings) {
        std::string body = testkit::encodeChannelBody(reply, framing);
        EXPECT_EQ(DecodeGzipBase64::decodingJSON(ns::Data(body.begin(), body.end())), toValue(reply))
            << framing.first << framing.last;
    }
}

TEST(ChannelStandInCodec, RefusesWhatIsNoEncodedBody) {
    // An empty body, plain text and a four-byte body with nothing after it must all give an empty
    // result, not a value.
    for (std::string body : {std::string(), std::string("plain text"), std::string("\x1f\x8b\x08\x00", 4)}) {
        EXPECT_FALSE(testkit::decodeChannelBody(body));
    }
}
