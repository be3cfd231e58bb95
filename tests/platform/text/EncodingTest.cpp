/*
 * Checks string-encoding conversion and the percent-encoding helpers. encode turns UTF-8 text into
 * the bytes of a chosen encoding and decode turns them back; both give nullopt for input that
 * can't be represented or is malformed. The bytes helper shows an absent result as the marker
 * <absent>, so a failure is readable in the message. The percent tests build character sets that
 * decide which characters stay literal. Everything else is escaped byte by byte in UTF-8 or
 * GB18030, and removingPercentEncoding and replacingPercentEscapes undo that. Several texts are
 * views cut from longer buffers, to show that parsing stops at the view's end.
 */
#include "platform/text/Encodings.h"
#include "platform/text/PercentEncoding.h"

#include <gtest/gtest.h>

namespace ns::str {
namespace {

std::string bytes(const std::optional<Data>& d) {
    return d ? std::string(d->begin(), d->end()) : "<absent>";
}

// GB18030 uses two bytes for each of these two characters and four bytes for the character outside
// the basic plane. A lone lead byte or bytes that are no GB18030 character fail, and encode
// refuses input that is not UTF-8.
TEST(Encodings, Gb18030BothWays) {
    EXPECT_EQ(bytes(encode("中文", StringEncoding::GB18030)), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(bytes(encode("a😠", StringEncoding::GB18030)), "a\x95\x30\x81\x38");  // four-byte form
    EXPECT_EQ(decode(std::string_view("\xD6\xD0\xCE\xC4"), StringEncoding::GB18030), "中文");
    EXPECT_EQ(decode(std::string_view("\xD6"), StringEncoding::GB18030), std::nullopt);  // truncated
    EXPECT_EQ(decode(std::string_view("\xFF\xFF"), StringEncoding::GB18030), std::nullopt);
    EXPECT_EQ(encode("\xFF", StringEncoding::GB18030), std::nullopt);  // not UTF-8 to begin with
}

// Latin-1 holds code points up to U+00FF and ASCII up to 0x7F. Plain UTF16 writes a little-endian
// byte-order mark on encode, and on decode follows the mark it finds, here a big-endian one. A
// high surrogate followed by a non-surrogate, and an odd byte count, both fail; invalid UTF-8
// fails too.
TEST(Encodings, OtherEncodings) {
    EXPECT_EQ(bytes(encode("é", StringEncoding::ISOLatin1)), "\xE9");
    EXPECT_EQ(encode("中", StringEncoding::ISOLatin1), std::nullopt);
    EXPECT_EQ(encode("é", StringEncoding::ASCII), std::nullopt);
    EXPECT_EQ(bytes(encode("A中", StringEncoding::UTF16BigEndian)), std::string("\x00\x41\x4E\x2D", 4));
    EXPECT_EQ(bytes(encode("A", StringEncoding::UTF16)), std::string("\xFF\xFE\x41\x00", 4));
    EXPECT_EQ(decode(std::string_view("\xFE\xFF\x00\x41", 4), StringEncoding::UTF16), "A");
    EXPECT_EQ(decode(std::string_view("\x41\x00", 2), StringEncoding::UTF16LittleEndian), "A");
    EXPECT_EQ(decode(std::string_view("\x00\xD8\x41\x00", 4), StringEncoding::UTF16LittleEndian),
              std::nullopt);
    EXPECT_EQ(decode(std::string_view("\x41", 1), StringEncoding::UTF16BigEndian), std::nullopt);
    EXPECT_EQ(decode(std::string_view("\xE9"), StringEncoding::ISOLatin1), "é");
    EXPECT_EQ(decode(std::string_view("ok\xE9"), StringEncoding::UTF8), std::nullopt);
    EXPECT_EQ(decode(Data{0x68, 0x69}, StringEncoding::ASCII), "hi");
}

TEST(Encodings, NonLossyAsciiBothWays) {
    const std::pair<std::string, std::string> cases[] = {
        {"😠", "\\uD83D\\uDE20"},        {"a\\b", "a\\\\b"}, {"中x", "\\u4E2Dx"},
        {"plain ascii", "plain ascii"}, {"", ""},
    };
    for (const auto& [text, ascii] : cases) {
        EXPECT_EQ(toNonLossyASCII(text), ascii);
        EXPECT_EQ(fromNonLossyASCII(ascii), text);
        EXPECT_EQ(bytes(encode(text, StringEncoding::NonLossyASCII)), ascii);
        EXPECT_EQ(decode(ascii, StringEncoding::NonLossyASCII), text);
    }
    EXPECT_EQ(fromNonLossyASCII("\\ud83d\\ude20"), "😠");  // lower-case hex
    EXPECT_EQ(fromNonLossyASCII("caf\\351"), "café");     // octal escape
    const char* invalid[] = {"\\uD83D", "\\uDE20x", "\\u12", "\\q", "trailing\\", "\\uZZZZ", "\xC3\xA9"};
    for (const char* text : invalid) EXPECT_EQ(fromNonLossyASCII(text), std::nullopt) << text;
}

// The edges of each encoding's range and of each escape's length; cut texts are views into longer
// buffers, so a read past the end would find the bytes that finish them.
TEST(Encodings, EdgesAreRefusedWithoutReadingPastTheEnd) {
    // These are the last code point inside each range and the first one outside it.
    EXPECT_EQ(bytes(encode("\u00FF", StringEncoding::ISOLatin1)), "\xFF");
    EXPECT_EQ(encode("\u0100", StringEncoding::ISOLatin1), std::nullopt);
    EXPECT_EQ(decode(std::string_view("ok\x80"), StringEncoding::ASCII), std::nullopt);
    EXPECT_EQ(decode(std::string_view("ok\x7F"), StringEncoding::ASCII), "ok\x7F");

    const std::string units("\x41\x00\x42\x00", 4);
    // Three bytes is one whole unit plus half of the next. That must be refused, even though the
    // fourth byte is in the buffer.
    EXPECT_EQ(decode(std::string_view(units.data(), 3), StringEncoding::UTF16LittleEndian), std::nullopt);

    const struct {
        std::string text;
        std::size_t cut;  // the view's length
        std::optional<std::string> want;
    } cases[] = {
        {"\\u00e9x", 5, std::nullopt},
        {"\\u00e9x", 6, "\u00E9"},
        {"\\351x", 3, std::nullopt},
        {"\\351x", 4, "\u00E9"},
        {"x\\u", 3, std::nullopt},
        {"x\\\\", 2, std::nullopt},
        {"\\358", 4, std::nullopt},
        {"\\u00eg", 6, std::nullopt},
        {"\\u00FF", 6, "\u00FF"},
        {"\\uDC00\\uDC00", 12, std::nullopt},
        {"\\uD800\\uDBFF", 12, std::nullopt},
        {"\\uDBFF\\uDFFF", 12, "\U0010FFFF"},
        {"\\uD800\\uDC00", 12, "\U00010000"},
        {"a\xC3\xA9", 3, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fromNonLossyASCII(std::string_view(c.text.data(), c.cut)), c.want)
            << c.text << " / " << c.cut;
}

// A character outside the set becomes one %XX per UTF-8 byte, so 中 becomes three escapes. The path
// set also escapes ? and ;. The host set keeps [ and ] but escapes / and @, and the user and
// password sets also escape the colon. alphanumerics keeps 中 but escapes ~.
TEST(PercentEncoding, PredefinedSets) {
    const std::string text = "a b/c?d=e&f#g[h]@i:j;k+l%m~中";
    struct Case {
        CharacterSet set;
        std::string want;
    };
    const Case cases[] = {
        {CharacterSet::URLQueryAllowed(), "a%20b/c?d=e&f%23g%5Bh%5D@i:j;k+l%25m~%E4%B8%AD"},
        {CharacterSet::URLFragmentAllowed(), "a%20b/c?d=e&f%23g%5Bh%5D@i:j;k+l%25m~%E4%B8%AD"},
        {CharacterSet::URLPathAllowed(), "a%20b/c%3Fd=e&f%23g%5Bh%5D@i:j%3Bk+l%25m~%E4%B8%AD"},
        {CharacterSet::URLHostAllowed(), "a%20b%2Fc%3Fd=e&f%23g[h]%40i:j;k+l%25m~%E4%B8%AD"},
        {CharacterSet::URLUserAllowed(), "a%20b%2Fc%3Fd=e&f%23g%5Bh%5D%40i%3Aj;k+l%25m~%E4%B8%AD"},
        {CharacterSet::URLPasswordAllowed(), "a%20b%2Fc%3Fd=e&f%23g%5Bh%5D%40i%3Aj;k+l%25m~%E4%B8%AD"},
        {CharacterSet::alphanumerics(), "a%20b%2Fc%3Fd%3De%26f%23g%5Bh%5D%40i%3Aj%3Bk%2Bl%25m%7E中"},
    };
    for (const auto& c : cases) EXPECT_EQ(addingPercentEncoding(text, c.set), c.want);
}

TEST(PercentEncoding, CustomSets) {
    // The query set less the general delimiters and sub-delimiters: letters, digits, "-._~/?" remain.
    CharacterSet query = CharacterSet::URLQueryAllowed().removing(":#[]@").removing("!$&'()*+,;=");
    // Every removed delimiter is escaped, while -._~/? stay literal.
    EXPECT_EQ(addingPercentEncoding("a-b_c.d~e/f?g!h$i&j'k(l)m*n+o,p;q=r:s@t", query),
              "a-b_c.d~e/f?g%21h%24i%26j%27k%28l%29m%2An%2Bo%2Cp%3Bq%3Dr%3As%40t");
    // RFC 3986 unreserved only.
    CharacterSet unreserved =
        CharacterSet::fromString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    EXPECT_EQ(addingPercentEncoding("{\"k\":\"v 1\"}", unreserved), "%7B%22k%22%3A%22v%201%22%7D");
    // A set that keeps "%" leaves existing escapes alone.
    CharacterSet keepEscapes = CharacterSet::fromString("!$&'()*+,-./:;=?@_~%#[]")
                                   .unioned(CharacterSet::fromRange('a', 'z'))
                                   .unioned(CharacterSet::fromRange('A', 'Z'))
                                   .unioned(CharacterSet::fromRange('0', '9'));
    // Only the raw space becomes %20; the existing %20 is not turned into %2520.
    EXPECT_EQ(addingPercentEncoding("http://a.example/x%20y z", keepEscapes), "http://a.example/x%20y%20z");
    EXPECT_EQ(addingPercentEncoding("ok\xFF", unreserved), "ok%FF");  // a stray byte is escaped alone
    // whitespace holds tab but not newline. Inverting a set that holds only 中 gives a set that
    // contains a.
    EXPECT_TRUE(CharacterSet::whitespace().contains('\t'));
    EXPECT_FALSE(CharacterSet::whitespace().contains('\n'));
    EXPECT_TRUE(CharacterSet::fromString("中").inverted().contains('a'));
    EXPECT_TRUE(CharacterSet::decimalDigits().intersected(CharacterSet::fromString("5x")).contains('5'));
    EXPECT_FALSE(CharacterSet::alphanumerics().subtracting(CharacterSet::letters()).contains('q'));
}

// A byte that is no character is escaped as itself, also by a set that allows U+FFFD.
TEST(PercentEncoding, InvalidBytesAreAlwaysEscaped) {
    // The inverse of the empty set holds every character, yet the invalid byte and the cut
    // two-byte sequence are escaped byte by byte. The encoded U+FFFD passes through.
    const CharacterSet everything = CharacterSet::fromString("").inverted();
    EXPECT_EQ(addingPercentEncoding("a\xFF\xEF\xBF\xBD", everything), "a%FF\xEF\xBF\xBD");
    EXPECT_EQ(addingPercentEncoding("\xE4\xB8", everything), "%E4%B8");
}

TEST(PercentEncoding, Gb18030Bytes) {
    CharacterSet none;
    // With GB18030 the escapes are of GB18030 bytes, and an empty set escapes every character.
    EXPECT_EQ(addingPercentEncoding("中文", none, StringEncoding::GB18030), "%D6%D0%CE%C4");
    CharacterSet letters = CharacterSet::fromRange('a', 'z');
    EXPECT_EQ(addingPercentEncoding("ab中c", letters, StringEncoding::GB18030), "ab%D6%D0c");
    EXPECT_EQ(replacingPercentEscapes("x%D6%D0%CE%C4", StringEncoding::GB18030), "x中文");
    // A lone escaped lead byte decodes to no GB18030 character and gives nullopt, as does input
    // that is not UTF-8 on the way in.
    EXPECT_EQ(replacingPercentEscapes("%D6", StringEncoding::GB18030), std::nullopt);
    EXPECT_EQ(addingPercentEncoding("\xFF", none, StringEncoding::GB18030), std::nullopt);
    EXPECT_EQ(addingPercentEscapes("a b中", StringEncoding::GB18030), "a%20b%D6%D0");
}

// The legacy escaper keeps URL delimiters, + and the listed sub-delimiters. It escapes %, #,
// space, non-ASCII text and < > " { } | ^ ` and backslash.
TEST(PercentEncoding, LegacyEscaperKeepsUrlCharacters) {
    const std::pair<std::string, std::string> cases[] = {
        {"a=1&b=2/3?x:y+z", "a=1&b=2/3?x:y+z"},
        {"name=张三 & co", "name=%E5%BC%A0%E4%B8%89%20&%20co"},
        {"100%", "100%25"},
        {"a#b", "a%23b"},
        {"<tag>\"{x}|^`\\", "%3Ctag%3E%22%7Bx%7D%7C%5E%60%5C"},
        {"!$'()*,-._~@;", "!$'()*,-._~@;"},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(addingPercentEscapes(text, StringEncoding::UTF8), want);
    // Extra characters to escape, and characters to keep.
    EXPECT_EQ(addingPercentEscapes("a&b=c d", StringEncoding::UTF8, "", "&="), "a%26b%3Dc%20d");
    EXPECT_EQ(addingPercentEscapes("a b#c", StringEncoding::UTF8, "#"), "a%20b#c");
    // Forcing the whole list escapes ~ too, which the default keeps, and 中 comes out as GB18030
    // bytes.
    EXPECT_EQ(
        addingPercentEscapes(":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`中", StringEncoding::GB18030, "",
                             ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`"),
        "%3A%2F%3F%23%5B%5D%40%21%24%20%26%27%28%29%2A%2B%2C%3B%3D%22%3C%3E%25%7B%7D%7C%5C%5E%7E%60%D6%D0");
}

// Each escape needs two hex digits, and the decoded bytes must form valid UTF-8. + stays a plus,
// and unescaped text passes through only if it is valid UTF-8.
TEST(PercentEncoding, Decoding) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"a%20b", "a b"},
        {"%E4%B8%AD%e6%96%87", "中文"},
        {"plus+stays", "plus+stays"},
        {"no escapes 中", "no escapes 中"},
        {"100%", std::nullopt},
        {"%2", std::nullopt},
        {"%zz", std::nullopt},
        {"%E4%B8", std::nullopt},  // not UTF-8
        {"%FF", std::nullopt},
        {"%25", "%"},
        {"%z1", std::nullopt},
        {"%z1%80%80%80", std::nullopt},  // never read as the lead byte of a valid sequence
        {"%1z", std::nullopt},
        {"raw \xFF byte", std::nullopt},
    };
    for (const auto& [text, want] : cases) EXPECT_EQ(removingPercentEncoding(text), want) << text;
    // An escape cut by the end of the text is refused even where the bytes after it would finish it.
    const std::string whole = "%41%42";
    // The view ends after %4, so the second escape is cut and the whole decode fails; a three-byte
    // view holds just %41.
    EXPECT_EQ(removingPercentEncoding(std::string_view(whole.data(), 5)), std::nullopt);
    EXPECT_EQ(removingPercentEncoding(std::string_view(whole.data(), 3)), "A");
}

}  // namespace
}  // namespace ns::str
