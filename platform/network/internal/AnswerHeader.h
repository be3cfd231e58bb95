// An answer's header block, read one line at a time as the transfer library hands the lines over: the
// status line, the fields (a folded line joins its field where it stands), and the blank line that
// ends the block. The block is bounded in bytes and in field lines, and its Content-Length must give
// one length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/network/HTTPHeaderFields.h"

namespace ns::detail {

class AnswerHeaderReader {
public:
    // Browsers take an answer's head up to 256 KiB; the transfer library stops at 300 KiB on its own,
    // so this bound comes first and its failure says what was passed.
    static constexpr std::size_t kMaximumBytes = 256 * 1024;
    // Field lines, duplicates and Set-Cookie lines included: far above what any service sends, low
    // enough that their bookkeeping stays a few hundred kB.
    static constexpr std::size_t kMaximumFieldLines = 5000;

    enum class Step {
        Read,      // the line is taken; more follow
        Complete,  // the final answer's block has ended
        Refused,   // see refusal(): the exchange must end
    };
    struct Refusal {
        long code;           // a URL error code
        std::string reason;  // for a person: which bound, or what is wrong with the length
    };

    // The block's parts are kept in the caller's fields.
    AnswerHeaderReader(long& status, std::string& version, HTTPHeaderFields& fields,
                       std::vector<std::string>& setCookies)
        : status_(status), version_(version), fields_(fields), setCookies_(setCookies) {}

    // Clears what an earlier attempt read.
    void restart();
    // One line as received, its line end included.
    Step read(std::string_view line);
    const std::optional<Refusal>& refusal() const { return refusal_; }

private:
    Step refuse(long code, std::string reason);
    Step finish();
    void startAnswer(std::string_view statusLine);

    long& status_;
    std::string& version_;
    HTTPHeaderFields& fields_;
    std::vector<std::string>& setCookies_;
    std::size_t bytes_ = 0;                // of every block of this attempt, interim answers' included
    std::size_t fieldLines_ = 0;           // likewise
    std::optional<std::string> lastName_;  // of the field a folded line continues, once there is one
    std::optional<Refusal> refusal_;
};

}  // namespace ns::detail
