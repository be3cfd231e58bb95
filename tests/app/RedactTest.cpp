// Secrets never reach the log in clear.
#include <gtest/gtest.h>

#include "app/Redact.h"

namespace {

TEST(Redact, MasksTokensInAddressesAndJsonOnly) {
    EXPECT_EQ(Redact::secret("abcdef"), "<6 chars>");
    EXPECT_EQ(Redact::secret(""), "");
    EXPECT_EQ(Redact::url("https://h.example/fulllogin/?gid=184&uid=7&token=s3cr3t&v=1"),
              "https://h.example/fulllogin/?gid=184&uid=7&token=<6 chars>&v=1");
    EXPECT_EQ(Redact::url("https://h.example/p/?user_token=abc#frag"),
              "https://h.example/p/?user_token=<3 chars>#frag");
    EXPECT_EQ(Redact::url("https://h.example/p/"), "https://h.example/p/");
    EXPECT_EQ(Redact::json(R"({"uid":"7","data":{"user_token":"abcd"}})"),
              R"({"uid":"7","data":{"user_token":"<4 chars>"}})");
    EXPECT_EQ(Redact::json(R"({"a":"x\/y"})"), R"({"a":"x\/y"})");  // nothing to mask: unchanged
    EXPECT_EQ(Redact::json("plain text"), "plain text");
    // An object or array under a token-named key is walked, not flattened into a mask.
    EXPECT_EQ(Redact::json(R"({"tokenInfo":{"token":"abcd"}})"), R"({"tokenInfo":{"token":"<4 chars>"}})");
    EXPECT_EQ(Redact::json(R"({"tokens":["ab",{"token":"xyz"}]})"),
              R"({"tokens":["ab",{"token":"<3 chars>"}]})");
}

}  // namespace
