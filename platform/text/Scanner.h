// ns::Scanner: reads numbers and tokens from the front of a text, skipping white space and newlines
// before each read, as the platform's scanner does. Positions are UTF-16 indexes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/text/CharacterSet.h"

namespace ns {

class Scanner {
public:
    explicit Scanner(std::string_view text);

    // Characters skipped before each read (white space and newlines by default; nullopt skips none).
    void setCharactersToBeSkipped(std::optional<CharacterSet> set) { skipped_ = std::move(set); }
    void setCaseSensitive(bool sensitive) { caseSensitive_ = sensitive; }  // default false

    // Each read answers absent and leaves the position unchanged when nothing matches.
    // Integers clamp on overflow (and still count as read), as the platform's do.
    std::optional<int> scanInt();
    std::optional<long long> scanLongLong();
    std::optional<double> scanDouble();
    // Reads `token` itself.
    bool scanString(std::string_view token);
    // Reads up to (not including) `stop`, or to the end; absent when no character was read.
    std::optional<std::string> scanUpToString(std::string_view stop);
    std::optional<std::string> scanCharactersFromSet(const CharacterSet& set);
    std::optional<std::string> scanUpToCharactersFromSet(const CharacterSet& set);

    // True when only skipped characters remain.
    bool isAtEnd() const;
    std::size_t scanLocation() const;  // UTF-16 index
    void setScanLocation(std::size_t utf16Index);
    const std::string& string() const { return text_; }

private:
    std::size_t skippedFrom(std::size_t offset) const;
    std::optional<std::string_view> integerText(std::size_t& end) const;
    std::optional<std::string> scanRun(const CharacterSet& set, bool members);

    std::string text_;
    std::size_t offset_ = 0;  // byte offset
    std::optional<CharacterSet> skipped_;
    bool caseSensitive_ = false;
};

}  // namespace ns
