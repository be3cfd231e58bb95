/*
 * Tests the UUID type: random generation gives upper-case version-4 text with distinct values,
 * parsing accepts either case and round-trips a generated value, and malformed text gives an empty
 * result.
 */
#include "platform/foundation/UUID.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace ns {
namespace {

TEST(UUID, RandomOnesAreUpperCaseVersionFourAndDistinct) {
    // The pattern fixes the version digit at 4 and the variant digit at 8, 9, A or B, and allows
    // only upper-case hex.
    const std::regex form("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 64; ++i) {
        std::string text = UUID().UUIDString();
        EXPECT_TRUE(std::regex_match(text, form)) << text;
        seen.insert(text);
    }
    // The set holds 64 entries only if no two of the 64 generated texts were equal.
    EXPECT_EQ(seen.size(), 64u);
}

TEST(UUID, ParsesTextInEitherCase) {
    auto parsed = UUID::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->UUIDString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(parsed->bytes()[0], 0xE6);
    EXPECT_EQ(parsed->bytes()[15], 0x5F);
    UUID random;
    EXPECT_EQ(UUID::fromString(random.UUIDString()), random);
}

TEST(UUID, RefusesMalformedText) {
    const char* cases[] = {
        "",
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5",    // short
        "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0",  // long
        "E621E1F8C36C-495A-93FC-0C247A3E6E5F0",   // dash missing
        "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",   // wrong separator
        "G621E1F8-C36C-495A-93FC-0C247A3E6E5F",   // not hex
        "{621E1F8-C36C-495A-93FC-0C247A3E6E5}",
    };
    for (const char* text : cases) EXPECT_FALSE(UUID::fromString(text)) << text;
}

}  // namespace
}  // namespace ns
