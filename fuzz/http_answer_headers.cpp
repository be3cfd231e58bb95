// An answer's header block as a server sends it, handed over line by line as the transfer library
// does, repeated so that the block can reach its bounds: the reader keeps them, its fields are found
// by any spelling of their names, and a block it takes gives one Content-Length.
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "platform/network/URLResponse.h"
#include "platform/network/internal/AnswerHeader.h"

namespace {

using ns::detail::AnswerHeaderReader;

// Reads the text's lines (each with its "\n") into the reader; the last step taken.
AnswerHeaderReader::Step readLines(AnswerHeaderReader& reader, std::string_view text, std::size_t& bytes) {
    AnswerHeaderReader::Step step = AnswerHeaderReader::Step::Read;
    while (!text.empty() && step == AnswerHeaderReader::Step::Read) {
        auto end = text.find('\n');
        std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
        step = reader.read(text.substr(0, n));
        bytes += n;
        text.remove_prefix(n);
    }
    return step;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    long status = 0;
    std::string version;
    ns::HTTPHeaderFields fields;
    std::vector<std::string> setCookies;
    AnswerHeaderReader reader(status, version, fields, setCookies);
    std::size_t read = 0;
    AnswerHeaderReader::Step step = AnswerHeaderReader::Step::Read;
    for (int round = 0; round < 8 && step == AnswerHeaderReader::Step::Read; ++round)
        step = readLines(reader, kxfuzz::text(bytes, size), read);

    if (step == AnswerHeaderReader::Step::Refused) {
        kxfuzz::check(reader.refusal().has_value() && !reader.refusal()->reason.empty());
        return 0;
    }
    kxfuzz::check(read <= AnswerHeaderReader::kMaximumBytes);
    kxfuzz::check(fields.size() <= AnswerHeaderReader::kMaximumFieldLines);
    kxfuzz::check(setCookies.size() <= AnswerHeaderReader::kMaximumFieldLines);
    for (const auto& [name, value] : fields) {
        kxfuzz::check(fields.value(name) == value);
        kxfuzz::check(fields.value(ns::asciiLowercase(name)) == value);
    }
    if (step == AnswerHeaderReader::Step::Complete && !fields.contains("Transfer-Encoding")) {
        if (auto length = fields.value("Content-Length"))
            kxfuzz::check(length->find(',') == std::string::npos);
    }
    ns::HTTPURLResponse response(*ns::URL::URLWithString("http://gw.kx.example/"), status, version, fields);
    response.expectedContentLength();
    return 0;
}
