// The gateway's command grammar, the answer framing and its zip type, the gzip codec, the business
// context of order strings and the stored SDK configuration.
#include <gtest/gtest.h>

#include "paysdk/gateway/APConfig.h"
#include "paysdk/gateway/BizContext.h"
#include "paysdk/gateway/ZorPayEnvelope.h"
#include "paysdk/gateway/ZorPayProcessor.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Json.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/PercentEncoding.h"
#include "testkit/paygateway/PayGatewayServer.h"
#include "tests/channel/ValuePrinter.h"
#include "tests/paysdk/FreshPayKeychain.h"

namespace {

// Wraps an entry list in a dictionary Value so expected answers can be written as nested literals;
// a bare `{}` in the tables below is a default-constructed Value, the expected answer for a piece
// that is refused.
ns::Value dict(std::initializer_list<ns::Dictionary::Entry> entries) {
    return ns::Value::dictionary(entries);
}

TEST(PayCommands, PiecesAreCountedExactly) {
    // The options piece must be Base64 of a JSON object; decoded, it lands under "ap_h5_options"
    // as a dictionary rather than as text.
    const std::string options = cc::base64Encode(std::string_view(R"({"method":"POST"})"));
    const struct {
        std::string piece;
        ns::Value expected;
    } cases[] = {
        {"js://update('x','t1','k1')",
         dict({{"command", "update_tid"}, {"tid", "t1"}, {"client_key", "k1"}})},
        {"js://update('x','t1')", {}},
        {"js://update('x','t1','k1','z')", {}},  // 9 pieces
        {"js://wappay('u','p')", dict({{"command", "wappay"}, {"url", "u"}, {"params", "p"}})},
        {"js://wappay('u')", dict({{"command", "wappay"}, {"url", "u"}})},
        {"js://wappay('u','p','q')", {}},
        {"js://wappay('u','p)", {}},                        // 4 pieces
        {"js://confirm('a','b','c','d','e')", {}},          // 11 pieces
        {"js://confirm('a','b','c','d','e','f','g')", {}},  // 15 pieces
        {"js://confirm('a','b','c','d','e','f)", {}},       // 12 pieces
        {"js://confirm('a','b','c','d','e','f'')", {}},     // 14 pieces
        {"js://exit", dict({{"command", "exit"}})},
        {"loc:openweb(", {}},
        {"loc:openweb('u", dict({{"command", "h5pay"}, {"url", "u"}})},
        {"loc:openweb('u')", dict({{"command", "h5pay"}, {"url", "u"}})},
        {"loc:openweb('u','t')",
         dict({{"command", "h5pay"}, {"url", "u"}, {"params", dict({{"title", "t"}})}})},
        {"loc:openweb('u','t',",  // 5 pieces: no options piece yet
         dict({{"command", "h5pay"}, {"url", "u"}, {"params", dict({{"title", "t"}})}})},
        {"loc:openweb('u','t','" + options + "')",
         dict({{"command", "h5pay"},
               {"url", "u"},
               {"params", dict({{"title", "t"}, {"ap_h5_options", dict({{"method", "POST"}})}})}})},
        // Options that are no Base64 of a JSON object are left out.
        {"loc:openweb('u','t','%%%')",
         dict({{"command", "h5pay"}, {"url", "u"}, {"params", dict({{"title", "t"}})}})},
        {"loc:openweb('u','t','" + cc::base64Encode(std::string_view("[1]")) + "')",
         dict({{"command", "h5pay"}, {"url", "u"}, {"params", dict({{"title", "t"}})}})},
        {"js://unknown('u')", {}},
        {"", {}},
    };
    // Streaming the piece into each failure names the case that broke, since the table has no
    // other label.
    for (const auto& c : cases) EXPECT_EQ(ZorPayProcessor::processJSCommand(c.piece), c.expected) << c.piece;
}

TEST(PayCommands, TheGatewayStandInsCashierCommandReadsBack) {
    using testkit::PayGatewayServer;
    // openWebCommand takes url, title, method and hosts; an empty method with no hosts yields no
    // options piece, so the answer's params hold the title alone.
    const struct {
        std::string command;
        ns::Value params;
    } cases[] = {
        {PayGatewayServer::openWebCommand("https://c.example/p?a=1", "收银台", "POST",
                                          {"c.example", "d.example"}),
         dict({{"title", "收银台"},
               {"ap_h5_options",
                dict({{"method", "POST"}, {"hosts", ns::Value::array({"c.example", "d.example"})}})}})},
        {PayGatewayServer::openWebCommand("https://c.example/p?a=1", "T", "", {}), dict({{"title", "T"}})},
    };
    // Every case shares url and command, so only params differ and are carried in the table.
    for (const auto& c : cases) {
        EXPECT_EQ(ZorPayProcessor::processJSCommand(c.command),
                  dict({{"command", "h5pay"}, {"url", "https://c.example/p?a=1"}, {"params", c.params}}))
            << c.command;
    }
}

// The six quoted values map in order to title, message, ok, cancel, ok_action and cancel_action.
TEST(PayCommands, ConfirmWithThirteenPieces) {
    EXPECT_EQ(ZorPayProcessor::processJSCommand("js://confirm('a','b','c','d','e','f')")["confirm_param"],
              dict({{"title", "a"},
                    {"message", "b"},
                    {"ok", "c"},
                    {"cancel", "d"},
                    {"ok_action", "e"},
                    {"cancel_action", "f"}}));
}

// A confirm's action that is a command becomes that command; any other stays its text.
TEST(PayCommands, ConfirmActionsThatAreNoCommandStayText) {
    // Unlike processJSCommand, analyseJSCommand takes a Value and nests the confirm's fields under
    // "confirm_param" beside "command".
    EXPECT_EQ(
        ZorPayProcessor::analyseJSCommand(ns::Value("js://confirm('a','b','c','d','go on','js://exit')")),
        dict({{"command", "confirm"},
              {"confirm_param", dict({{"title", "a"},
                                      {"message", "b"},
                                      {"ok", "c"},
                                      {"cancel", "d"},
                                      {"ok_action", "go on"},
                                      {"cancel_action", dict({{"command", "exit"}})}})}}));
}

TEST(PayCommands, DownloadsOpenOnlyHttpsPagesOfTheStore) {
    // The fallback page: any download piece whose address is not an https page on
    // apps.store.example gets this url instead, so every case still answers a download command.
    const std::string store = "https://apps.store.example/cn/app/zorare-wallet/id100000001?mt=8";
    // Plain http, another host, another scheme, no parentheses at all and nested parentheses each
    // fall back to the store page.
    const std::pair<std::string, std::string> cases[] = {
        {"js://download(https://apps.store.example/cn/app/zorare-safepay/id2)",
         "https://apps.store.example/cn/app/zorare-safepay/id2"},
        {"js://download(http://apps.store.example/cn/app/x)", store},
        {"js://download(https://evil.example/app)", store},
        {"js://download(zorare://pay)", store},
        {"js://download", store},
        {"js://download((a)(b))", store},
        // Only an address between the one "(" and its ")" is read; with a second "(" the store page is
        // used even when the text before the first ")" is a page of the store.
        {"js://download(https://apps.store.example/cn/app/x)(y)", store},
        {"js://download(https://apps.store.example/cn/app/x(1))", store},
    };
    // Structured bindings split each pair into the piece and the url it must answer with.
    for (const auto& [piece, url] : cases)
        EXPECT_EQ(ZorPayProcessor::processJSCommand(piece), dict({{"command", "download"}, {"url", url}}))
            << piece;
}

TEST(PayCommands, TheLastDeliverableCommandWins) {
    // Commands are separated by ";" and the last one that is delivered wins: here openweb beats
    // the earlier wappay, and the trailing exit is passed over.
    EXPECT_EQ(ZorPayProcessor::analyseJSCommand(ns::Value("js://wappay('a');loc:openweb('b');js://exit")),
              dict({{"command", "h5pay"}, {"url", "b"}}));
    // Although processJSCommand reads exit and download, analyseJSCommand delivers neither, so a
    // string of only these two answers nil.
    EXPECT_TRUE(ZorPayProcessor::analyseJSCommand(ns::Value("js://exit;js://download")).isNil());
    // A nil Value, with no text to split, answers nil as well.
    EXPECT_TRUE(ZorPayProcessor::analyseJSCommand(ns::Value()).isNil());
}

TEST(PayAnswers, TheZipTypeComesFromTheFirstMspGzipField) {
    // Header names match in any case, and so does the value "true": a value of true gives 2, any
    // other value gives 1, and no such field gives 0.
    const struct {
        ns::HTTPHeaderFields headers;
        int zipType;
    } cases[] = {
        {{}, 0},
        {{{"Content-Type", "application/json"}}, 0},
        {{{"msp-gzip", "true"}}, 2},
        {{{"MSP-GZIP", "false"}}, 1},
        {{{"Msp-Gzip", "TRUE"}}, 2},
        {{{"Msp-Gzip", "0"}}, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(ZorPayProcessor::getZipTypeFromHeader(c.headers), c.zipType);
}

// An answer is a five-digit length, then a JSON head of that length, then optionally a five-digit
// length and a body. A missing head, a zero or negative length, too few digits, or a head longer
// than the answer gives nil; a head whose body cannot be read is returned by itself.
TEST(PayAnswers, FramingRefusesBadLengthsAndKeepsAHeadWithoutBody) {
    auto processor = ZorPayProcessor::create();
    // A fresh session key; none of these bodies is sealed under it, so a body that is present but
    // cannot be opened falls back to the head.
    const APTaskInfoData info = ZorPaySessionKeyGenerate();
    const auto framed = [&](std::string bytes) {
        return processor->processRepData(ns::Value(ns::dataFromString(bytes)), 1, info, true);
    };
    // The 1 in the call selects this length-framed form; 0, used at the end of the next test,
    // reads a plain JSON answer.
    EXPECT_TRUE(framed("").isNil());
    EXPECT_TRUE(framed("0001").isNil());
    EXPECT_TRUE(framed("00000{}").isNil());
    EXPECT_TRUE(framed("-0002{}").isNil());
    EXPECT_TRUE(framed("00009{}").isNil());  // head longer than the answer
    EXPECT_EQ(framed("00002{}"), ns::Value(ns::Dictionary()));
    EXPECT_EQ(framed(R"(00010{"a":true}00099abc)"), dict({{"a", true}}));  // body incomplete: the head
    // When the head holds "data" -> "params", that inner dictionary is the answer; a head without
    // it, like {"a":true}, is returned whole.
    EXPECT_EQ(framed(R"(00038{"data":{"params":{"public_key":"K"}}}00008zzzzzzzz)"),
              dict({{"public_key", "K"}}));
}

TEST(PayAnswers, EachLengthIsReadAtItsEdges) {
    auto processor = ZorPayProcessor::create();
    const APTaskInfoData info = ZorPaySessionKeyGenerate();
    const auto framed = [&](const std::string& bytes) {
        return processor->processRepData(ns::Value(ns::dataFromString(bytes)), 1, info, true);
    };
    // Zero-pads a length to the five digits of a length field: 16 becomes "00016".
    const auto field = [](std::size_t length) {
        std::string text = std::to_string(length);
        return std::string(5 - text.size(), '0') + text;
    };
    // A body as the gateway seals it under the request's session key, after its length field.
    const auto sealed = [&](std::string_view plain) {
        // PKCS#7 padding always adds between one and eight bytes, so n bytes seal to (n/8+1)*8:
        // the 9-byte {"b":"x"} gives 16, and 8 bytes would also give 16.
        std::int32_t size = static_cast<std::int32_t>(plain.size() / 8 + 1) * 8;
        std::string cipher(static_cast<std::size_t>(size), '\0');
        // Mode 0 encrypts under this test's session key, so the framing code can open the body
        // with the same key it was given.
        const std::int32_t written =
            ZorPayTripleDesCrypt(reinterpret_cast<unsigned char*>(cipher.data()), &size,
                                 reinterpret_cast<const unsigned char*>(plain.data()),
                                 static_cast<std::int32_t>(plain.size()), 0, info.key());
        // The routine answers the bytes written or a negative code; clamping at zero turns a
        // failure into an empty ciphertext instead of a wrapped size.
        cipher.resize(static_cast<std::size_t>(std::max(written, 0)));
        return field(cipher.size()) + cipher;
    };
    // This gives "00016" followed by 16 bytes of ciphertext.
    const std::string body = sealed(R"({"b":"x"})");
    // A body that opens replaces the head as the answer, and bytes after it are ignored. A body
    // length cut short, a zero length or a body one byte short all leave the head, while a
    // zero-length head gives nil whatever follows it.
    const struct {
        std::string bytes;
        ns::Value expected;
    } cases[] = {
        {"00003{}", {}},                                      // a head one byte longer than the answer
        {"00002{}0001", ns::Value(ns::Dictionary())},         // a body length field cut short
        {"00002{}00000", ns::Value(ns::Dictionary())},        // an empty body: the head
        {R"(00010{"a":true}00004abc)", dict({{"a", true}})},  // a body one byte short: the head
        {"00002{}" + body, dict({{"b", "x"}})},               // a body that ends the answer exactly
        {"00002{}" + body + "tail", dict({{"b", "x"}})},
        {"00000" + body, {}},  // no head: nothing, whatever follows
    };
    for (const auto& c : cases) EXPECT_EQ(framed(c.bytes), c.expected) << c.bytes;
    // The plain form reads "data" -> "params".
    EXPECT_EQ(processor->processRepData(
                  ns::Value(ns::dataFromString(R"({"data":{"params":{"end_code":"1"}}})")), 0, info, true),
              dict({{"end_code", "1"}}));
}

// Five digits describe each part's length: up to 99999 bytes of proto, and a ciphertext of up to
// 99992 bytes (the largest whole number of blocks within five digits).
TEST(PayRequests, EachPartGoesUpToWhatItsLengthFieldDescribes) {
    // A request is a five-digit length and the proto bytes, followed, when parameters are given,
    // by a length and their sealed gzip form.
    const APTaskInfoData info = ZorPaySessionKeyGenerate();
    const auto made = [&](std::size_t protoSize, const std::optional<ns::Data>& param) {
        ns::Error error;
        int zipType = 0;
        return ZorPayProcessor::reqDataWithProto(ns::Data(protoSize, '{'), param, &zipType, info, &error);
    };
    // 99999 is the largest length five digits can hold, so the proto fits exactly and the request
    // is 5 + 99999 bytes.
    const auto alone = made(99999, std::nullopt);
    ASSERT_TRUE(alone);
    EXPECT_EQ(alone->size(), 5u + 99999u) << "the proto part alone, after its length";
    // At 100000 the length would need six digits, so no request is made.
    EXPECT_FALSE(made(100000, std::nullopt));
    // Without a protocol part there is no request, whatever parameters come with it.
    int zipType = 0;
    // zipType stays 0 because the call is refused before the parameters are packed.
    EXPECT_FALSE(ZorPayProcessor::reqDataWithProto(std::nullopt, ns::Data(2, '{'), &zipType, info));
    EXPECT_EQ(zipType, 0);

    // Bytes that do not shrink, sized so that their gzip form takes a given number of cipher blocks.
    std::uint32_t seed = 12345;
    // A linear congruential step whose top byte is kept; the seed carries on across calls, so each
    // try draws new bytes, yet every run repeats the same sequence.
    const auto noise = [&](std::size_t size) {
        ns::Data data(size);
        for (auto& byte : data) byte = static_cast<std::uint8_t>((seed = seed * 1103515245u + 12345u) >> 24);
        return data;
    };
    // Searches for an input size whose gzip output lands in [low, high], correcting the size by
    // how far the last output missed.
    const auto packedTo = [&](std::size_t low, std::size_t high) {
        std::size_t size = low;
        for (int tries = 0; tries < 20; ++tries) {
            const ns::Data data = noise(size);
            const std::size_t packed = ZorPayProcessor::gzipCompressWithData(data)->size();
            if (packed >= low && packed <= high) return data;
            // The size moves by low minus packed: at size 99984, an output of 100000 gives 99968
            // for the next try. The min keeps the unsigned sum from wrapping when the output is
            // larger than size + low.
            size = size + low - std::min(packed, size + low);
        }
        // After 20 misses the test records a failure and returns empty data, which the caller's
        // expectation then judges.
        ADD_FAILURE() << "no size packs into " << low << ".." << high;
        return ns::Data();
    };
    // Any gzip size from 99984 to 99991 pads to 12499 blocks, which is 99992 bytes and fits the
    // field.
    EXPECT_TRUE(made(2, packedTo(99984, 99991))) << "a ciphertext of 99992 bytes";
    // Sizes from 99992 to 99999 pad to 100000 bytes, one more than five digits can describe.
    EXPECT_FALSE(made(2, packedTo(99992, 99999))) << "a ciphertext of 100000 bytes";
}

TEST(PayGzip, RoundTripAndRefusals) {
    std::string text;
    // The text repeats a pattern, so it compresses well while staying well above the 1024-byte
    // check below.
    for (int i = 0; i < 5000; ++i) text += "parameter-" + std::to_string(i) + ";";
    auto packed = ZorPayProcessor::gzipCompressWithData(ns::dataFromString(text));
    ASSERT_TRUE(packed);
    EXPECT_GT(packed->size(), 16384u / 16);
    // 0x1f is the first byte of the gzip header, which shows the output is gzip rather than a bare
    // deflate stream.
    EXPECT_EQ((*packed)[0], 0x1f);
    auto unpacked = ZorPayProcessor::gzipDecompressWithData(*packed);
    ASSERT_TRUE(unpacked);
    EXPECT_EQ(ns::stringFromData(*unpacked), text);
    // Empty input is refused both ways rather than packed into an empty gzip member.
    EXPECT_FALSE(ZorPayProcessor::gzipCompressWithData({}));
    EXPECT_FALSE(ZorPayProcessor::gzipDecompressWithData({}));
    // Cutting the last four bytes removes the end of the gzip trailer, so the truncated stream is
    // refused.
    EXPECT_FALSE(ZorPayProcessor::gzipDecompressWithData(ns::Data(packed->begin(), packed->end() - 4)));
    EXPECT_FALSE(ZorPayProcessor::gzipDecompressWithData(ns::dataFromString("not gzip at all")));
}

TEST(PayBizContext, AnOrderWithoutOneGainsTheSdkContext) {
    const std::string context = BizContext::getBizContext();
    const ns::Value parsed = ns::JSONSerialization::JSONObjectWithString(context);
    EXPECT_EQ(parsed["appkey"], "7315048296071534");
    EXPECT_EQ(parsed["ty"], "ios_lite");
    EXPECT_EQ(parsed["sv"], "h.a.3.5.7");
    // This absence check must run before the "zor_type" default is set further down, because that
    // default adds "sc".
    EXPECT_FALSE(parsed.dictionary().contains("sc"));
    // An order with no context gains "&bizcontext=" and the SDK's JSON at its end.
    EXPECT_EQ(BizContext::appendBizContextIntoOrderStr("a=1&b=2"), "a=1&b=2&bizcontext=" + context);
    // When the order's values are in double quotes, the appended context is quoted too.
    EXPECT_EQ(BizContext::appendBizContextIntoOrderStr("a=\"1\"&b=\"2\""),
              "a=\"1\"&b=\"2\"&bizcontext=\"" + context + "\"");

    // Storing "urlpay" under "zor_type" makes a fresh context carry "sc" = "h5tonative".
    ns::UserDefaults::standardUserDefaults().setObject(ns::Value("urlpay"), "zor_type");
    EXPECT_EQ(BizContext().getBizContextDict()["sc"], "h5tonative");
}

TEST(PayBizContext, AQuotedContextIsMergedAndMovedToTheEnd) {
    const std::string order = R"(partner="2088"&bizcontext="{"av":"mine","x":"1"}"&total_fee="0.01")";
    const std::string merged = BizContext::appendBizContextIntoOrderStr(order);
    // The caller's context leaves its place between partner and total_fee and comes back at the
    // end, so the fields before it are checked as a literal prefix.
    const std::string prefix = R"(partner="2088"&total_fee="0.01"&bizcontext=")";
    ASSERT_EQ(merged.substr(0, prefix.size()), prefix);
    ASSERT_EQ(merged.back(), '"');
    // Stripping the prefix and the closing quote leaves the merged JSON, where the caller's keys
    // ("x", "av") stand beside the SDK's "appkey".
    const ns::Value context = ns::JSONSerialization::JSONObjectWithString(
        merged.substr(prefix.size(), merged.size() - prefix.size() - 1));
    EXPECT_EQ(context["x"], "1");
    EXPECT_EQ(context["av"], "mine");
    EXPECT_EQ(context["appkey"], "7315048296071534");
    // A context without an object is dropped.
    EXPECT_EQ(BizContext::appendBizContextIntoOrderStr("a=1&bizcontext=none&b=2"), "a=1&b=2");
}

TEST(PayBizContext, APlainContextIsDecodedMergedAndEncodedAgain) {
    // Leading or not, the caller's context leaves its place and comes back at the end, merged with the
    // SDK's keys and percent-encoded as it came.
    for (const std::string order :
         {"bizcontext=%7B%22x%22%3A%221%22%7D&a=1", "a=1&bizcontext=%7B%22x%22%3A%221%22%7D"}) {
        // Both orders must come out as "a=1&bizcontext=" followed by the encoded context,
        // whichever place the context had.
        const std::string merged = BizContext::appendBizContextIntoOrderStr(order);
        const std::string prefix = "a=1&bizcontext=";
        ASSERT_TRUE(merged.starts_with(prefix)) << merged;
        const std::string encoded = merged.substr(prefix.size());
        // No brace or quote may stay unencoded, which shows the merged context was percent-encoded
        // again.
        EXPECT_EQ(encoded.find_first_of("{}\""), std::string::npos) << encoded;
        const ns::Value context = ns::JSONSerialization::JSONObjectWithString(
            ns::str::removingPercentEncoding(encoded).value_or(""));
        EXPECT_EQ(context["x"], "1") << merged;
        EXPECT_EQ(context["appkey"], "7315048296071534") << merged;
    }
    // Braces that hold no object are no context: it is dropped.
    EXPECT_EQ(BizContext::appendBizContextIntoOrderStr("a=1&bizcontext={oops}&b=2"), "a=1&b=2");
    // An order that is its context alone has no field to keep beside it, and stays as it is.
    EXPECT_EQ(BizContext::appendBizContextIntoOrderStr(R"(bizcontext={"x":"1"})"), R"(bizcontext={"x":"1"})");
}

TEST(PayConfig, MembersOfTheWrongTypeFallBackAndErrorsChangeNothing) {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    // configQueryInterval is a number here, and launchAppSwitch is an array of mixed members.
    APConfig::updateConfig(ns::JSONSerialization::JSONObjectWithString(
        R"({"configQueryInterval":20,"launchAppSwitch":[{"scheme":"a"},"b",{"x":1},{"scheme":null}]})"));
    // The numeric interval is stored as the string "20".
    EXPECT_EQ(defaults.stringForKey("zor_stop_fetch_config_time"), "20");
    // Of the four members, only an object with a string "scheme" is kept, which leaves just "a".
    EXPECT_EQ(defaults.stringArrayForKey("zor_launch_scheme"), (std::vector<std::string>{"a"}));
    EXPECT_FALSE(defaults.stringForKey("zor_tbreturl"));

    // A config carrying "error" is ignored, so the interval stored before stays.
    APConfig::updateConfig(dict({{"error", "failed"}}));
    EXPECT_EQ(defaults.stringForKey("zor_stop_fetch_config_time"), "20");

    APConfig::updateConfig(
        ns::JSONSerialization::JSONObjectWithString(R"({"configQueryInterval":"30","launchAppSwitch":{}})"));
    // A string interval is of the wrong type, so the stored value falls back to "10".
    EXPECT_EQ(defaults.stringForKey("zor_stop_fetch_config_time"), "10");
    // A launchAppSwitch that is not an array removes the stored scheme list.
    EXPECT_FALSE(defaults.objectForKey("zor_launch_scheme"));
}

TEST(PayConfig, OnlyANonEmptyReturnPageReplacesTheStoredOne) {
    auto& defaults = ns::UserDefaults::standardUserDefaults();
    APConfig::updateConfig(dict({{"tbreturl", "https://s.example/ok?o=$OrderId$"}}));
    EXPECT_EQ(defaults.stringForKey("zor_tbreturl"), "https://s.example/ok?o=$OrderId$");
    // An empty string, a number, null and an absent member each leave the stored return page
    // unchanged.
    for (const char* config : {R"({"tbreturl":""})", R"({"tbreturl":7})", R"({"tbreturl":null})", "{}"}) {
        APConfig::updateConfig(ns::JSONSerialization::JSONObjectWithString(config));
        EXPECT_EQ(defaults.stringForKey("zor_tbreturl"), "https://s.example/ok?o=$OrderId$") << config;
    }
}

}  // namespace
