// An answer's header block: folded lines join their field where it stands, the block is bounded in
// bytes and in field lines, and its Content-Length must give one length that can be read; loads whose
// answers break these end with an error that says why.
#include "platform/network/internal/AnswerHeader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/network/URLError.h"
#include "platform/network/URLSession.h"
#include "testkit/ByteServer.h"
#include "testkit/MainLoop.h"
#include "testkit/Requests.h"
#include "tests/platform/network/Exchange.h"

using namespace ns;
using ns::detail::AnswerHeaderReader;
using Step = AnswerHeaderReader::Step;

namespace {

constexpr std::size_t kBytes = AnswerHeaderReader::kMaximumBytes;
constexpr std::size_t kFieldLines = AnswerHeaderReader::kMaximumFieldLines;

// A reader with parts of its own.
struct Block {
    long status = 0;
    std::string version;
    HTTPHeaderFields fields;
    std::vector<std::string> setCookies;
    AnswerHeaderReader reader{status, version, fields, setCookies};

    // Hands the text over line by line, as the transfer library does; the step after the last line.
    Step read(std::string_view text) {
        Step step = Step::Read;
        while (!text.empty()) {
            auto end = text.find('\n');
            std::size_t n = end == std::string_view::npos ? text.size() : end + 1;
            step = reader.read(text.substr(0, n));
            text.remove_prefix(n);
        }
        return step;
    }
};

// Field lines "F<i>: v" for i in [0, count), or all named "F" when `distinct` is false.
std::string fieldLines(std::size_t count, bool distinct = true) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += "F" + (distinct ? std::to_string(i) : "") + ": v\r\n";
    return out;
}

// A head of exactly `total` bytes: the status line and fields given, padding fields of at most 8 kB a
// line, the blank.
std::string headOfBytes(std::size_t total, std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n") {
    std::size_t left = total - head.size() - 2;
    for (int i = 0; left > 0; ++i) {
        std::string name = "X-Pad" + std::to_string(i) + ": ";
        std::size_t value = std::min<std::size_t>(8192, left - name.size() - 2);
        if (left - (name.size() + value + 2) < 12) value = left - name.size() - 2;  // no short tail line
        head += name + std::string(value, 'p') + "\r\n";
        left -= name.size() + value + 2;
    }
    return head + "\r\n";
}

}  // namespace

TEST(AnswerHeader, FoldedLinesJoinTheFieldTheyContinue) {
    Block block;
    EXPECT_EQ(block.read("HTTP/1.1 200 OK\r\n"
                         "Set-Cookie: s=1\r\n"
                         " ; Path=/\r\n"
                         "A: 1\r\n"
                         "B: 2\r\n"
                         "a: 3\r\n"
                         "  more\r\n"
                         "\tand more\r\n"
                         "set-cookie: t=2\r\n"
                         "\r\n"),
              Step::Complete);
    EXPECT_EQ(block.status, 200);
    EXPECT_EQ(block.version, "HTTP/1.1");
    // The repeated A took the folded lines, though B came after A's first line.
    EXPECT_EQ(block.fields.fields(), (std::vector<HTTPHeaderFields::Field>{
                                         {"Set-Cookie", "s=1 ; Path=/, t=2"},
                                         {"A", "1, 3 more and more"},
                                         {"B", "2"},
                                     }));
    EXPECT_EQ(block.setCookies, (std::vector<std::string>{"s=1 ; Path=/", "t=2"}));
}

