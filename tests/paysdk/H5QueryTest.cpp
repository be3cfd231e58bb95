// What cashier pages hand back in URLs: result pairs, bridge parameters, cut fields and exit results.
#include <gtest/gtest.h>

#include "paysdk/h5/ZorPayH5Query.h"
#include "platform/crypto/Base64.h"
#include "tests/channel/ValuePrinter.h"

namespace {

using ZorPayH5Query::dictionaryFromString;
using ZorPayH5Query::exitResult;
using ZorPayH5Query::resultDicWithQuery;
using ZorPayH5Query::subStrInStr;

// Pairs are split on '&' and then on '='. Only pieces with exactly one '=' are kept, so "a=1=2"
// and "flag" are dropped while "b=" is kept with an empty value. Values are not percent-decoded,
// and a later duplicate key replaces an earlier one, so end_code ends as 4000. An empty query
// gives an empty dictionary.
TEST(H5Query, ResultPairsAreTakenAsTheyAre) {
    const struct {
        std::string query;
        ns::Value expected;
    } cases[] = {
        {"result=abc&resultStatus=9000",
         ns::Value::dictionary({{"result", "abc"}, {"resultStatus", "9000"}})},
        {"result=a%3D1&resultStatus=6001",
         ns::Value::dictionary({{"result", "a%3D1"}, {"resultStatus", "6001"}})},
        {"end_code=9000&end_code=4000&memo=ok",
         ns::Value::dictionary({{"end_code", "4000"}, {"memo", "ok"}})},
        {"a=1=2&flag&b=", ns::Value::dictionary({{"b", ""}})},
        {"", ns::Value(ns::Dictionary())},
    };
    for (const auto& c : cases) EXPECT_EQ(resultDicWithQuery(c.query), c.expected) << c.query;
}

// Text shorter than two characters gives no value at all, while "ab" gives an empty dictionary. A
// key ends at its first '=', so the url value keeps its own "?a=b". Pairs with an empty key or an
// empty value are dropped, and so are values that fail percent-decoding. A later title replaces an
// earlier one.
TEST(H5Query, BridgeParametersAreDecodedAndNeedBothSides) {
    const struct {
        std::string text;
        ns::Value expected;
    } cases[] = {
        {"", ns::Value()},
        {"a", ns::Value()},
        {"ab", ns::Value(ns::Dictionary())},
        {"title=%E6%94%AF%E4%BB%98&show=1", ns::Value::dictionary({{"title", "支付"}, {"show", "1"}})},
        {"url=https://x.example/?a=b&=v&k=&title=t&title=u",
         ns::Value::dictionary({{"url", "https://x.example/?a=b"}, {"title", "u"}})},
        {"bad=%FF%FE&ok=1", ns::Value::dictionary({{"ok", "1"}})},
    };
    for (const auto& c : cases) EXPECT_EQ(dictionaryFromString(c.text), c.expected) << c.text;
}

// The result is the text after the start marker up to the end marker. An empty end marker, or one
// that is absent, runs the result to the end of the text. If the start marker is absent, the whole
// text comes back, as with "cbId=3". An empty start marker or an empty text gives nothing.
TEST(H5Query, FieldsAreCutBetweenMarkers) {
    const struct {
        std::string text, start, end;
        std::optional<std::string> expected;
    } cases[] = {
        {"func=pushWindow&cbId=3&data=%7B%7D", "func=", "&cbId=", "pushWindow"},
        {"func=pushWindow&cbId=3&data=%7B%7D", "&data=", "", "%7B%7D"},
        {"func=back", "func=", "&cbId=", "back"},
        {"cbId=3", "func=", "&cbId=", "cbId=3"},
        {"func=x", "", "&", std::nullopt},
        {"", "func=", "&", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(subStrInStr(c.text, c.start, c.end), c.expected) << c.text;
}

// The text is base64-decoded and read as JSON, and its "name" field is split into commands. Among
// the setResult commands, the last one with a non-empty status wins, so the empty status of 'b'
// leaves 'a' in place. A setResult with only a memo counts for nothing. A missing result becomes
// "". Bad base64, bad JSON or a missing "name" field gives no value.
TEST(H5Query, ExitResultsTakeTheLastSetResultWithAStatus) {
    const auto encoded = [](const std::string& json) { return cc::base64Encode(json); };
    const struct {
        std::string text;
        ns::Value expected;
    } cases[] = {
        {encoded(R"j({"name":"loc:setResult('first','6001','r1');loc:setResult('second','9000','r2')"})j"),
         ns::Value::dictionary({{"memo", "second"}, {"result", "r2"}, {"resultStatus", "9000"}})},
        {encoded(R"j({"name":"loc:setResult('memo','9000')"})j"),
         ns::Value::dictionary({{"memo", "memo"}, {"result", ""}, {"resultStatus", "9000"}})},
        {encoded(R"j({"name":"loc:setResult('a','9000','r');loc:setResult('b','','r')"})j"),
         ns::Value::dictionary({{"memo", "a"}, {"result", "r"}, {"resultStatus", "9000"}})},
        {encoded(R"j({"name":"loc:close();loc:setResult('x')"})j"), ns::Value()},
        // Only setResult commands count, however many quoted pieces another command has.
        {encoded(R"j({"name":"loc:setResult('paid','9000','r');loc:alert('title','text','ok')"})j"),
         ns::Value::dictionary({{"memo", "paid"}, {"result", "r"}, {"resultStatus", "9000"}})},
        // Three quotes give no status; five give memo and status but no result yet.
        {encoded(R"j({"name":"loc:setResult('a','9"})j"), ns::Value()},
        {encoded(R"j({"name":"loc:setResult('a','9000','r"})j"),
         ns::Value::dictionary({{"memo", "a"}, {"result", ""}, {"resultStatus", "9000"}})},
        {encoded(R"j({"other":"loc:setResult('a','9000','r')"})j"), ns::Value()},
        {encoded("not json"), ns::Value()},
        {"not base64!", ns::Value()},
        {"", ns::Value()},
    };
    for (const auto& c : cases) EXPECT_EQ(exitResult(c.text), c.expected) << c.text;
}

// The name is cut between "func=" and "&cbId=", and the data is the text after "&data=",
// percent-decoded and parsed as JSON. Empty or broken data gives no value. Without a cbId marker
// the name runs to the end of the text, and the data marker is still found.
TEST(H5Query, NativeCallsNameTheirFunctionAndParseTheirData) {
    const struct {
        std::string query;
        std::string name;
        ns::Value data;
    } cases[] = {
        {"func=title&cbId=7&data=%7B%22title%22%3A%22%E6%94%B6%22%7D", "title",
         ns::Value::dictionary({{"title", "收"}})},
        {"func=back&cbId=1&data=", "back", ns::Value()},
        {"func=back&cbId=1", "back", ns::Value()},  // no data marker: the whole query, which is no JSON
        {"func=pushWindow&cbId=2&data=[1]", "pushWindow", ns::Value::array({1})},
        {"func=exit&cbId=3&data=%7Bbroken", "exit", ns::Value()},
        {"func=exit&data=%7B%7D", "exit&data=%7B%7D", ns::Value(ns::Dictionary())},  // no cbId: name runs on
        {"", "", ns::Value()},
    };
    for (const auto& c : cases) {
        // Each case is parsed into a call whose name and data are checked on their own.
        const ZorPayH5Query::NativeCall call = ZorPayH5Query::nativeCall(c.query);
        EXPECT_EQ(call.name, c.name) << c.query;
        EXPECT_EQ(call.data, c.data) << c.query;
    }
}

}  // namespace
