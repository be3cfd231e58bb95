// Reading fields out of a wallet result string (both models), the key={value} reader, the route type
// of a gateway command and the device factors that need no waiting.
#include <gtest/gtest.h>

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "tests/channel/ValuePrinter.h"

namespace {

// isNewModelResult is true when a value after '=' is quoted. valueFromResult strips the quotes for
// the new model. An empty value, a missing key and an empty result each give nullopt, not "".
TEST(PayResultFields, ValuesComeOutOfEitherModel) {
    const struct {
        std::string result, key;
        bool newModel;
        std::optional<std::string> value;
    } cases[] = {
        {R"(a="1"&trade_token="TT1"&b="2")", "trade_token", true, "TT1"},
        {R"(trade_token="TT2")", "trade_token", true, "TT2"},
        {"a=1&trade_token=TT3&b=2", "trade_token", false, "TT3"},
        {"a=1&trade_token=&b=2", "trade_token", false, std::nullopt},
        {"a=1&trade_token=X", "trade_token", false, "X"},
        {"a=1&b=2", "trade_token", false, std::nullopt},
        {"", "trade_token", false, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZovodiZAD::isNewModelResult(c.result), c.newModel) << c.result;
        EXPECT_EQ(ZovodiZAD::valueFromResult(c.result, c.key, c.newModel), c.value) << c.result;
    }
    EXPECT_FALSE(ZovodiZAD::isNewModelResult("abc"));
    EXPECT_FALSE(ZovodiZAD::isNewModelResult("abc="));
    // A view that ends at its "=" is no new model, whatever the text beyond the view holds.
    EXPECT_FALSE(ZovodiZAD::isNewModelResult(std::string_view(R"(abc="x")").substr(0, 4)));
    // processTradeToken reads the token from the "result" field. A dictionary without "result"
    // gives nullopt.
    EXPECT_EQ(ZovodiZAD::processTradeToken(ns::Value::dictionary({{"result", R"(x="1"&trade_token="T")"}})),
              "T");
    EXPECT_EQ(ZovodiZAD::processTradeToken(ns::Value::dictionary({{"memo", "m"}})), std::nullopt);
}

TEST(PayResultFields, TheKeyValueReaderTakesEveryPair) {
    // A key is word characters. The value is matched lazily, up to the first '}' that is followed
    // by ';' or the end, so in "result={a;b}" the ';' after "a" does not end the value.
    const std::string pattern = R"((\w+)=\{(.+?)(?=\}(;|$)))";
    EXPECT_EQ(ZovodiZAD::dictionaryFromRegular("resultStatus={9000};memo={ok};result={a;b}", pattern),
              ns::Value::dictionary({{"resultStatus", "9000"}, {"memo", "ok"}, {"result", "a;b"}}));
    // A repeated key keeps its last value.
    EXPECT_EQ(ZovodiZAD::dictionaryFromRegular("memo={一};memo={二}", pattern),
              ns::Value::dictionary({{"memo", "二"}}));
    // A pair without braces does not match, so the result is an empty dictionary.
    EXPECT_EQ(ZovodiZAD::dictionaryFromRegular("memo=ok", pattern), ns::Value(ns::Dictionary{}));
}

TEST(PayResultFields, GatewayCommandsMapToRouteTypes) {
    // Only "zorminipayauth" and "safepay" map to 1 and 2. Any other text, an empty text, a null
    // value or a number all map to 4.
    const std::pair<ns::Value, long> cases[] = {
        {"zorminipayauth", 1}, {"safepay", 2},    {"wappay", 4}, {"h5pay", 4}, {"", 4},
        {ns::Value(), 4},      {ns::Value(1), 4},
    };
    for (const auto& [command, type] : cases)
        EXPECT_EQ(ZovodiZAD::routeTypeWithConfig(command), type) << command.description();
}

TEST(PayResultFields, DeviceFactorsByKind) {
    auto& facade = ZovodiZAD::defaultService();
    const std::pair<long, std::string> cases[] = {
        {0, UIDevice_APEX::imei()},
        {1, UIDevice_APEX::imsi()},
        {4, UIDevice_APEX::virtualImei()},
        {5, UIDevice_APEX::virtualImsi()},
        {6, UIDevice_APEX::imei() + "|" + UIDevice_APEX::imsi()},
        {7, ""},
        {-1, ""},
    };
    // Kind 6 joins the kind-0 and kind-1 values with '|'. Kind 7 and kind -1 both give an empty
    // text.
    for (const auto& [kind, value] : cases) EXPECT_EQ(facade.queryTidFactor(kind), value) << kind;
    // Only the length of the kind-3 value is checked, because its content is generated.
    EXPECT_EQ(facade.queryTidFactor(3).size(), 10u) << "a client key, made up while the gateway gave none";
    EXPECT_EQ(facade.currentVersion(), "15.5.7");
    // On the main thread the terminal id is never waited for.
    EXPECT_EQ(facade.queryTidFactor(2), "");
    EXPECT_FALSE(facade.isLogined());
}

}  // namespace
