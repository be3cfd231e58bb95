// Page callbacks carry any text intact: the literal escapes what would end or change it.
#include <gtest/gtest.h>

#include "app/ScriptString.h"

namespace {

TEST(ScriptString, EscapesWhatWouldBreakTheLiteral) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain 中文", "plain 中文"},
        {"it's", "it\\'s"},
        {"say \"hi\"", "say \\\"hi\\\""},
        {"a\\b", "a\\\\b"},
        {"line\nbreak\r\n\ttab", "line\\nbreak\\r\\n\\ttab"},
        {std::string("nul\0x", 5), "nul\\u0000x"},
        {"\x01\x1f\x7f", "\\u0001\\u001F\\u007F"},
        {"a\u2028b\u2029c", "a\\u2028b\\u2029c"},
        {"</script><script>alert(1)</script>", "<\\/script><script>alert(1)<\\/script>"},
        {R"({"result":1,"data":{"uid":"7"}})", R"({\"result\":1,\"data\":{\"uid\":\"7\"}})"},
    };
    // The input is streamed so a failing case names itself.
    for (const auto& [in, out] : cases) EXPECT_EQ(ScriptString::escaped(in), out) << in;
}

}  // namespace
