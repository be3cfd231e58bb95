/*
 * Serves each connection that LoopbackServer hands over as a descriptor. serve wraps it in a
 * Stream (plain or TLS), reads one request head and either answers as plain HTTP (the page, 404,
 * 400 or a configured refusal) or completes the WebSocket opening handshake with 101. After a 101,
 * echo reads masked client frames, joins fragments and sends each message back, while flood writes
 * server frames until a write fails. Counters and the message log sit under mutex_ because serving
 * threads update them while tests read them.
 */
#include "testkit/WebSocketServer.h"

#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testkit/TestCA.h"

namespace testkit {

namespace {

// head() gives up past this size; it checks before each read, so the buffer can overshoot by up to
// one 4096-byte read.
constexpr std::size_t kMaxHandshakeHead = 16 * 1024;
// Cap on a joined message: echo closes with 1009 when a frame would carry the message past 1 MiB.
constexpr std::size_t kMaxMessage = 1 << 20;
// The protocol's fixed GUID, appended to the client's key before hashing to form
// Sec-WebSocket-Accept.
constexpr const char* kAcceptGUID = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// Opcodes sit in the low four bits of a frame's first byte; those with 0x8 set are control frames.
enum Opcode : unsigned char {
    kContinuation = 0x0,
    kText = 0x1,
    kBinary = 0x2,
    kClose = 0x8,
    kPing = 0x9,
    kPong = 0xA,
};

// Each char goes through unsigned char so tolower never sees a negative value.
std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Trims only spaces and tabs; an all-blank value gives "".
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string base64(const unsigned char* bytes, std::size_t size) {
    // Base64 takes 4 characters per 3 bytes, rounded up: a 20-byte SHA-1 digest needs 4 * 7 = 28
    // characters, the last being one '='.
    std::string out(4 * ((size + 2) / 3), '\0');
    const int written =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), bytes, static_cast<int>(size));
    // Shrinks to the count EVP_EncodeBlock reports; a negative count leaves "".
    out.resize(static_cast<std::size_t>(std::max(written, 0)));
    return out;
}

// How many bytes padded Base64 decodes to; none when it is not padded Base64.
std::optional<std::size_t> base64Length(const std::string& text) {
    if (text.empty() || text.size() % 4 != 0) return std::nullopt;
    std::string out(text.size(), '\0');
    // EVP_DecodeBlock counts 3 bytes per 4 characters, padding included, so the '=' count is taken
    // off: a 24-character key ending "==" decodes to 18 - 2 = 16 bytes.
    const int decoded =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (decoded < 0) return std::nullopt;
    // Counts trailing '='; an all-'=' text makes find_last_not_of return npos, so the count wraps
    // to the text's size and the check below rejects it.
    const std::size_t padding = text.size() - text.find_last_not_of('=') - 1;
    if (padding > 2) return std::nullopt;
    return static_cast<std::size_t>(decoded) - padding;
}

// SHA-1 of key plus GUID, in Base64: always 28 characters.
std::string acceptFor(const std::string& key) {
    const std::string text = key + kAcceptGUID;
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return base64(digest, sizeof digest);
}