TEST(AnswerHeader, AnInterimAnswerGivesWayToTheFinalOne) {
    Block block;
    EXPECT_EQ(block.read("HTTP/1.1 100 Continue\r\n\r\n"), Step::Read);
    EXPECT_EQ(block.read("HTTP/1.1 103 Early Hints\r\nLink: </a>\r\nSet-Cookie: x=1\r\n\r\n"), Step::Read);
    // A line that starts with a blank right after a status line continues nothing: it is read as a
    // field. (The transfer library refuses such an answer; the reader holds on its own.)
    EXPECT_EQ(block.read("HTTP/1.1 201 Created\r\n X-Id: 7\r\n: empty\r\n named\r\n\r\n"), Step::Complete);
    EXPECT_EQ(block.status, 201);
    EXPECT_EQ(block.fields.fields(),
              (std::vector<HTTPHeaderFields::Field>{{"X-Id", "7"}, {"", "empty named"}}));
    EXPECT_TRUE(block.setCookies.empty());
    // A new attempt starts from nothing: no status, fields or cookies, no field for a line with a
    // leading blank to continue, no refusal.
    EXPECT_EQ(block.read("HTTP/1.1 200 OK\r\nSet-Cookie: y=2\r\n"), Step::Read);
    block.reader.restart();
    EXPECT_EQ(block.status, 0);
    EXPECT_TRUE(block.fields.empty());
    EXPECT_TRUE(block.setCookies.empty());
    EXPECT_EQ(block.read(" X-Lead: 1\r\n"), Step::Read);
    EXPECT_EQ(block.fields.fields(), (std::vector<HTTPHeaderFields::Field>{{"X-Lead", "1"}}));
    EXPECT_TRUE(block.setCookies.empty());
    Block refused;
    EXPECT_EQ(refused.read("HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n"), Step::Refused);
    refused.reader.restart();
    EXPECT_EQ(refused.read("HTTP/1.1 200 OK\r\n\r\n"), Step::Complete);
}

