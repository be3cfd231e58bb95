// testkit::ByteServer: a strict plain-HTTP/1.1 server on 127.0.0.1 that keeps each request exactly as
// its bytes arrived (the body byte for byte) and answers with the bytes a test gives, all at once or
// up to a point where it stalls until the server stops. One request per connection.
//
// Strict as a real server: a request line of three parts, header fields of the form "name: value"
// without folding, one Host field, a body framed by a single Content-Length of digits or by chunks
// (decoded, their framing checked); "Expect: 100-continue" gets its interim answer. A request that
// breaks a rule is answered 400 and recorded with `malformed` set.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/HTTPHeaderFields.h"
#include "testkit/LoopbackServer.h"

namespace testkit {

struct ReceivedRequest {
    std::string method;
    std::string target;
    ns::HTTPHeaderFields headers;
    std::string body;  // the body's bytes, its chunk framing removed
    bool malformed = false;
};

struct ByteReply {
    std::string bytes;                                          // the whole answer: status line, head, body
    std::optional<std::size_t> stallAfter;                      // send this many bytes, then nothing more
    std::size_t pieceSize = 0;                                  // send in pieces of this size ...
    double pieceGapSeconds = 0;                                 // ... this far apart
    static ByteReply page(std::string html, int status = 200);  // text/html; charset=utf-8
    // The head and the first `sent` bytes of a page of `length` bytes (titled "stalled"), then a stall.
    static ByteReply stalling(std::size_t length, std::size_t sent);
    // A page of `length` bytes sent in `pieces` pieces, `gapSeconds` apart.
    static ByteReply trickling(std::size_t length, std::size_t pieces, double gapSeconds);
};

class ByteServer {
public:
    using Handler = std::function<ByteReply(const ReceivedRequest&)>;
    explicit ByteServer(Handler handler);
    ~ByteServer();
    ByteServer(const ByteServer&) = delete;
    ByteServer& operator=(const ByteServer&) = delete;

    std::string url(const std::string& path) const;
    std::vector<ReceivedRequest> requests() const;
    // Connections accepted so far, requests or not.
    std::size_t connectionCount() const;
    // Ends stalled answers (their connections close) and stops serving.
    void stop();

private:
    void serve(int fd);

    Handler handler_;
    mutable std::mutex mutex_;
    std::vector<ReceivedRequest> log_;
    LoopbackServer server_;  // last: its threads stop before the rest goes
};

}  // namespace testkit