// Lower-case byte pairs separated by single spaces, e.g. bytes 0x01 0xAB give "01 ab"; no bytes
// give "".
std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const unsigned char byte : bytes) {
        if (!out.empty()) out += ' ';
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

// An answer; with `last`, one after which the server closes the connection.
std::string answer(int status, const std::string& reason, const std::string& body = {},
                   const std::string& type = "text/plain", bool last = false) {
    // Content-Length comes from the body's size, so an empty body sends 0.
    return "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + (last ? "\r\nConnection: close" : "") +
           "\r\n\r\n" + body;
}

// A parsed request head; `sound` starts true, and parse only ever clears it.
struct Handshake {
    std::string method, path, version;
    std::map<std::string, std::string> fields;  // lower-case names
    bool sound = true;                          // no field twice, each of the form "name: value"
    bool has(const std::string& name) const { return fields.count(name) != 0; }
    std::string field(const std::string& name) const {
        auto found = fields.find(name);
        return found == fields.end() ? "" : found->second;
    }
};

// Reads the request line, then field lines up to the blank "\r" line that head() always leaves at
// the end.
Handshake parse(const std::string& head) {
    Handshake h;
    std::istringstream lines(head);
    std::string line;
    std::getline(lines, line);
    std::istringstream parts(line);
    std::string extra;
    parts >> h.method >> h.path >> h.version >> extra;
    // Exactly three words are sound: a missing version or a fourth word clears it.
    h.sound = !h.version.empty() && extra.empty();
    while (std::getline(lines, line) && line != "\r") {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const std::size_t colon = line.find(':');
        // A line with no name, no colon or a leading space or tab (a folded line) spoils the head,
        // but parsing goes on.
        if (colon == std::string::npos || colon == 0 || line[0] == ' ' || line[0] == '\t') {
            h.sound = false;
            continue;
        }
        const std::string name = lower(line.substr(0, colon));
        // Names are lower-cased first, so "Host" and "host" count as a duplicate: emplace keeps
        // the first value and returns false, clearing `sound`.
        h.sound = h.sound && h.fields.emplace(name, trimmed(line.substr(colon + 1))).second;
    }
    return h;
}

// Whether the comma-separated list names `token` (any case).
bool names(const std::string& list, const std::string& token) {
    // Only the items are lower-cased, so `token` must be passed lower-case; "keep-alive, Upgrade"
    // names "upgrade".
    std::istringstream items(list);
    std::string item;
    while (std::getline(items, item, ','))
        if (lower(trimmed(item)) == token) return true;
    return false;
}

// A server's frame: never masked; `final` unless a fragment that more follow.
std::string serverFrame(unsigned char opcode, const std::string& payload, bool final = true) {
    // FIN is 0x80 in the first byte; the second byte never sets the mask bit.
    std::string out(1, static_cast<char>((final ? 0x80 : 0) | opcode));
    // Lengths under 126 fit the second byte; up to 65535 use 126 plus two big-endian bytes; longer
    // use 127 plus eight. The 65536-byte flood chunk takes the eight-byte form.
    if (payload.size() < 126) {
        out += static_cast<char>(payload.size());
    } else if (payload.size() < 65536) {
        out += static_cast<char>(126);
        out += static_cast<char>(payload.size() >> 8);
        out += static_cast<char>(payload.size() & 0xFF);
    } else {
        out += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8)
            out += static_cast<char>((static_cast<std::uint64_t>(payload.size()) >> shift) & 0xFF);
    }
    return out + payload;
}

}  // namespace

// One connection, plain or TLS, with blocking reads and writes.
class WebSocketServer::Stream {
public:
    // The TLS handshake runs here and blocks; if it fails, broken_ makes every read return 0 and
    // every write false.
    Stream(int fd, SSL_CTX* tls) : fd_(fd) {
        if (!tls) return;
        ssl_ = SSL_new(tls);
        if (!ssl_ || SSL_set_fd(ssl_, fd) != 1 || SSL_accept(ssl_) != 1) broken_ = true;
    }
    // Only the SSL object is freed; the descriptor is not closed here.
    ~Stream() {
        if (ssl_) SSL_free(ssl_);
    }
    bool broken() const { return broken_; }
    // Some bytes into `buffer`; 0 at the end or on an error.
    std::size_t read(char* buffer, std::size_t size) {
        if (broken_) return 0;
        const long got = ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(size)) : ::recv(fd_, buffer, size, 0);
        return got > 0 ? static_cast<std::size_t>(got) : 0;
    }
    // Takes bytes left over from head() first, then reads; on a short stream it returns false with
    // what it got so far in `out`.
    bool readExactly(std::string& out, std::size_t size) {
        out.clear();
        char buffer[16384];
        if (!pending_.empty()) {
            out = pending_.substr(0, size);
            pending_.erase(0, out.size());
        }
        while (out.size() < size) {
            // Asks for no more than is still missing, since any surplus would be lost: it is not
            // put back into pending_.
            const std::size_t got = read(buffer, std::min(sizeof buffer, size - out.size()));
            if (got == 0) return false;
            out.append(buffer, got);
        }
        return true;
    }
    // The request head; what came after it waits for the next reads.
    std::optional<std::string> head() {
        char buffer[4096];
        while (pending_.find("\r\n\r\n") == std::string::npos) {
            // The limit is checked before each read, so a head that never ends stops the loop.
            if (pending_.size() > kMaxHandshakeHead) return std::nullopt;
            const std::size_t got = read(buffer, sizeof buffer);
            if (got == 0) return std::nullopt;
            pending_.append(buffer, got);
        }
        // The +4 keeps the blank line in the head, which parse uses to stop.
        const std::size_t end = pending_.find("\r\n\r\n") + 4;
        std::string head = pending_.substr(0, end);
        // Bytes after the head (a first frame sent along with it) stay here for readExactly.
        pending_.erase(0, end);
        return head;
    }
    // Loops over partial writes; MSG_NOSIGNAL turns a departed plain client into an error rather
    // than SIGPIPE, and for TLS serve blocks the signal.
    bool write(const std::string& bytes) {
        if (broken_) return false;
        std::size_t sent = 0;
        while (sent < bytes.size()) {
            const long n = ssl_ ? SSL_write(ssl_, bytes.data() + sent, static_cast<int>(bytes.size() - sent))
                                : ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
    // Waits until the client closes (a kept connection after an answer).
    void drain() {
        char buffer[4096];
        while (read(buffer, sizeof buffer) > 0) {
        }
    }

private:
    int fd_;
    SSL* ssl_ = nullptr;
    bool broken_ = false;
    // Bytes read but not yet consumed, shared by head() and readExactly.
    std::string pending_;
};

WebSocketServer::WebSocketServer(Options options) : options_(std::move(options)) {
    if (options_.tls) {
        if (!options_.ca) TestCA::shared().install();
        identity_ = (options_.ca ? *options_.ca : TestCA::shared()).issue({"localhost", "127.0.0.1"});
        tls_ = SSL_CTX_new(TLS_server_method());
        if (!tls_ || SSL_CTX_use_certificate(tls_, identity_->certificate()) != 1 ||
            SSL_CTX_use_PrivateKey(tls_, identity_->key()) != 1)
            throw std::runtime_error("WebSocketServer: cannot set up TLS");
    }
    // Built last, so tls_ and options_ are ready before the first connection can reach serve.
    server_ = std::make_unique<LoopbackServer>("WebSocketServer", [this](int fd) { serve(fd); });
}

WebSocketServer::~WebSocketServer() {
    // Stops serving first, so no connection still uses tls_ when it is freed.
    stop();
    if (tls_) SSL_CTX_free(tls_);
}

std::string WebSocketServer::url(const std::string& path) const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) + path;
}

