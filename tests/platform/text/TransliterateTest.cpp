/*
 * Tests the transliterate function: a chain of transforms turns any text into plain ASCII and
 * drops what has no Latin form. An unknown transform ID gives nullopt, and a true third argument
 * applies the chain's inverse.
 */
#include "platform/text/Transliterate.h"

#include <gtest/gtest.h>

namespace ns {
namespace {

// The steps run in order: any script to Latin, Latin to ASCII, then remove every character still
// outside ASCII.
constexpr const char* ToAscii = "Any-Latin; Latin-ASCII; [:^ASCII:] Remove";

TEST(Transliterate, ChineseBecomesPinyinWithoutTones) {
    const std::pair<std::string, std::string> cases[] = {
        {"中文", "zhong wen"},
        {"Hello 世界", "Hello shi jie"},
        {"Café", "Cafe"},
        {"ascii stays", "ascii stays"},
        {"😠x", "x"},  // what has no Latin form is removed
        {"", ""},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(transliterate(text, ToAscii), want) << text;
}

TEST(Transliterate, UnknownTransformIsAbsent) {
    EXPECT_EQ(transliterate("abc", "No-Such-Transform"), std::nullopt);
    // Transform IDs separated by ";" run left to right, so the upper-casing is undone by the
    // lowering.
    EXPECT_EQ(transliterate("ABC", "Upper; Lower"), "abc");
    EXPECT_EQ(transliterate("abc", "Upper", true), "abc");  // the inverse of Upper is Lower
}

}  // namespace
}  // namespace ns