// The bounds hold at their edges, for the whole block of an attempt, interim answers included.
TEST(AnswerHeader, TheBlockIsBoundedInBytesAndFieldLines) {
    struct Case {
        const char* name;
        std::string text;
        Step step;
        std::string reason;
    };
    const std::string status = "HTTP/1.1 200 OK\r\n";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string bytesReason = "the answer's header block passed its bound of 262144 bytes";
    const std::string fieldsReason = "the answer's header block passed its bound of 5000 fields";
    const Case cases[] = {
        {"bytes at the bound", headOfBytes(kBytes), Step::Complete, ""},
        {"a byte over", headOfBytes(kBytes + 1), Step::Refused, bytesReason},
        {"a byte over with an interim answer", interim + headOfBytes(kBytes + 1 - interim.size()),
         Step::Refused, bytesReason},
        {"field lines at the bound", status + fieldLines(kFieldLines) + "\r\n", Step::Complete, ""},
        {"a field line over", status + fieldLines(kFieldLines + 1) + "\r\n", Step::Refused, fieldsReason},
        {"repeated lines count", status + fieldLines(kFieldLines + 1, false) + "\r\n", Step::Refused,
         fieldsReason},
        {"lines without a colon do not", status + fieldLines(kFieldLines) + "no colon\r\n\r\n",
         Step::Complete, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Block block;
        EXPECT_EQ(block.read(c.text), c.step);
        if (c.step == Step::Refused) {
            ASSERT_TRUE(block.reader.refusal());
            EXPECT_EQ(block.reader.refusal()->code, URLErrorDataLengthExceedsMaximum);
            EXPECT_EQ(block.reader.refusal()->reason, c.reason);
            // Once refused, it stays refused.
            EXPECT_EQ(block.reader.read("\r\n"), Step::Refused);
        } else {
            EXPECT_FALSE(block.reader.refusal());
        }
    }
}

TEST(AnswerHeader, ContentLengthMustGiveOneLength) {
    struct Case {
        const char* fields;
        std::optional<std::string> length;  // what the answer shows; none: refused
        std::string reason = "the answer's Content-Length is not a decimal length within 64 bits";
    };
    const Case cases[] = {
        {"Content-Length: 5\r\n", "5"},
        {"Content-Length: 007\r\n", "007"},
        {"Content-Length: 5\r\ncontent-length: 5\r\n", "5"},
        {"Content-Length: 5, 5\r\n", "5"},
        {"Content-Length: 9223372036854775807\r\n", "9223372036854775807"},
        {"Content-Length: 5\r\nContent-Length: 500\r\n", std::nullopt,
         "the answer's Content-Length fields disagree (5 and 500 bytes)"},
        {"Content-Length: 5, 5, 6\r\n", std::nullopt,
         "the answer's Content-Length fields disagree (5 and 6 bytes)"},
        {"Content-Length: 9223372036854775808\r\n", std::nullopt},
        {"Content-Length: 99999999999999999999\r\n", std::nullopt},
        {"Content-Length: -1\r\n", std::nullopt},
        {"Content-Length: +5\r\n", std::nullopt},
        {"Content-Length: 5x\r\n", std::nullopt},
        {"Content-Length: 5,\r\n", std::nullopt},
        {"Content-Length:\r\n", std::nullopt},
        {"Content-Length: 5\r\n 0\r\n", std::nullopt},
        // Chunks frame the body; the length does not count.
        {"Transfer-Encoding: chunked\r\nContent-Length: 5\r\nContent-Length: 500\r\n", "5, 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fields);
        Block block;
        Step step = block.read(std::string("HTTP/1.1 200 OK\r\n") + c.fields + "\r\n");
        if (c.length) {
            EXPECT_EQ(step, Step::Complete);
            EXPECT_EQ(block.fields.value("Content-Length"), c.length);
        } else {
            EXPECT_EQ(step, Step::Refused);
            ASSERT_TRUE(block.reader.refusal());
            EXPECT_EQ(block.reader.refusal()->code, URLErrorBadServerResponse);
            EXPECT_EQ(block.reader.refusal()->reason, c.reason);
        }
    }
}

// Over loopback, from a server that sends what a test gives byte for byte.
TEST(AnswerHeader, LoadsOfAnswersWithBrokenHeadsFailAndSayWhy) {
    struct Case {
        const char* name;
        std::string answer;
        std::optional<long> error;  // none: the body arrives
        std::string reason;  // of the error, when the reader refused; empty: the library did, in its words
        std::string body;
        std::optional<std::int64_t> maximumLength;
        std::optional<std::size_t> stallAfter;
    };
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n";
    std::string folded = ok;
    for (int i = 0; i < 1000; ++i) folded += "X-Field" + std::to_string(i) + ": v\r\n";
    for (int i = 0; i < 8000; ++i) folded += " w\r\n";
    const Case cases[] = {
        {"lengths that differ",
         ok + "Content-Length: 5\r\nContent-Length: 500\r\n\r\n" + std::string(500, 'b'),
         URLErrorBadServerResponse, "the answer's Content-Length fields disagree (5 and 500 bytes)"},
        {"a length past 64 bits, then a close",
         ok + "Content-Length: 99999999999999999999\r\nConnection: close\r\n\r\n" + std::string(1000, 'b'),
         URLErrorBadServerResponse, "the answer's Content-Length is not a decimal length within 64 bits"},
        {"a length with a tail", ok + "Content-Length: 5x\r\n\r\nhello", URLErrorBadServerResponse,
         "the answer's Content-Length is not a decimal length within 64 bits"},
        {"a length that is no number", ok + "Content-Length: five\r\n\r\nhello", URLErrorBadServerResponse,
         ""},
        {"the same length twice", ok + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhello", std::nullopt,
         "", "hello"},
        {"1,000 fields and 8,000 folded lines", folded + "Content-Length: 5\r\n\r\nhello", std::nullopt, "",
         "hello"},
        {"20,000 fields", ok + fieldLines(20000) + "Content-Length: 5\r\n\r\nhello",
         URLErrorDataLengthExceedsMaximum, "the answer's header block passed its bound of 5000 fields"},
        {"a head at its bound", headOfBytes(kBytes) + "ok", std::nullopt, "", "ok"},
        {"a head a byte over", headOfBytes(kBytes + 1) + "ok", URLErrorDataLengthExceedsMaximum,
         "the answer's header block passed its bound of 262144 bytes"},
        // A refused head ends the exchange at once, not when the server gives up.
        {"a head a byte over, then nothing", headOfBytes(kBytes + 1) + "ok", URLErrorDataLengthExceedsMaximum,
         "the answer's header block passed its bound of 262144 bytes", "", std::nullopt, kBytes + 1},
        // The body's own bound does not take the head's reason.
        {"a head a byte over, with a bound on the body", headOfBytes(kBytes + 1) + "ok",
         URLErrorDataLengthExceedsMaximum, "the answer's header block passed its bound of 262144 bytes", "",
         1 << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::ByteServer server([&](const testkit::ReceivedRequest&) {
            testkit::ByteReply reply{c.answer};
            reply.stallAfter = c.stallAfter;
            return reply;
        });
        auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
        // Ten seconds for the whole load: reading a head like these once took minutes.
        configuration.timeoutIntervalForResource = 10;
        auto session =
            URLSession::sessionWithConfiguration(configuration, nullptr, OperationQueue::mainQueue());
        URLRequest request = testkit::requestFor(server.url("/"));
        if (c.maximumLength) request.setMaximumResponseLength(*c.maximumLength);
        nettest::Exchange exchange = nettest::fetch(session, request);
        if (c.error) {
            ASSERT_TRUE(exchange.error);
            EXPECT_EQ(exchange.error->domain, URLErrorDomain);
            EXPECT_EQ(exchange.error->code, *c.error);
            if (c.reason.empty())
                EXPECT_NE(exchange.error->localizedFailureReason(), "");
            else
                EXPECT_EQ(exchange.error->localizedFailureReason(), c.reason);
            EXPECT_FALSE(exchange.data);
        } else {
            ASSERT_FALSE(exchange.error) << exchange.error->code;
            EXPECT_EQ(exchange.text(), c.body);
            auto http = std::dynamic_pointer_cast<HTTPURLResponse>(exchange.response);
            ASSERT_TRUE(http);
            EXPECT_EQ(http->expectedContentLength(), static_cast<long long>(c.body.size()));
        }
        session->invalidateAndCancel();
    }
}

namespace {

// Answers every login challenge with one login.
class Login : public URLSessionTaskDelegate {
    void URLSession_task_didReceiveChallenge_completionHandler(
        const std::shared_ptr<URLSession>&, const std::shared_ptr<URLSessionTask>&,
        const std::shared_ptr<URLAuthenticationChallenge>&,
        URLSessionChallengeCompletionHandler completion) override {
        completion(URLSessionAuthChallengeDisposition::UseCredential,
                   URLCredential::credentialWithUser("player", "secret", URLCredentialPersistence::None));
    }
};

}  // namespace

// The bounds hold for each answer's head: a redirect chain, or a login asked for and retried, whose
// heads together pass them in bytes and in field lines loads, each head being under them.
TEST(AnswerHeader, EachAnswerOfARedirectChainOrALoginRetryHasItsOwnBound) {
    const std::size_t eachHead = kBytes * 3 / 4;
    const std::string fields = fieldLines(kFieldLines * 3 / 4);
    testkit::ByteServer server([&](const testkit::ReceivedRequest& r) {
        if (r.target == "/hop0" || r.target == "/hop1")
            return testkit::ByteReply{headOfBytes(eachHead, "HTTP/1.1 302 Found\r\nLocation: /hop" +
                                                                std::string(1, char(r.target.back() + 1)) +
                                                                "\r\nContent-Length: 0\r\n" + fields)};
        bool authorized = false;
        for (const auto& [name, value] : r.headers)
            authorized |= equalsIgnoringASCIICase(name, "Authorization");
        if (r.target == "/login" && !authorized)
            return testkit::ByteReply{headOfBytes(eachHead,
                                                  "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic "
                                                  "realm=\"kx\"\r\nContent-Length: 0\r\n" +
                                                      fields)};
        return testkit::ByteReply{headOfBytes(eachHead, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + fields) +
                                  "ok"};
    });
    auto configuration = URLSessionConfiguration::ephemeralSessionConfiguration();
    configuration.timeoutIntervalForResource = 10;
    auto session = URLSession::sessionWithConfiguration(configuration, std::make_shared<Login>(),
                                                        OperationQueue::mainQueue());
    for (const std::string& url : {server.url("/hop0"), server.url("/login")}) {
        SCOPED_TRACE(url);
        nettest::Exchange exchange = nettest::fetch(session, testkit::requestFor(url));
        ASSERT_FALSE(exchange.error) << exchange.error->code << " "
                                     << exchange.error->localizedFailureReason();
        EXPECT_EQ(exchange.status(), 200);
        EXPECT_EQ(exchange.text(), "ok");
    }
    EXPECT_EQ(server.requests().size(), 5u);
    session->invalidateAndCancel();
}