std::string WebSocketServer::socketURL() const {
    return std::string(options_.tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(port()) +
           options_.socketPath;
}

std::size_t WebSocketServer::connectionCount() const {
    return server_->connectionCount();
}

std::size_t WebSocketServer::handshakeCount() const {
    // The counters are written from serving threads, so every read takes mutex_.
    std::lock_guard lock(mutex_);
    return handshakes_;
}

std::size_t WebSocketServer::openSockets() const {
    std::lock_guard lock(mutex_);
    return openSockets_;
}

std::size_t WebSocketServer::refusedCount() const {
    std::lock_guard lock(mutex_);
    return refused_;
}

std::size_t WebSocketServer::extensionOffers() const {
    std::lock_guard lock(mutex_);
    return extensionOffers_;
}

std::vector<std::string> WebSocketServer::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

void WebSocketServer::stop() {
    server_->stop();
}

void WebSocketServer::serve(int fd) {
    // A TLS write to a client that left fails with EPIPE on this thread instead of ending the process.
    sigset_t pipe;
    // Blocks SIGPIPE for this thread only; other threads keep their own masks.
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    {
        // Scoped so the SSL object is freed before serve returns.
        Stream stream(fd, tls_);
        // No head (early end, TLS failure or over-long head) means nothing is written.
        if (std::optional<std::string> head = stream.head()) {
            const Handshake h = parse(*head);
            const bool upgrade = h.has("upgrade");
            // Order matters: a sound request without Upgrade is plain HTTP; a sound upgrade at
            // another path gets 404 before its fields are checked; anything unsound falls to the
            // 400 branch, even without Upgrade.
            if (h.sound && !upgrade) {
                // Not a socket: the page, or nothing.
                stream.write(h.method == "GET" && h.path == "/" && !options_.page.empty()
                                 ? answer(200, "OK", options_.page, "text/html; charset=utf-8", true)
                                 : answer(404, "Not Found", {}, "text/plain", true));
            } else if (h.sound && h.path != options_.socketPath) {
                // A 404 is not counted in refused_.
                stream.write(answer(404, "Not Found", {}, "text/plain", true));
            } else if (!h.sound || h.method != "GET" || h.version != "HTTP/1.1" || !h.has("host") ||
                       lower(h.field("upgrade")) != "websocket" || !names(h.field("connection"), "upgrade") ||
                       h.field("sec-websocket-version") != "13" ||
                       base64Length(h.field("sec-websocket-key")) != std::size_t(16)) {
                {
                    std::lock_guard lock(mutex_);
                    // Counted for every unsound head, a plain request with four words in its first
                    // line included.
                    ++refused_;
                }
                stream.write(answer(400, "Bad Request", "not a WebSocket handshake", "text/plain", true));
            } else if (options_.refuseWith) {
                // Kept open, as a server that keeps connections does: the client ends it.
                if (stream.write(answer(options_.refuseWith, "Refused"))) stream.drain();
            } else if (stream.write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Accept: " +
                                    acceptFor(h.field("sec-websocket-key")) + "\r\n\r\n")) {
                {
                    std::lock_guard lock(mutex_);
                    ++handshakes_;
                    ++openSockets_;
                    // Adds 1 when the client offered extensions, else 0; the 101 never names any.
                    extensionOffers_ += h.has("sec-websocket-extensions");
                }
                if (options_.flood == Options::Flood::none)
                    echo(stream);
                else
                    flood(stream);
                // openSockets_ drops only after echo or flood returns, so it counts sockets still
                // being served.
                std::lock_guard lock(mutex_);
                --openSockets_;
            }
        }
    }
}

