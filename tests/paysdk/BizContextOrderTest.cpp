// The order's own business context: where it sits in the order, how it is encoded, and what of it is
// kept when the SDK's context is laid under it.
#include <gtest/gtest.h>

#include "paysdk/gateway/BizContext.h"
#include "platform/foundation/Json.h"
#include "platform/storage/Bundle.h"
#include "platform/text/PercentEncoding.h"
#include "tests/channel/ValuePrinter.h"

namespace {

constexpr const char* kSdkKey = "7315048296071534";

// The context an order ends with, parsed ("" when the order has none at its end).
ns::Value trailingContext(const std::string& order, bool quoted) {
    const std::string mark = quoted ? "&bizcontext=\"" : "&bizcontext=";
    const auto at = order.rfind(mark);
    if (at == std::string::npos) return {};
    std::string text = order.substr(at + mark.size());
    if (quoted) {
        if (!text.ends_with('"')) return {};
        text.pop_back();
    } else {
        text = ns::str::removingPercentEncoding(text).value_or("");
    }
    return ns::JSONSerialization::JSONObjectWithString(text);
}

TEST(PayBizContext, AnOrdersOwnContextIsMergedWhereverItSits) {
    const struct {
        const char* name;
        std::string order;
        std::string rest;  // the order without its context, which ends it after merging
        bool quoted;
        const char* mine;  // the order's "x" in the merged context
    } cases[] = {
        {"escaped, first", "bizcontext=%7B%22x%22%3A%221%22%7D&a=1&b=2", "a=1&b=2", false, "1"},
        {"escaped, last", "a=1&b=2&bizcontext=%7B%22x%22%3A%222%22%7D", "a=1&b=2", false, "2"},
        {"plain JSON, between", R"(a=1&bizcontext={"x":"3"}&b=2)", "a=1&b=2", false, "3"},
        {"quoted, first", R"(bizcontext="{"x":"4"}"&a="1")", R"(a="1")", true, "4"},
        {"quoted, last", R"(a="1"&b="2"&bizcontext="{"x":"5"}")", R"(a="1"&b="2")", true, "5"},
        {"empty object", "a=1&bizcontext=%7B%7D&b=2", "a=1&b=2", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string merged = BizContext::appendBizContextIntoOrderStr(c.order);
        const std::string head = c.rest + "&bizcontext=" + (c.quoted ? "\"" : "");
        ASSERT_EQ(merged.substr(0, head.size()), head) << merged;
        EXPECT_EQ(merged.rfind("bizcontext="), c.rest.size() + 1) << "one context, at the end: " << merged;
        const ns::Value context = trailingContext(merged, c.quoted);
        ASSERT_TRUE(context.isDictionary()) << merged;
        EXPECT_EQ(context["appkey"], kSdkKey);
        EXPECT_EQ(context["ty"], "ios_lite");
        if (c.mine) EXPECT_EQ(context["x"], c.mine);
        if (!c.quoted)
            EXPECT_EQ(merged.find_first_of("{}\"", head.size()), std::string::npos) << "escaped again";
    }
}

// An order that opens with a brace carries its context as the JSON it came as: it is merged, moved to
// the end and left unescaped, not taken for an escaped one.
TEST(PayBizContext, ALeadingPieceThatOpensWithABraceStaysUnescaped) {
    const std::string merged = BizContext::appendBizContextIntoOrderStr(R"({"x":"1"}bizcontext=&a=1)");
    const std::string head = "a=1&bizcontext={";
    ASSERT_EQ(merged.substr(0, head.size()), head) << merged;
    const ns::Value context = ns::JSONSerialization::JSONObjectWithString(merged.substr(head.size() - 1));
    EXPECT_EQ(context["x"], "1") << merged;
    EXPECT_EQ(context["appkey"], kSdkKey) << merged;
}

TEST(PayBizContext, AContextWithoutAnObjectLeavesTheOrderOrIsDropped) {
    const struct {
        std::string order;
        std::string result;
    } cases[] = {
        // A lone piece is no order to cut: it stays as it is.
        {R"(bizcontext={"x":"1"})", R"(bizcontext={"x":"1"})"},
        {"bizcontext=%7B%7D", "bizcontext=%7B%7D"},
        // Nothing between braces, a nested object cut at its first "}", text that is no JSON.
        {"a=1&bizcontext=&b=2", "a=1&b=2"},
        {R"(a=1&bizcontext={"x":{"y":1}}&b=2)", "a=1&b=2"},
        {"a=1&bizcontext=%7Bx%7D", "a=1"},
        {"a=1&bizcontext=%7Bx%7D&", "a=1"},
        {R"(a="1"&bizcontext="none"&b="2")", R"(a="1"&b="2")"},
        {R"(bizcontext="[1]"&a="1")", R"(a="1")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BizContext::appendBizContextIntoOrderStr(c.order), c.result) << c.order;
}

TEST(PayBizContext, TheFirstObjectOfATextIsLaidOverTheSdksContext) {
    const BizContext context;
    for (const char* text : {"", "no object", "{not json}", "[1]", "{\"x\":"})
        EXPECT_FALSE(context.getBizContextWithExBizContext(text)) << text;
    const auto merged = context.getBizContextWithExBizContext(R"(before {"appkey":"mine","x":1} {"y":2})");
    ASSERT_TRUE(merged);
    const ns::Value parsed = ns::JSONSerialization::JSONObjectWithString(*merged);
    EXPECT_EQ(parsed["appkey"], "mine") << "the text's values win";
    EXPECT_EQ(parsed["x"].intValue(), 1);
    EXPECT_FALSE(parsed.dictionary().contains("y")) << "only the first object counts";
    EXPECT_EQ(parsed["ty"], "ios_lite");
}

TEST(PayBizContext, TheHostApplicationIsNamed) {
    const auto bundle = ns::Bundle::main();
    const auto identifier = bundle->bundleIdentifier();
    ASSERT_TRUE(identifier) << "the test bundle has an identifier";
    const ns::Value dict = BizContext().getBizContextDict();
    EXPECT_EQ(dict["an"], *identifier);
    EXPECT_EQ(dict["av"], bundle->objectForInfoDictionaryKey("CFBundleVersion").stringValue());
    EXPECT_FALSE(dict["av"].stringValue().empty());
}

}  // namespace
