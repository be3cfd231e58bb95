// testkit::StandInServer: an HTTP or HTTPS server on 127.0.0.1 with an ephemeral port, a table of
// routes, a log of what it received, and switches that make it misbehave (a status, a delay, a
// dropped connection, a truncated or garbage body). Stand-ins for the system's servers build on it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/network/HTTPHeaderFields.h"
#include "testkit/TestCA.h"

typedef struct ssl_st SSL;

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace testkit {

struct RecordedRequest {
    std::string method;
    std::string path;    // percent-decoded
    std::string target;  // as sent: path and query
    std::string query;   // after "?", raw
    ns::HTTPHeaderFields headers;
    std::string body;
    std::vector<std::pair<std::string, std::string>> params;  // query and form fields, decoded
    std::vector<std::string> captures;                        // the route pattern's groups

    std::optional<std::string> header(std::string_view name) const { return headers.value(name); }
    std::optional<std::string> param(std::string_view name) const;
    nlohmann::json json() const;  // the body parsed; null when it is not JSON
};

// What a route answers. For a request with a Range field the server itself cuts the asked bytes out
// of the answer (give the whole body, with status 206), unless the reply carries a Content-Range
// field of its own or ignores ranges: then it goes as it stands. Form-encoded request bodies are limited to
// 8 KiB by the server: send larger bodies with another Content-Type.
struct Reply {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string contentType = "text/plain";
    std::string body;
    bool gzip = false;  // send the body gzip-encoded, with Content-Encoding: gzip
    // A server that does not do ranges: a Range field is ignored and the whole body goes.
    bool ignoresRange = false;
    // A body of streamLength bytes made piece by piece (large answers): (offset, length) -> bytes,
    // at most `length` of them; an empty answer from it ends the body early.
    std::function<std::string(std::size_t offset, std::size_t length)> stream;
    std::size_t streamLength = 0;

    static Reply text(std::string body, int status = 200);
    static Reply html(std::string body, int status = 200);  // a page (text/html)
    static Reply json(const nlohmann::json& value, int status = 200);
    static Reply redirect(std::string location, int status = 302);
    static Reply withStatus(int status);
    Reply& header(std::string name, std::string value);
};

using Handler = std::function<Reply(const RecordedRequest&)>;

// Misbehaviour, for every request whose path matches `pathPattern` (all when empty).
struct Faults {
    std::string pathPattern;
    std::optional<int> status;                 // answer with this status and an empty body
    double delaySeconds = 0;                   // wait before answering (cut short by stop)
    bool dropConnection = false;               // close the connection without any answer
    std::optional<std::size_t> truncateAfter;  // announce the full length, send this much, close
    bool garbageBody = false;                  // bytes that are no text, JSON or image
    bool held = false;                         // answer only after releaseHeld() (dropped by stop)
    // Answers without bound, for clients that must stop reading (status and fields as the route's):
    bool endless = false;                 // the body, then blanks without end, chunked
    std::optional<std::size_t> paddedTo;  // the body, then blanks up to this length (not cut)
    std::optional<std::size_t> gzipBomb;  // this many blanks, gzip-encoded (about 1 kB a MiB),
                                          // with Content-Encoding: gzip; rounded up to whole MiB
    // The status and fields at once, then the body one byte each this many seconds (a server that
    // keeps an idle time-out away without ever finishing); cut short by stop.
    std::optional<double> dribbleInterval;
    // The body (an endless or padded one too) at about this many bytes a second: a slow link.
    std::optional<double> bytesPerSecond;
    // A redirect to this address (status `status`, else 302) in place of the route's answer.
    std::optional<std::string> redirectTo;
    // The route's answer with this many bytes of extra header fields before its body (in lines of
    // about 1 kB: a header block no client should read whole).
    std::optional<std::size_t> headerBlock;

    static Faults answering(int status, std::string pathPattern = {});
    static Faults delayed(double seconds, std::string pathPattern = {});
    static Faults dropped(std::string pathPattern = {});
    static Faults truncated(std::size_t after, std::string pathPattern = {});
    static Faults garbage(std::string pathPattern = {});
    static Faults holding(std::string pathPattern = {});
    static Faults endlessBody(std::string pathPattern = {});
    static Faults padded(std::size_t length, std::string pathPattern = {});
    static Faults gzipBombOf(std::size_t inflatedLength, std::string pathPattern = {});
    static Faults dribbled(double secondsPerByte, std::string pathPattern = {});
    // The body, then blanks up to `length`, at about `bytesPerSecond`.
    static Faults paced(std::size_t length, double bytesPerSecond, std::string pathPattern = {});
    static Faults redirecting(std::string location, std::string pathPattern = {});
    static Faults headerBlockOf(std::size_t length, std::string pathPattern = {});
};

// The answers a client whose bound is `limit` decoded bytes must give up (endless and chunked, one
// byte over, a gzip bomb of 64 times the bound) and the one it must read (padded to exactly the
// bound), for a table of cases per client.
struct BoundCase {
    const char* name;
    Faults faults;
    bool read;  // within the bound
};
std::vector<BoundCase> boundCases(std::size_t limit, const std::string& pathPattern = {});

class StandInServer {
public:
    enum class Scheme { HTTP, HTTPS };
    struct Options {
        Scheme scheme = Scheme::HTTP;
        // The loopback address it listens on: "127.0.0.1", or "::1" for IPv6.
        std::string address = "127.0.0.1";
        // The address as a URL names it (an IPv6 one in brackets).
        std::string urlHost() const {
            return address.find(':') == std::string::npos ? address : "[" + address + "]";
        }
        // Names the HTTPS certificate is issued for (the names tests publish the server under).
        std::vector<std::string> hostNames = {"localhost", "127.0.0.1"};
        // The issuing CA: the shared test CA (installed as trusted) unless given.
        const TestCA* ca = nullptr;
        int certificateValidFromDays = -1;
        int certificateValidToDays = 30;
        // Certificates issued for the names: handshake n is served the n-th, every later one the last
        // (a server whose certificate changes between connections).
        int certificates = 1;

        // HTTPS for the names, issued by `ca` (the shared test CA when null).
        static Options https(std::vector<std::string> hostNames, const TestCA* ca = nullptr);
    };

    StandInServer();
    explicit StandInServer(Options options);
    ~StandInServer();
    StandInServer(const StandInServer&) = delete;
    StandInServer& operator=(const StandInServer&) = delete;

    // Routes: the method ("*" for any) and a pattern matched against the whole decoded path. The
    // first matching route answers; none answers 404.
    void route(std::string method, std::string pathPattern, Handler handler);
    void get(std::string pathPattern, Handler handler) {
        route("GET", std::move(pathPattern), std::move(handler));
    }
    void post(std::string pathPattern, Handler handler) {
        route("POST", std::move(pathPattern), std::move(handler));
    }

    int port() const { return port_; }
    bool isHTTPS() const { return options_.scheme == Scheme::HTTPS; }
    // "http://127.0.0.1:<port>" (or https); url() appends a path.
    std::string baseURL() const;
    std::string url(std::string_view path) const { return baseURL() + std::string(path); }
    // The DER of the server's certificate (HTTPS only).
    ns::Data certificateDER() const;
    std::string certificatePEM() const;

    // Puts the server behind host:port through the platform's host map until the server stops; the
    // answer is the base URL under that name ("https://api.kx.example" for port 443).
    std::string publish(std::string host, int port);

    std::vector<RecordedRequest> requests() const;
    std::size_t requestCount() const;
    std::optional<RecordedRequest> lastRequest() const;
    void clearRequests();
    // The client connections that sent requests (since the last clearRequests()).
    std::size_t connectionCount() const;
    // The bytes of answers' bodies handed to the connections so far (with an endless or huge body:
    // about what its client read before it stopped).
    std::uint64_t bodyBytesSent() const { return bodyBytesSent_; }

    void setFaults(Faults faults);
    void clearFaults();
    // Lets the requests held so far go on (see Faults::held).
    void releaseHeld();

    void stop();

private:
    struct Route {
        std::string method;
        std::regex pattern;
        Handler handler;
    };
    void dispatch(const httplib::Request& req, httplib::Response& res);
    bool waitFor(double seconds);                      // false when stopped meanwhile
    bool waitForReleaseAfter(std::uint64_t releases);  // false when stopped meanwhile
    void send(const httplib::Request& req, httplib::Response& res, Reply reply, const Faults* faults);

    static int chooseCertificate(SSL* ssl, void* server);

    Options options_;
    std::shared_ptr<Identity> identity_;
    std::vector<std::shared_ptr<Identity>> rotation_;  // with more than one certificate
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::uint64_t> bodyBytesSent_{0};
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;

    mutable std::mutex mutex_;
    std::condition_variable waiters_;  // woken on stop and on releaseHeld()
    bool stopping_ = false;
    std::uint64_t releases_ = 0;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> log_;
    std::set<std::pair<std::string, int>> connections_;  // address and port of each client
    std::vector<Faults> faults_;
    std::vector<std::pair<std::string, int>> published_;
};

// gzip (RFC 1952) of bytes, as servers send them.
std::string gzipCompress(std::string_view data);
// A zlib or gzip stream inflated; nullopt when it is not a whole, sound stream.
std::optional<std::string> inflateAny(std::string_view data);

}  // namespace testkit
