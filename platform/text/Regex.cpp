/*
 * Wraps a compiled ICU pattern that copies of RegularExpression share, and runs each query through
 * a fresh Search. Search converts the UTF-8 text to UTF-16, bounds an ICU matcher to the requested
 * range and steps through the matches. Every reported range is in UTF-16 units of the converted
 * text. Replacement copies the gaps between matches and expands the template for each match;
 * compiling holds the shared ICU build lock.
 */
#include "platform/text/Regex.h"

#include <unicode/regex.h>

#include "platform/text/IcuText.h"

namespace ns {

// Not changed after make and held through shared_ptr<const Impl>; each query builds its own
// matcher, so no match state carries between calls.
struct RegularExpression::Impl {
    std::string pattern;
    unsigned options = 0;
    std::unique_ptr<icu::RegexPattern> compiled;
};

namespace {

uint32_t icuFlags(unsigned options) {
    uint32_t flags = 0;
    if (options & RegularExpression::CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & RegularExpression::AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & RegularExpression::IgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & RegularExpression::DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & RegularExpression::AnchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & RegularExpression::UseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & RegularExpression::UseUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

// A matcher over UTF-16 text, limited to the search range.
struct Search {
    // text aliases units without copying, so units is declared first and must live as long as the
    // matcher.
    std::u16string units;
    icu::UnicodeString text;
    std::unique_ptr<icu::RegexMatcher> matcher;
    int32_t begin = 0;
    int32_t end = 0;
    bool anchored = false;
    bool started = false;

    Search(const icu::RegexPattern& pattern, std::string_view utf8, unsigned matching,
           std::optional<Range> range)
        : units(str::toUtf16(utf8)), text(false, units.data(), static_cast<int32_t>(units.size())) {
        UErrorCode status = U_ZERO_ERROR;
        matcher.reset(pattern.matcher(text, status));
        // With a failed matcher the Search stays empty: next answers false, so queries see no
        // matches.
        if (U_FAILURE(status)) {
            matcher.reset();
            return;
        }
        std::size_t size = units.size();
        // The range is clamped to the text: with 10 units, {8, 5} becomes the region 8..10, and a
        // location past the end becomes an empty region at the end.
        std::size_t from = range ? std::min(range->location, size) : 0;
        std::size_t to = range ? from + std::min(range->length, size - from) : size;
        begin = static_cast<int32_t>(from);
        end = static_cast<int32_t>(to);
        matcher->region(begin, end, status);
        matcher->useTransparentBounds(matching & RegularExpression::WithTransparentBounds);
        matcher->useAnchoringBounds(!(matching & RegularExpression::WithoutAnchoringBounds));
        anchored = matching & RegularExpression::Anchored;
    }

    bool next() {
        if (!matcher) return false;
        UErrorCode status = U_ZERO_ERROR;
        bool found;
        if (anchored) {
            // Anchored: one match, and only at the start of the range.
            found = !started && matcher->lookingAt(status);
        } else {
            found = matcher->find(status);
        }
        // started makes an anchored search stop after its first try, whether or not it matched.
        started = true;
        return found && U_SUCCESS(status);
    }

    TextCheckingResult result() const {
        TextCheckingResult r;
        UErrorCode status = U_ZERO_ERROR;
        // Group 0 is the whole match; a group that took no part reports start -1 and becomes
        // {NotFound, 0}, and the status is reset so that later groups are still read.
        for (int32_t g = 0; g <= matcher->groupCount(); ++g) {
            int32_t s = matcher->start(g, status);
            int32_t e = matcher->end(g, status);
            if (U_FAILURE(status) || s < 0) {
                r.ranges.push_back(Range::notFound());
                status = U_ZERO_ERROR;
            } else {
                r.ranges.push_back(Range{static_cast<std::size_t>(s), static_cast<std::size_t>(e - s)});
            }
        }
        return r;
    }
};

void appendGroup(std::u16string& out, const std::u16string& units, const TextCheckingResult& match,
                 std::size_t group) {
    Range r = match.rangeAt(group);
    if (r.found()) out.append(units, r.location, r.length);
}

void expandTemplate(std::u16string& out, const std::u16string& templ, const std::u16string& units,
                    const TextCheckingResult& match) {
    // groups leaves out group 0; "$0" still works because 0 <= groups.
    std::size_t groups = match.numberOfRanges() - 1;
    for (std::size_t i = 0; i < templ.size(); ++i) {
        char16_t c = templ[i];
        // A backslash copies the next character literally; a trailing backslash, or a '$' not
        // followed by a digit, is copied as it is.
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ[++i];
        } else if (c == u'$' && i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9') {
            std::size_t group = templ[++i] - u'0';
            // Further digits belong to the number only while it names an existing group.
            while (i + 1 < templ.size() && templ[i + 1] >= u'0' && templ[i + 1] <= u'9' &&
                   group * 10 + (templ[i + 1] - u'0') <= groups) {
                group = group * 10 + (templ[++i] - u'0');
            }
            // With two groups, "$12" reads as group 1 followed by a literal "2", and "$5" inserts
            // nothing.
            if (group <= groups) appendGroup(out, units, match, group);
        } else {
            out += c;
        }
    }
}

std::string escaped(std::string_view text, std::string_view special) {
    std::string out;
    for (char c : text) {
        if (special.find(c) != std::string_view::npos) out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

std::optional<RegularExpression> RegularExpression::make(std::string_view pattern, unsigned options,
                                                         Error* error) {
    auto impl = std::make_shared<Impl>();
    impl->pattern = std::string(pattern);
    impl->options = options;
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    ns::Locker build(icutext::buildMutex());
    impl->compiled.reset(
        icu::RegexPattern::compile(icutext::toIcu(pattern), icuFlags(options), parseError, status));
    // Any failure, a status error or a null pattern, answers absent and fills error only when one
    // was passed.
    if (U_FAILURE(status) || !impl->compiled) {
        if (error) {
            *error =
                Error(CocoaErrorDomain, 2048, Dictionary{{"NSInvalidValue", Value(std::string(pattern))}});
        }
        return std::nullopt;
    }
    return RegularExpression(std::move(impl));
}

const std::string& RegularExpression::pattern() const {
    return impl_->pattern;
}

unsigned RegularExpression::options() const {
    return impl_->options;
}

std::size_t RegularExpression::numberOfCaptureGroups() const {
    UErrorCode status = U_ZERO_ERROR;
    // The group count is read from a throwaway matcher and is 0 when no matcher can be made.
    std::unique_ptr<icu::RegexMatcher> m(impl_->compiled->matcher(status));
    return m && U_SUCCESS(status) ? static_cast<std::size_t>(m->groupCount()) : 0;
}

std::vector<TextCheckingResult> RegularExpression::matches(std::string_view text, unsigned matching,
                                                           std::optional<Range> range) const {
    std::vector<TextCheckingResult> out;
    Search search(*impl_->compiled, text, matching, range);
    while (search.next()) out.push_back(search.result());
    return out;
}

std::optional<TextCheckingResult> RegularExpression::firstMatch(std::string_view text, unsigned matching,
                                                                std::optional<Range> range) const {
    Search search(*impl_->compiled, text, matching, range);
    if (!search.next()) return std::nullopt;
    return search.result();
}

Range RegularExpression::rangeOfFirstMatch(std::string_view text, unsigned matching,
                                           std::optional<Range> range) const {
    auto match = firstMatch(text, matching, range);
    return match ? match->range() : Range::notFound();
}

std::size_t RegularExpression::numberOfMatches(std::string_view text, unsigned matching,
                                               std::optional<Range> range) const {
    std::size_t n = 0;
    Search search(*impl_->compiled, text, matching, range);
    while (search.next()) ++n;
    return n;
}

bool RegularExpression::matchesEntirely(std::string_view text) const {
    Search search(*impl_->compiled, text, 0, std::nullopt);
    if (!search.matcher) return false;
    UErrorCode status = U_ZERO_ERROR;
    // matches() tests the whole region, here the whole text, since neither a range nor options are
    // given.
    bool matched = search.matcher->matches(status);
    return matched && U_SUCCESS(status);
}

std::string RegularExpression::stringByReplacingMatches(std::string_view text,
                                                        std::string_view replacementTemplate,
                                                        unsigned matching, std::optional<Range> range) const {
    Search search(*impl_->compiled, text, matching, range);
    std::u16string templ = str::toUtf16(replacementTemplate);
    std::u16string out;
    std::size_t copied = 0;
    while (search.next()) {
        TextCheckingResult match = search.result();
        // copied is the UTF-16 end of the previous match; the gap before each match, including
        // text before the search range, is copied unchanged.
        out.append(search.units, copied, match.range().location - copied);
        expandTemplate(out, templ, search.units, match);
        copied = match.range().end();
    }
    // Text after the last match is kept, whether it lies inside or outside the range.
    out.append(search.units, copied);
    return str::fromUtf16(out);
}

std::string RegularExpression::escapedPattern(std::string_view text) {
    // A backslash goes before each listed character: "a.b" becomes "a\.b".
    return escaped(text, "\\*?+[(){}^$|./");
}

std::string RegularExpression::escapedTemplate(std::string_view text) {
    // Only backslash and '$' are special to expandTemplate.
    return escaped(text, "\\$");
}

bool predicateMatches(std::string_view text, std::string_view pattern) {
    // A pattern that fails to compile answers false.
    auto regex = RegularExpression::make(pattern);
    return regex && regex->matchesEntirely(text);
}

}  // namespace ns
