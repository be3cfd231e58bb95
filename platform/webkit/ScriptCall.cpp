#include "platform/webkit/ScriptCall.h"

#include <cctype>

#include "platform/text/Utf16.h"

namespace wk {

namespace {

// A cursor over the script. When a method fails it leaves `i` inside the token, and the caller
// then gives up on the whole script.
struct Reader {
    const std::string& s;
    std::size_t i = 0;
    void skipSpace() {
        while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    }
    // Whitespace is skipped before the character is tested, so `fn ( 1 , 2 )` reads like
    // `fn(1,2)`. On a mismatch only that whitespace is consumed.
    bool eat(char c) {
        skipSpace();
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
    // Precondition: `s[i]` is a quote, which literal checks. Only the same kind of quote closes
    // the literal, so `"it's"` holds an apostrophe.
    std::optional<std::string> string() {
        char quote = s[i++];
        std::u16string out;
        while (i < s.size() && s[i] != quote) {
            char c = s[i];
            if (c == '\n') return std::nullopt;  // an unescaped line break ends no literal
            if (c != '\\') {
                std::size_t start = i;
                // decodeUtf8 moves `i` past one whole code point, so a multi-byte character is
                // copied in one piece.
                ns::str::decodeUtf8(s, i);
                out += ns::str::toUtf16(std::string_view(s).substr(start, i - start));
                continue;
            }
            // A backslash as the last character leaves the literal unclosed.
            if (++i >= s.size()) return std::nullopt;
            char e = s[i++];
            switch (e) {
                case 'n':
                    out += u'\n';
                    break;
                case 't':
                    out += u'\t';
                    break;
                case 'r':
                    out += u'\r';
                    break;
                case 'b':
                    out += u'\b';
                    break;
                case 'f':
                    out += u'\f';
                    break;
                case 'v':
                    out += u'\v';
                    break;
                case '0':
                    out += u'\0';
                    break;
                case 'u': {
                    if (i + 4 > s.size()) return std::nullopt;
                    unsigned v = 0;
                    for (int k = 0; k < 4; ++k) {
                        char h = s[i++];
                        if (!std::isxdigit(static_cast<unsigned char>(h))) return std::nullopt;
                        v = v * 16 + static_cast<unsigned>(std::isdigit(static_cast<unsigned char>(h))
                                                               ? h - '0'
                                                               : std::tolower(h) - 'a' + 10);
                    }
                    out += static_cast<char16_t>(v);
                    break;
                }
                case '\n':
                    break;  // a line continuation
                default:
                    // Any other escaped character stands for itself, so `\'` gives ' and `\\`
                    // gives \.
                    out += static_cast<char16_t>(static_cast<unsigned char>(e));
            }
        }
        // Running off the end with no closing quote fails.
        if (i >= s.size()) return std::nullopt;
        ++i;  // the closing quote
        return ns::str::fromUtf16(out);
    }
    std::optional<ns::Value> literal() {
        skipSpace();
        if (i >= s.size()) return std::nullopt;
        if (s[i] == '\'' || s[i] == '"') {
            auto text = string();
            if (!text) return std::nullopt;
            return ns::Value(*text);
        }
        // The keywords are matched as prefixes. `trueX` reads `true`, and the caller then fails on
        // `X`.
        for (const char* word : {"true", "false", "null"}) {
            std::string w = word;
            if (s.compare(i, w.size(), w) == 0) {
                i += w.size();
                return w == "true" ? ns::Value(true) : w == "false" ? ns::Value(false) : ns::Value::null();
            }
        }
        // A number is an optional sign, then digits, dots and exponent letters. A dot or an
        // exponent makes it a double (`1e3` gives 1000.0), and otherwise it is a long long
        // (`-12`).
        std::size_t start = i;
        if (s[i] == '-' || s[i] == '+') ++i;
        while (i < s.size() &&
               (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == '.' || s[i] == 'e' || s[i] == 'E'))
            ++i;
        if (i == start) return std::nullopt;
        std::string number = s.substr(start, i - start);
        if (number.find_first_of(".eE") != std::string::npos)
            return ns::Value(ns::number::doubleFromString(number));
        return ns::Value(ns::number::longLongFromString(number));
    }
};

}  // namespace

// The name may hold letters, digits, `_`, `$` and dots, so `window.app.callback` is one name. It
// may not start with a digit.
std::optional<ScriptCall> parseScriptCall(const std::string& script) {
    Reader r{script};
    r.skipSpace();
    std::size_t start = r.i;
    while (r.i < script.size() && (std::isalnum(static_cast<unsigned char>(script[r.i])) ||
                                   script[r.i] == '_' || script[r.i] == '$' || script[r.i] == '.'))
        ++r.i;
    if (r.i == start || std::isdigit(static_cast<unsigned char>(script[start]))) return std::nullopt;
    ScriptCall call{script.substr(start, r.i - start), {}};
    if (!r.eat('(')) return std::nullopt;
    // `()` gives no arguments. After each literal there must be `)` or `,`, so `f(1,)` fails when
    // a literal is read at `)`.
    if (!r.eat(')')) {
        while (true) {
            auto value = r.literal();
            if (!value) return std::nullopt;
            call.arguments.push_back(*value);
            if (r.eat(')')) break;
            if (!r.eat(',')) return std::nullopt;
        }
    }
    // At most one semicolon, then only whitespace, so `f();g()` is refused.
    r.eat(';');
    r.skipSpace();
    if (r.i != script.size()) return std::nullopt;
    return call;
}

}  // namespace wk
