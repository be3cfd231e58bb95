// Address building for the game server: separators, the shell's escaping and its decoding.
#include <gtest/gtest.h>

#include "app/KxHttp.h"

namespace {

// setUrlParam picks its separator from the address's current end. With no '?' it adds '?'. After a
// bare '?' or after an existing field it adds '&'. Only an address already ending in '&' gets no
// separator. For example, "login/?" becomes "login/?&k=v".
TEST(KxHttpParams, SeparatorsFollowWhatTheAddressEndsWith) {
    struct Case {
        std::string url;
        std::string expected;
    };
    const Case cases[] = {
        {"https://h.example/login/", "https://h.example/login/?k=v"},
        {"https://h.example/login/?", "https://h.example/login/?&k=v"},
        {"https://h.example/login/?a=1", "https://h.example/login/?a=1&k=v"},
        {"https://h.example/login/?a=1&", "https://h.example/login/?a=1&k=v"},
    };
    for (const Case& c : cases) {
        std::string url = c.url;
        KxHttp::setUrlParam(url, "k", "v");
        // Streaming c.url names the failing input when a case fails.
        EXPECT_EQ(url, c.expected) << c.url;
    }
}

// addParam percent-encodes both key and value, so "a b" becomes "a%20b" and "x&y=z" becomes
// "x%26y%3Dz". setUrlParam writes them raw, so the '&' in "x&y" starts what a server reads as a
// second field "y".
TEST(KxHttpParams, AddParamEncodesKeyAndValueButSetUrlParamDoesNot) {
    std::string encoded = "https://h.example/p/";
    KxHttp::addParam(encoded, "a b", "x&y=z");
    EXPECT_EQ(encoded, "https://h.example/p/?a%20b=x%26y%3Dz");
    std::string plain = "https://h.example/p/";
    KxHttp::setUrlParam(plain, "a", "x&y");
    EXPECT_EQ(plain, "https://h.example/p/?a=x&y");
}

// A body starts with no '?': the first field is written bare and the next is joined with '&'. When
// the body already ends in '&', no second '&' is added, and a raw '?' in a value stays as it is.
TEST(KxHttpParams, FormBodiesNeverTakeAQuestionMark) {
    std::string body;
    KxHttp::setUriParam(body, "a", "1");
    KxHttp::setUriParamEncode(body, "b", "2 3");
    EXPECT_EQ(body, "a=1&b=2%203");
    body += "&";
    KxHttp::setUriParam(body, "c", "?");
    EXPECT_EQ(body, "a=1&b=2%203&c=?");
}

// '%' itself is escaped to %25, so decoding cannot mistake a literal '%' for an escape. Letters,
// digits and "-._~" pass through. Escapes use upper-case hex.
TEST(KxHttpParams, UrlEncodeEscapesTheReservedSetAndWhatCannotStandInAnAddress) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b", "a%20b"},
        {"a&b", "a%26b"},
        {"?!@#$^&%*+,:;='\"`<>()[]{}/\\|",
         "%3F%21%40%23%24%5E%26%25%2A%2B%2C%3A%3B%3D%27%22%60%3C%3E%28%29%5B%5D%7B%7D%2F%5C%7C"},
        {"AZaz09-._~", "AZaz09-._~"},
        // Letters outside ASCII become UTF-8 escapes so that the request address stays valid.
        {"勇者", "%E5%8B%87%E8%80%85"},
        {"line\nbreak", "line%0Abreak"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(KxHttp::urlEncode(in), out) << in;
}

TEST(KxHttpParams, UrlDecodeUndoesEncoding) {
    // "100%" only survives the round trip because urlEncode turned its '%' into %25.
    for (std::string text : {"a b&c=d", "勇者/中文", "100%"})
        EXPECT_EQ(KxHttp::urlDecode(KxHttp::urlEncode(text)), text);
    // A '%' not followed by two hex digits gives urlDecode an empty result rather than partly
    // decoded text.
    EXPECT_FALSE(KxHttp::urlDecode("%zz"));
}

}  // namespace
