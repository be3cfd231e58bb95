// ns::RegularExpression: ICU regular expressions with the platform's options, matching UTF-8 text
// and answering UTF-16 ranges (with capture groups), replacement templates ("$1") and the
// whole-text predicate match ("SELF MATCHES %@").
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/text/Range.h"

namespace ns {

// One match: the whole range first, then each capture group ({NotFound, 0} when it took no part).
struct TextCheckingResult {
    std::vector<Range> ranges;

    Range range() const { return ranges.empty() ? Range::notFound() : ranges[0]; }
    Range rangeAt(std::size_t group) const {
        return group < ranges.size() ? ranges[group] : Range::notFound();
    }
    std::size_t numberOfRanges() const { return ranges.size(); }
};

class RegularExpression {
public:
    // The platform's option values.
    enum Options : unsigned {
        CaseInsensitive = 1 << 0,
        AllowCommentsAndWhitespace = 1 << 1,
        IgnoreMetacharacters = 1 << 2,
        DotMatchesLineSeparators = 1 << 3,
        AnchorsMatchLines = 1 << 4,
        UseUnixLineSeparators = 1 << 5,
        UseUnicodeWordBoundaries = 1 << 6,
    };
    enum MatchingOptions : unsigned {
        Anchored = 1 << 2,                // the match must start at the range's start
        WithTransparentBounds = 1 << 3,   // look-around may see outside the range
        WithoutAnchoringBounds = 1 << 4,  // ^ and $ do not match at the range's bounds
    };

    // Compiles `pattern`; a bad pattern answers absent and sets `error` (the platform's Cocoa error
    // 2048 with the pattern under "NSInvalidValue").
    static std::optional<RegularExpression> make(std::string_view pattern, unsigned options = 0,
                                                 Error* error = nullptr);

    const std::string& pattern() const;
    unsigned options() const;
    std::size_t numberOfCaptureGroups() const;

    // All matches, left to right, not overlapping, within `range` (the whole text when absent).
    std::vector<TextCheckingResult> matches(std::string_view text, unsigned matching = 0,
                                            std::optional<Range> range = std::nullopt) const;
    std::optional<TextCheckingResult> firstMatch(std::string_view text, unsigned matching = 0,
                                                 std::optional<Range> range = std::nullopt) const;
    Range rangeOfFirstMatch(std::string_view text, unsigned matching = 0,
                            std::optional<Range> range = std::nullopt) const;
    std::size_t numberOfMatches(std::string_view text, unsigned matching = 0,
                                std::optional<Range> range = std::nullopt) const;
    // Whether the whole text matches.
    bool matchesEntirely(std::string_view text) const;

    // Each match replaced by `replacementTemplate`, where "$0".."$n" stand for the groups and a
    // backslash makes the next character literal.
    std::string stringByReplacingMatches(std::string_view text, std::string_view replacementTemplate,
                                         unsigned matching = 0,
                                         std::optional<Range> range = std::nullopt) const;

    // Escapes that make a text match (or be inserted) literally.
    static std::string escapedPattern(std::string_view text);
    static std::string escapedTemplate(std::string_view text);

    struct Impl;

private:
    explicit RegularExpression(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}
    std::shared_ptr<const Impl> impl_;
};

// The predicate "SELF MATCHES pattern": the whole text matches. A bad pattern matches nothing.
bool predicateMatches(std::string_view text, std::string_view pattern);

}  // namespace ns
