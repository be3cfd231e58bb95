#include "platform/webkit/PageForwarder.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <optional>
#include <sstream>
#include <thread>

#include "platform/base/AlternateSignalStack.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/HTTPHeaderFields.h"
#include "platform/network/URLHostMap.h"
#include "platform/webkit/PageLimits.h"

namespace wk::detail {

namespace {

constexpr std::size_t kMaxHead = 64 * 1024;

// Closes the descriptor when the connection's work ends.
struct Socket {
    int fd = -1;
    explicit Socket(int f) : fd(f) {}
    ~Socket() {
        if (fd >= 0) ::close(fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
};

bool sendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool sendAll(int fd, const std::string& text) {
    return sendAll(fd, text.data(), text.size());
}

// Reads up to the end of the request head; `rest` gets what came after it.
std::optional<std::string> readHead(int fd, std::string& rest) {
    std::string data;
    char buffer[4096];
    while (data.size() < kMaxHead) {
        if (std::size_t end = data.find("\r\n\r\n"); end != std::string::npos) {
            rest = data.substr(end + 4);
            return data.substr(0, end + 4);
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) return std::nullopt;
        data.append(buffer, static_cast<std::size_t>(got));
    }
    return std::nullopt;
}

// "host:port" or "[v6]:port" into its parts; the port defaults to `defaultPort`.
bool splitAuthority(const std::string& authority, int defaultPort, std::string& host, int& port) {
    std::string portText;
    if (!authority.empty() && authority[0] == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size()) {
            if (authority[close + 1] != ':') return false;
            portText = authority.substr(close + 2);
        }
    } else {
        const std::size_t colon = authority.rfind(':');
        host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (host.empty()) return false;
    port = defaultPort;
    if (!portText.empty()) {
        if (portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), [](unsigned char c) { return std::isdigit(c); }))
            return false;
        port = std::stoi(portText);
    }
    return port > 0 && port < 65536;
}

// Connects where the host map sends host:port (else to the host itself).
int connectTo(const std::string& host, int port) {
    std::string address = host;
    int target = port;
    if (auto mapped = ns::URLHostMap::shared().lookup(host, port)) {
        address = mapped->host;
        if (mapped->port) target = mapped->port;
    }
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.c_str(), std::to_string(target).c_str(), &hints, &found) != 0) return -1;
    int fd = -1;
    for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
        fd = ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd >= 0 && ::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    freeaddrinfo(found);
    return fd;
}

// Copies both ways until both sides have finished sending; false when the server's answer to one
// request passed `bound` (the bytes it sent since the client last spoke: the engine asks, one request
// at a time on a connection, and waits for the whole answer), where the copy stops.
bool splice(int client, int server, std::int64_t bound) {
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool open[2] = {true, true};
    std::int64_t answered = 0;  // since the client last sent
    char buffer[16384];
    while (open[0] || open[1]) {
        for (int i = 0; i < 2; ++i) fds[i].events = open[i] ? POLLIN : 0;
        if (::poll(fds, 2, -1) < 0) return true;
        for (int i = 0; i < 2; ++i) {
            if (!open[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t got = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
            const int other = fds[1 - i].fd;
            if (got <= 0) {
                open[i] = false;
                ::shutdown(other, SHUT_WR);
                if (got < 0) return true;
                continue;
            }
            if (i == 0) {
                answered = 0;
            } else if ((answered += got) > bound) {
                return false;
            }
            if (!sendAll(other, buffer, static_cast<std::size_t>(got))) return true;
        }
    }
    return true;
}

const char* kBadRequest = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

void serve(int clientFd) {
    kx::ensureAlternateSignalStack();
    Socket client(clientFd);
    std::string rest;
    std::optional<std::string> head = readHead(client.fd, rest);
    if (!head) return;
    std::optional<ForwardedRequest> request = readForwardedRequest(*head);
    if (!request) return (void)sendAll(client.fd, kBadRequest);
    // A server that cannot be reached closes the connection, as it would without the forwarder (the
    // engine would show a gateway's error answer as the page).
    Socket server(connectTo(request->host, request->port));
    if (server.fd < 0) return;
    if (request->tunnel && !sendAll(client.fd, "HTTP/1.1 200 Connection Established\r\n\r\n")) return;
    if (!sendAll(server.fd, request->head + rest)) return;
    if (splice(client.fd, server.fd, kMaxForwardedAnswerBytes)) return;
    ns::Log("wk: cut an answer from " + request->host + " past its bound of " +
            std::to_string(kMaxForwardedAnswerBytes) + " bytes");
    PageForwarder::shared().answerCut(request->host, request->port);
}

}  // namespace

std::optional<ForwardedRequest> readForwardedRequest(const std::string& head) {
    std::istringstream lines(head);
    std::string requestLine;
    std::getline(lines, requestLine);
    if (!requestLine.empty() && requestLine.back() == '\r') requestLine.pop_back();
    std::istringstream parts(requestLine);
    std::string method, target, version, extra;
    parts >> method >> target >> version >> extra;
    if (method.empty() || target.empty() || version.compare(0, 5, "HTTP/") != 0 || !extra.empty())
        return std::nullopt;
    ForwardedRequest out;
    if (method == "CONNECT") {
        out.tunnel = true;
        if (!splitAuthority(target, 443, out.host, out.port)) return std::nullopt;
        return out;
    }
    // A plain request in absolute form becomes the origin-form request, one per connection.
    const std::string scheme = "http://";
    if (target.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    const std::size_t slash = target.find('/', scheme.size());
    if (!splitAuthority(target.substr(scheme.size(), slash - scheme.size()), 80, out.host, out.port))
        return std::nullopt;
    out.head =
        method + " " + (slash == std::string::npos ? "/" : target.substr(slash)) + " " + version + "\r\n";
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) break;
        std::string name = line.substr(0, line.find(':'));
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        if (name == "connection" || name == "proxy-connection" || name == "keep-alive" ||
            name == "proxy-authorization")
            continue;
        out.head += line + "\r\n";
    }
    out.head += "Connection: close\r\n\r\n";
    return out;
}

PageForwarder& PageForwarder::shared() {
    static kx::NoDestructor<PageForwarder> forwarder;  // serves page loads until the process ends
    return *forwarder;
}

PageForwarder::PageForwarder() {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 64) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ns::Log("wk: the page forwarder cannot listen on loopback; pages load without the host map");
        return;
    }
    proxyURI_ = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port));
    std::thread([this] { acceptLoop(); }).detach();
}

std::uint64_t PageForwarder::cutMark() const {
    ns::Locker locker(lock_);
    return cuts_;
}

bool PageForwarder::answerCutSince(std::uint64_t mark, const std::string& host, int port) const {
    ns::Locker locker(lock_);
    return std::any_of(latestCuts_.begin(), latestCuts_.end(), [&](const Cut& cut) {
        return cut.mark > mark && cut.port == port && ns::equalsIgnoringASCIICase(cut.host, host);
    });
}

void PageForwarder::answerCut(const std::string& host, int port) {
    // The latest few: a page looks for its own cut as its load ends, on the main thread's next turns.
    constexpr std::size_t kKeptCuts = 64;
    ns::Locker locker(lock_);
    latestCuts_.push_back({++cuts_, host, port});
    if (latestCuts_.size() > kKeptCuts) latestCuts_.pop_front();
}

void PageForwarder::acceptLoop() {
    kx::ensureAlternateSignalStack();
    for (;;) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            // Out of descriptors: give the open connections a moment to end.
            if (errno == EMFILE || errno == ENFILE)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        std::thread(serve, client).detach();
    }
}

}  // namespace wk::detail
