// ns::CharacterSet: an immutable set of Unicode code points, with the platform's predefined sets
// (white space, newlines, alphanumerics, the URL component sets) and its set operations.
#pragma once

#include <memory>
#include <string_view>

namespace ns {

class CharacterSet {
public:
    CharacterSet();  // empty

    // Unicode Zs and tab.
    static CharacterSet whitespace();
    // Unicode Z*, tab, U+000A-U+000D and U+0085.
    static CharacterSet whitespaceAndNewlines();
    // U+000A-U+000D, U+0085, U+2028, U+2029.
    static CharacterSet newlines();
    static CharacterSet decimalDigits();      // Nd
    static CharacterSet letters();            // L*, M*
    static CharacterSet lowercaseLetters();   // Ll
    static CharacterSet uppercaseLetters();   // Lu, Lt
    static CharacterSet alphanumerics();      // L*, M*, N*
    static CharacterSet punctuation();        // P*
    static CharacterSet controlCharacters();  // Cc, Cf

    // The URL component sets: ASCII letters and digits plus the listed characters.
    static CharacterSet URLQueryAllowed();     // !$&'()*+,-./:;=?@_~
    static CharacterSet URLFragmentAllowed();  // !$&'()*+,-./:;=?@_~
    static CharacterSet URLPathAllowed();      // !$&'()*+,-./:=@_~
    static CharacterSet URLHostAllowed();      // !$&'()*+,-.:;=[]_~
    static CharacterSet URLUserAllowed();      // !$&'()*+,-.;=_~
    static CharacterSet URLPasswordAllowed();  // !$&'()*+,-.;=_~

    // The characters of a UTF-8 string; an inclusive range of code points.
    static CharacterSet fromString(std::string_view characters);
    static CharacterSet fromRange(char32_t first, char32_t last);

    bool contains(char32_t c) const;
    bool empty() const;

    CharacterSet inverted() const;
    CharacterSet unioned(const CharacterSet& other) const;
    CharacterSet intersected(const CharacterSet& other) const;
    CharacterSet subtracting(const CharacterSet& other) const;
    CharacterSet adding(std::string_view characters) const;    // addCharactersInString
    CharacterSet removing(std::string_view characters) const;  // removeCharactersInString

    struct Impl;

private:
    explicit CharacterSet(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

}  // namespace ns
