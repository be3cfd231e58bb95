/*
 * A test HTTP/1.1 server that reads one request per connection, checks its head and body framing
 * strictly, logs it, and sends the raw bytes of the handler's reply. Reader buffers received bytes
 * so the head, chunk lines and body can be taken in order from one stream. Requests that parseHead
 * or readBody refuse are logged as malformed and answered with a 400 page instead of calling the
 * handler. Replies can be sent in timed pieces or cut off partway, holding the connection until
 * the server stops; the log is written and read under one mutex.
 */
#include "testkit/ByteServer.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testkit {

namespace {

// Cap on buffered bytes while searching for a head or line end; past it the request counts as
// broken.
constexpr std::size_t kMaxHead = 64 * 1024;

// Loops until every byte is sent; an error or a zero-byte send returns false. MSG_NOSIGNAL keeps a
// closed peer from raising SIGPIPE.
bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// Bytes from the connection, after those already read into `buffer`.
class Reader {
public:
    explicit Reader(int fd) : fd_(fd) {}
    // Up to and with the first "\r\n\r\n"; none when the peer ends first or the head is too long.
    std::optional<std::string> head() {
        for (;;) {
            if (const std::size_t end = buffer_.find("\r\n\r\n"); end != std::string::npos) {
                std::string head = buffer_.substr(0, end + 4);
                buffer_.erase(0, end + 4);
                return head;
            }
            // The cap is checked only when no terminator is buffered, so a head completed by the
            // read that crossed it is still accepted.
            if (buffer_.size() > kMaxHead || !more()) return std::nullopt;
        }
    }
    // Waits until count bytes are buffered, with no size cap; none when the peer closes first.
    std::optional<std::string> exactly(std::size_t count) {
        while (buffer_.size() < count)
            if (!more()) return std::nullopt;
        std::string out = buffer_.substr(0, count);
        buffer_.erase(0, count);
        return out;
    }
    std::optional<std::string> line() {
        for (;;) {
            if (const std::size_t end = buffer_.find("\r\n"); end != std::string::npos) {
                std::string out = buffer_.substr(0, end);
                buffer_.erase(0, end + 2);
                return out;
            }
            if (buffer_.size() > kMaxHead || !more()) return std::nullopt;
        }
    }

private:
    // One recv of up to 16 KiB appended to the buffer; false on close or error.
    bool more() {
        char chunk[16384];
        const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
        if (got <= 0) return false;
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
    int fd_;
    std::string buffer_;
};

// Requires 1 to 15 characters, all decimal or all hex digits by base, which rules out the signs,
// spaces and 0x prefixes that stoul would otherwise accept.
bool allDigits(const std::string& text, int base) {
    return !text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), [&](unsigned char c) {
        return base == 10 ? std::isdigit(c) != 0 : std::isxdigit(c) != 0;
    });
}

// The request line and header fields; false when they break a rule.
bool parseHead(const std::string& head, ReceivedRequest& request) {
    // The request line splits at its first and last space and must end in "HTTP/1.1": "GET /a
    // HTTP/1.1" gives method GET and target /a, while a target containing a space is refused.
    std::size_t at = head.find("\r\n");
    const std::string first = head.substr(0, at);
    const std::size_t a = first.find(' '), b = first.rfind(' ');
    if (a == std::string::npos || a == b || first.substr(b + 1) != "HTTP/1.1") return false;
    request.method = first.substr(0, a);
    request.target = first.substr(a + 1, b - a - 1);
    if (request.target.empty() || request.target.find(' ') != std::string::npos) return false;
    at += 2;
    int hosts = 0;
    // Stops before the head's final empty line. Each field needs a name before its colon with no
    // leading or inner whitespace, and exactly one Host field must appear.
    while (at < head.size() - 2) {
        const std::size_t end = head.find("\r\n", at);
        const std::string line = head.substr(at, end - at);
        at = end + 2;
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t' ||
            line.find_first_of(" \t") < colon)
            return false;
        std::string value = line.substr(colon + 1);
        // An all-blank value ends up empty, since npos from either search erases everything.
        value.erase(0, value.find_first_not_of(" \t"));
        value.erase(value.find_last_not_of(" \t") + 1);
        const std::string name = line.substr(0, colon);
        if (ns::equalsIgnoringASCIICase(name, "Host")) ++hosts;
        request.headers.add(name, value);
    }
    return hosts == 1;
}

