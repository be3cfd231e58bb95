/*
 * Reads an HTTP answer's header block one line at a time. A status line clears what came before
 * it, field lines and folded continuations build up the fields, and the blank line ends the block,
 * where Content-Length is checked. Set-Cookie values are also kept apart, one for each field line.
 * Once a bound is passed or a length is refused, the refusal sticks until restart clears the state
 * for another answer.
 */
#include "platform/network/internal/AnswerHeader.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>

#include "platform/network/URLError.h"

namespace ns::detail {

namespace {

// Only ASCII digits, so a sign such as "-5" or "+5", or an empty item, is refused before
// from_chars sees it.
bool isDecimal(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

void AnswerHeaderReader::restart() {
    status_ = 0;
    fields_.clear();
    setCookies_.clear();
    bytes_ = 0;
    fieldLines_ = 0;
    lastName_.reset();
    refusal_.reset();
}

// Keeps the code and reason; from then on every read returns Refused without looking at its line.
AnswerHeaderReader::Step AnswerHeaderReader::refuse(long code, std::string reason) {
    refusal_ = Refusal{code, std::move(reason)};
    return Step::Refused;
}

AnswerHeaderReader::Step AnswerHeaderReader::read(std::string_view line) {
    if (refusal_) return Step::Refused;
    bytes_ += line.size();
    // The count includes each line's CR and LF, since it is taken before they are trimmed, and it
    // runs across interim answers.
    if (bytes_ > kMaximumBytes)
        return refuse(URLErrorDataLengthExceedsMaximum, "the answer's header block passed its bound of " +
                                                            std::to_string(kMaximumBytes) + " bytes");
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        startAnswer(line);
        return Step::Read;
    }
    if (line.empty()) {
        // After a 1xx block the reader waits for the final answer's status line. A status of 0, as
        // from a status line with no space, goes on to finish.
        if (status_ >= 100 && status_ < 200) return Step::Read;  // an interim answer's end
        return finish();
    }
    // A continuation before any field falls through to the colon search below.
    if ((line.front() == ' ' || line.front() == '\t') && lastName_) {
        // A folded continuation of the field before it.
        std::string_view more = trimmingASCIIWhitespace(line);
        fields_.fold(lastName_.value(), more);
        if (equalsIgnoringASCIICase(*lastName_, "Set-Cookie") && !setCookies_.empty())
            setCookies_.back().append(" ").append(more);
        return Step::Read;
    }
    auto colon = line.find(':');
    // A line with no colon is skipped and does not count toward the field bound, though its bytes
    // already did.
    if (colon == std::string_view::npos) return Step::Read;
    if (++fieldLines_ > kMaximumFieldLines)
        return refuse(URLErrorDataLengthExceedsMaximum, "the answer's header block passed its bound of " +
                                                            std::to_string(kMaximumFieldLines) + " fields");
    std::string_view name = trimmingASCIIWhitespace(line.substr(0, colon));
    std::string_view value = trimmingASCIIWhitespace(line.substr(colon + 1));
    if (equalsIgnoringASCIICase(name, "Set-Cookie")) setCookies_.emplace_back(value);
    fields_.add(name, value);
    lastName_ = name;
    return Step::Read;
}

void AnswerHeaderReader::startAnswer(std::string_view statusLine) {
    // A new status line: an interim answer (100 Continue) or the next response.
    fields_.clear();
    setCookies_.clear();
    lastName_.reset();
    auto space = statusLine.find(' ');
    version_ = std::string(statusLine.substr(0, space));
    // The three characters after the first space: "HTTP/1.1 204 No Content" gives 204.
    status_ =
        space == std::string_view::npos ? 0 : std::atol(std::string(statusLine.substr(space + 1, 3)).c_str());
}

AnswerHeaderReader::Step AnswerHeaderReader::finish() {
    // Chunks frame the body whatever the length says.
    if (fields_.contains("Transfer-Encoding")) return Step::Complete;
    auto value = fields_.value("Content-Length");
    if (!value) return Step::Complete;
    // Repeated fields arrive joined by commas; the same length repeated is one length, but lengths
    // that differ or cannot be read leave the body's end unknown.
    std::optional<std::int64_t> length;
    std::string_view rest = *value;
    for (;;) {
        auto comma = rest.find(',');
        std::string_view item = trimmingASCIIWhitespace(rest.substr(0, comma));
        std::int64_t n = 0;
        // from_chars also fails on a value beyond 64 bits, such as 9223372036854775808.
        if (!isDecimal(item) || std::from_chars(item.data(), item.data() + item.size(), n).ec != std::errc())
            return refuse(URLErrorBadServerResponse,
                          "the answer's Content-Length is not a decimal length within 64 bits");
        // "5, 5" passes as one length; "5, 6" is refused.
        if (length && n != *length)
            return refuse(URLErrorBadServerResponse, "the answer's Content-Length fields disagree (" +
                                                         std::to_string(*length) + " and " +
                                                         std::to_string(n) + " bytes)");
        length = n;
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    // "10, 10" is stored back as "10", so later readers see a single length.
    if (value->find(',') != std::string::npos) fields_.set("Content-Length", std::to_string(*length));
    return Step::Complete;
}

}  // namespace ns::detail