void WebSocketServer::flood(Stream& stream) {
    // 65536 bytes, so each frame takes the eight-byte length form.
    const std::string chunk(64 << 10, 'f');
    const auto gap = std::chrono::duration<double>(options_.floodGapSeconds);
    if (options_.flood == Options::Flood::messagesAndPings) {
        // Message and ping go out in one write; the first failed write ends the flood.
        while (stream.write(serverFrame(kBinary, chunk) + serverFrame(kPing, "p")))
            std::this_thread::sleep_for(gap);
        return;
    }
    // The first fragment opens the message; continuations follow, none final.
    std::size_t sincePing = 0;
    // Starts with a binary frame, then sends continuations; FIN is never set, so the message never
    // completes.
    for (unsigned char opcode = kBinary; stream.write(serverFrame(opcode, chunk, false));
         opcode = kContinuation) {
        sincePing += chunk.size();
        // Pings may sit between fragments. With floodPingEvery 100000, one follows every second
        // 64-KiB chunk (131072 bytes); any value up to 65536 gives a ping after every chunk.
        if (options_.floodPingEvery && sincePing >= options_.floodPingEvery) {
            if (!stream.write(serverFrame(kPing, "p"))) return;
            sincePing = 0;
        }
        std::this_thread::sleep_for(gap);
    }
}

void WebSocketServer::echo(Stream& stream) {
    // The code goes in two big-endian bytes: 1002 becomes 0x03 0xEA. The result of the write is
    // ignored, since echo returns right after.
    const auto closeWith = [&](int code) {
        stream.write(
            serverFrame(kClose, std::string{static_cast<char>(code >> 8), static_cast<char>(code & 0xFF)}));
    };
    std::string message;
    // 0 while no message is open; continuation is also 0, so `!messageOpcode` is what flags a
    // continuation with no message to continue.
    unsigned char messageOpcode = 0;
    std::string bytes;
    for (;;) {
        if (!stream.readExactly(bytes, 2)) return;
        const unsigned char first = static_cast<unsigned char>(bytes[0]);
        const unsigned char second = static_cast<unsigned char>(bytes[1]);
        const bool fin = first & 0x80;
        const unsigned char opcode = first & 0x0F;
        // 126 and 127 mean a two- or eight-byte big-endian length follows.
        std::uint64_t length = second & 0x7F;
        const bool control = opcode & 0x08;
        const bool known = opcode == kContinuation || opcode == kText || opcode == kBinary ||
                           opcode == kClose || opcode == kPing || opcode == kPong;
        // Any breach closes with 1002: reserved bits, an unmasked frame, an unknown opcode, a
        // control frame that is fragmented or over 125 bytes, a continuation with nothing open, or
        // a new data frame while one is open.
        if ((first & 0x70) || !(second & 0x80) || !known || (control && (!fin || length > 125)) ||
            (opcode == kContinuation && !messageOpcode) ||
            ((opcode == kText || opcode == kBinary) && messageOpcode))
            return closeWith(1002);
        if (length >= 126) {
            if (!stream.readExactly(bytes, length == 126 ? 2 : 8)) return;
            length = 0;
            for (const unsigned char byte : bytes) length = (length << 8) | byte;
        }
        // Checked before the payload is read and counting bytes already joined: two 600 KiB
        // fragments reach 1228800 > 1048576 and draw 1009.
        if (length + message.size() > kMaxMessage) return closeWith(1009);
        std::string mask;
        std::string payload;
        if (!stream.readExactly(mask, 4) || !stream.readExactly(payload, static_cast<std::size_t>(length)))
            return;
        // Client payloads are XORed with the 4-byte mask, cycling every four bytes.
        for (std::size_t i = 0; i < payload.size(); ++i)
            payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        if (opcode == kClose) {
            // Echoes at most the first two bytes, the status code, and drops any reason; an empty
            // close gets an empty close.
            stream.write(serverFrame(kClose, payload.substr(0, 2)));
            return;
        }
        if (opcode == kPing) {
            if (!stream.write(serverFrame(kPong, payload))) return;
            continue;
        }
        // Pongs are read and dropped.
        if (opcode == kPong) continue;
        // The first frame's opcode names the message; continuations keep it.
        if (opcode != kContinuation) messageOpcode = opcode;
        message += payload;
        if (!fin) continue;
        {
            std::lock_guard lock(mutex_);
            // Logged before the echo, so a failed echo still leaves the message in messages().
            messages_.push_back(messageOpcode == kText ? "text:" + message : "binary:" + hex(message));
        }
        // Echoed as one unfragmented frame, however it arrived.
        if (!stream.write(serverFrame(messageOpcode, message))) return;
        message.clear();
        messageOpcode = 0;
    }
}

}  // namespace testkit