// The body as framed by the head; none when the framing is broken.
std::optional<std::string> readBody(Reader& reader, const ReceivedRequest& request) {
    // Both length fields together are refused. Chunked bodies need hex size lines, CRLF after each
    // chunk, a zero size, then an empty line; with neither field the body is empty.
    const auto length = request.headers.value("Content-Length");
    const auto coding = request.headers.value("Transfer-Encoding");
    if (length && coding) return std::nullopt;
    if (coding) {
        if (!ns::equalsIgnoringASCIICase(*coding, "chunked")) return std::nullopt;
        std::string body;
        for (;;) {
            auto size = reader.line();
            if (!size || !allDigits(*size, 16)) return std::nullopt;
            const std::size_t count = std::stoul(*size, nullptr, 16);
            if (count == 0) break;
            // A size line "1a" reads 26 bytes plus the CRLF that must follow them.
            auto chunk = reader.exactly(count + 2);
            if (!chunk || chunk->substr(count) != "\r\n") return std::nullopt;
            body += chunk->substr(0, count);
        }
        auto end = reader.line();  // no trailers expected
        if (!end || !end->empty()) return std::nullopt;
        return body;
    }
    if (!length) return std::string();
    if (!allDigits(*length, 10)) return std::nullopt;  // one field: joined values are not digits
    return reader.exactly(std::stoul(*length));
}

}  // namespace

// The reason phrase is "OK" whatever the status; Content-Length is the exact body size.
ByteReply ByteReply::page(std::string html, int status) {
    ByteReply reply;
    reply.bytes =
        "HTTP/1.1 " + std::to_string(status) +
        " OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(html.size()) +
        "\r\nConnection: close\r\n\r\n" + html;
    return reply;
}

// The body is the title padded with spaces to length bytes; stallAfter counts the header bytes
// plus min(sent, length), so length 100 and sent 40 sends the headers and 40 body bytes, then
// stops.
ByteReply ByteReply::stalling(std::size_t length, std::size_t sent) {
    const std::string title = "<title>stalled</title>";
    ByteReply reply = page(title + std::string(std::max(length, title.size()) - title.size(), ' '));
    reply.stallAfter = reply.bytes.size() - length + std::min(sent, length);
    return reply;
}

// pieceSize is total / pieces + 1, so at most pieces sends: a 1000-byte reply in 4 pieces goes as
// 251-byte pieces; zero pieces counts as one.
ByteReply ByteReply::trickling(std::size_t length, std::size_t pieces, double gapSeconds) {
    ByteReply reply = page("<title>slow</title>" + std::string(length, ' '));
    reply.pieceSize = reply.bytes.size() / std::max<std::size_t>(pieces, 1) + 1;
    reply.pieceGapSeconds = gapSeconds;
    return reply;
}

// The inner server calls serve() with each accepted connection's descriptor.
ByteServer::ByteServer(Handler handler)
    : handler_(std::move(handler)), server_("ByteServer", [this](int fd) { serve(fd); }) {}

ByteServer::~ByteServer() {
    stop();
}

std::string ByteServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.port()) + path;
}

std::vector<ReceivedRequest> ByteServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t ByteServer::connectionCount() const {
    return server_.connectionCount();
}

void ByteServer::stop() {
    server_.stop();
}

// A connection that closes, or overruns kMaxHead, before a full head is neither logged nor
// answered, since the default reply is empty. 100-continue is sent only for a sound head, before
// its body is read.
void ByteServer::serve(int fd) {
    Reader reader(fd);
    ReceivedRequest request;
    ByteReply reply;
    if (auto head = reader.head()) {
        bool sound = parseHead(*head, request);
        if (sound &&
            ns::equalsIgnoringASCIICase(request.headers.value("Expect").value_or(""), "100-continue"))
            sendAll(fd, "HTTP/1.1 100 Continue\r\n\r\n", 25);
        std::optional<std::string> body = sound ? readBody(reader, request) : std::nullopt;
        request.malformed = !body;
        request.body = body.value_or("");
        reply = request.malformed ? ByteReply::page("malformed request", 400) : handler_(request);
        std::lock_guard lock(mutex_);
        log_.push_back(request);
    }
    // Sends up to stallAfter, clamped to the reply's length, in pieceSize steps with
    // pieceGapSeconds between them; a stop during a gap ends the sending. A stalling reply then
    // waits on the server's stop before returning.
    const std::size_t end = std::min(reply.stallAfter.value_or(reply.bytes.size()), reply.bytes.size());
    const std::size_t piece = reply.pieceSize ? reply.pieceSize : end;
    for (std::size_t at = 0; at < end; at += piece) {
        if (at > 0 && server_.waitForStop(reply.pieceGapSeconds)) break;
        if (!sendAll(fd, reply.bytes.data() + at, std::min(piece, end - at))) break;
    }
    if (reply.stallAfter) server_.waitForStop(-1);
}

}  // namespace testkit
