#include "testkit/StandInServer.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/network/TLSLibrary.h"
#include "platform/network/URLHostMap.h"

namespace testkit {

namespace {

int localPort(int fd, bool peer) {
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    int rc = peer ? getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                  : getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    if (rc != 0) return -1;
    if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
    if (addr.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
    return -1;
}

// Shuts down the server's socket of the connection from `remotePort` (every accepted connection for
// -1), so that the client sees the connection close without an answer.
void dropConnection(int serverPort, int remotePort) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        int fd = std::atoi(entry->d_name);
        if (fd <= 2) continue;
        if (localPort(fd, false) != serverPort) continue;
        int peer = localPort(fd, true);
        if (peer >= 0 && (remotePort < 0 || peer == remotePort)) shutdown(fd, SHUT_RDWR);
    }
    closedir(dir);
}

// The HTTP library listens with a backlog of five connections: a browser engine opening its parallel
// connections while the accepting thread waits for a busy core would have its connection attempts
// dropped and retried a second later. Listening again on the bound socket widens the queue to the
// system's limit, as a production server's is.
void widenListenBacklog(int serverPort) {
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        if (fd <= 2 || localPort(fd, false) != serverPort) continue;
        int listening = 0;
        socklen_t size = sizeof listening;
        if (getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) == 0 && listening)
            listen(fd, SOMAXCONN);
    }
    closedir(dir);
}

// Kept-alive connections the server holds at once, and how long an idle one stays open.
constexpr std::size_t kMaxConnections = 1024;
constexpr time_t kIdleConnectionSeconds = 300;
// How long the server waits for a client that has started a request (or its TLS handshake) to send
// the next piece, or to take the next piece of an answer.
constexpr time_t kSlowClientSeconds = 120;

std::string garbage(std::size_t size) {
    std::string out(std::max<std::size_t>(size, 16), '\0');
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<char>((i * 131 + 0x8f) & 0xff);
    return out;
}

// A gzip member of `mebibytes` MiB of blanks, made from one compressed MiB repeated: a full flush
// ends each copy on a byte boundary with nothing carried over, so copies join into one stream.
struct GzipBomb {
    std::string head, block, tail;
    std::size_t copies = 0;

    explicit GzipBomb(std::size_t mebibytes) : copies(std::max<std::size_t>(mebibytes, 1)) {
        const std::string blanks(std::size_t(1) << 20, ' ');
        z_stream zs{};
        if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("gzip bomb: deflateInit2 failed");
        auto run = [&zs](const std::string& in, int flush) {
            std::string out(deflateBound(&zs, in.size()) + 64, '\0');
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
            zs.avail_in = static_cast<uInt>(in.size());
            zs.next_out = reinterpret_cast<Bytef*>(out.data());
            zs.avail_out = static_cast<uInt>(out.size());
            deflate(&zs, flush);
            out.resize(out.size() - zs.avail_out);
            return out;
        };
        block = run(blanks, Z_FULL_FLUSH);
        std::string last = run({}, Z_FINISH);
        deflateEnd(&zs);
        head = std::string("\x1f\x8b\x08\0\0\0\0\0\0\xff", 10);
        const uLong blockCrc = crc32(0, reinterpret_cast<const Bytef*>(blanks.data()), blanks.size());
        uLong crc = 0;
        for (std::size_t i = 0; i < copies; ++i) crc = crc32_combine(crc, blockCrc, blanks.size());
        const auto size = static_cast<std::uint32_t>(copies << 20);  // modulo 2^32, as gzip keeps it
        tail = last;
        for (std::uint32_t word : {static_cast<std::uint32_t>(crc), size})
            for (int i = 0; i < 4; ++i) tail += static_cast<char>((word >> (8 * i)) & 0xff);
    }
    std::size_t length() const { return head.size() + copies * block.size() + tail.size(); }
    // Up to `n` bytes from `offset`.
    std::string piece(std::size_t offset, std::size_t n) const {
        std::string out;
        while (out.size() < n && offset < length()) {
            const std::string* part = &head;
            std::size_t at = offset;
            if (at >= head.size()) {
                at -= head.size();
                if (at < copies * block.size()) {
                    part = &block;
                    at %= block.size();
                } else {
                    part = &tail;
                    at -= copies * block.size();
                }
            }
            const std::size_t take = std::min(n - out.size(), part->size() - at);
            out.append(*part, at, take);
            offset += take;
        }
        return out;
    }
};

// The server's workers, started as connections need them rather than all at once as httplib's own
// pool does: most stand-ins serve a handful of requests, and every thread costs a stack, and under
// AddressSanitizer its fake stack and their shadow, to start and to stop. A kept-alive connection
// holds its worker while it stays open, so workers start up to the connections the server allows.
class GrowingThreadPool final : public httplib::TaskQueue {
public:
    explicit GrowingThreadPool(std::size_t maxThreads) : maxThreads_(maxThreads) {}

    void enqueue(std::function<void()> job) override {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
        if (jobs_.size() > idle_ && threads_.size() < maxThreads_) threads_.emplace_back([this] { work(); });
        wake_.notify_one();
    }

    // Called by the server once it accepts no more connections: the jobs queued still run.
    void shutdown() override {
        {
            std::lock_guard lock(mutex_);
            shuttingDown_ = true;
        }
        wake_.notify_all();
        for (std::thread& thread : threads_) thread.join();
    }

private:
    void work() {
        std::unique_lock lock(mutex_);
        for (;;) {
            ++idle_;
            wake_.wait(lock, [this] { return !jobs_.empty() || shuttingDown_; });
            --idle_;
            if (jobs_.empty()) return;
            std::function<void()> job = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            job();
            lock.lock();
        }
    }

    const std::size_t maxThreads_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool shuttingDown_ = false;
};

}  // namespace

std::string gzipCompress(std::string_view data) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("gzip: deflateInit2 failed");
    std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("gzip: deflate failed");
    return out;
}

std::optional<std::string> inflateAny(std::string_view data) {
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK) return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int status = Z_OK;
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer);
        stream.avail_out = sizeof buffer;
        status = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - stream.avail_out);
    }
    inflateEnd(&stream);
    if (status != Z_STREAM_END) return std::nullopt;
    return out;
}

std::optional<std::string> RecordedRequest::param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    return std::nullopt;
}

nlohmann::json RecordedRequest::json() const {
    return nlohmann::json::parse(body, nullptr, false).is_discarded() ? nlohmann::json()
                                                                      : nlohmann::json::parse(body);
}

Reply Reply::text(std::string body, int status) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

Reply Reply::html(std::string body, int status) {
    Reply r = text(std::move(body), status);
    r.contentType = "text/html";
    return r;
}

Reply Reply::json(const nlohmann::json& value, int status) {
    Reply r;
    r.status = status;
    r.contentType = "application/json";
    r.body = value.dump();
    return r;
}

Reply Reply::redirect(std::string location, int status) {
    Reply r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
}

Reply Reply::withStatus(int status) {
    Reply r;
    r.status = status;
    return r;
}

Reply& Reply::header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
}

Faults Faults::answering(int status, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.status = status;
    return f;
}

Faults Faults::delayed(double seconds, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.delaySeconds = seconds;
    return f;
}

Faults Faults::holding(std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.held = true;
    return f;
}

Faults Faults::dropped(std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.dropConnection = true;
    return f;
}

Faults Faults::truncated(std::size_t after, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.truncateAfter = after;
    return f;
}

Faults Faults::garbage(std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.garbageBody = true;
    return f;
}

Faults Faults::endlessBody(std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.endless = true;
    return f;
}

Faults Faults::padded(std::size_t length, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.paddedTo = length;
    return f;
}

Faults Faults::gzipBombOf(std::size_t inflatedLength, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.gzipBomb = inflatedLength;
    return f;
}

Faults Faults::redirecting(std::string location, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.redirectTo = std::move(location);
    return f;
}

Faults Faults::headerBlockOf(std::size_t length, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.headerBlock = length;
    return f;
}

Faults Faults::paced(std::size_t length, double bytesPerSecond, std::string pathPattern) {
    Faults f = padded(length, std::move(pathPattern));
    f.bytesPerSecond = bytesPerSecond;
    return f;
}

Faults Faults::dribbled(double secondsPerByte, std::string pathPattern) {
    Faults f;
    f.pathPattern = std::move(pathPattern);
    f.dribbleInterval = secondsPerByte;
    return f;
}

std::vector<BoundCase> boundCases(std::size_t limit, const std::string& pathPattern) {
    return {
        {"endless chunked", Faults::endlessBody(pathPattern), false},
        {"one byte over", Faults::padded(limit + 1, pathPattern), false},
        {"exactly at", Faults::padded(limit, pathPattern), true},
        {"gzip bomb", Faults::gzipBombOf(64 * limit, pathPattern), false},
    };
}

StandInServer::Options StandInServer::Options::https(std::vector<std::string> hostNames, const TestCA* ca) {
    Options o;
    o.scheme = Scheme::HTTPS;
    o.hostNames = std::move(hostNames);
    o.ca = ca;
    return o;
}

StandInServer::StandInServer() : StandInServer(Options{}) {}

StandInServer::StandInServer(Options options) : options_(std::move(options)) {
    ns::detail::keepTLSLibraryUntilExit();
    if (options_.scheme == Scheme::HTTPS) {
        const TestCA& ca = options_.ca ? *options_.ca : TestCA::shared();
        if (!options_.ca) TestCA::shared().install();
        identity_ =
            ca.issue(options_.hostNames, options_.certificateValidFromDays, options_.certificateValidToDays);
        auto ssl = std::make_unique<httplib::SSLServer>(identity_->certificate(), identity_->key());
        if (options_.certificates > 1) {
            rotation_.push_back(identity_);
            while (rotation_.size() < static_cast<std::size_t>(options_.certificates))
                rotation_.push_back(ca.issue(options_.hostNames, options_.certificateValidFromDays,
                                             options_.certificateValidToDays));
            if (ssl->is_valid())
                SSL_CTX_set_cert_cb(ssl->ssl_context(), &StandInServer::chooseCertificate, this);
        }
        server_ = std::move(ssl);
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    if (!server_->is_valid()) throw std::runtime_error("StandInServer: cannot set up the server");
    // A kept-alive connection holds a worker for as long as it stays open: as many as a production
    // server's connection limit, so that clients that keep their connections never queue behind them.
    server_->new_task_queue = [] { return new GrowingThreadPool(kMaxConnections); };
    // An answer written in pieces must not wait for the client's delayed acknowledgement.
    server_->set_tcp_nodelay(true);
    // A server that closes an idle connection races the client's next request on it, which then
    // fails as "connection terminated". Real servers keep idle connections longer than clients do
    // (libcurl reuses one idle for up to 118 s, the web engine's HTTP library for 60 s), so the
    // client closes first; stop() still ends kept-alive connections at once.
    server_->set_keep_alive_timeout(kIdleConnectionSeconds);
    // A client under a sanitizer on a busy machine may take seconds over its handshake (its trust
    // question waits for the main thread) or between the pieces of a request: give it more than a
    // real server's minute rather than the library's five seconds, after which it would see the
    // connection lost.
    server_->set_read_timeout(kSlowClientSeconds);
    server_->set_write_timeout(kSlowClientSeconds);
    server_->set_keep_alive_max_count(1000);  // as a production web server allows
    server_->set_payload_max_length(std::size_t(512) * 1024 * 1024);
    auto handler = [this](const httplib::Request& req, httplib::Response& res) { dispatch(req, res); };
    server_->Get(".*", handler);
    server_->Post(".*", handler);
    server_->Put(".*", handler);
    server_->Patch(".*", handler);
    server_->Delete(".*", handler);
    server_->Options(".*", handler);
    port_ = server_->bind_to_any_port(options_.address);
    if (port_ <= 0) throw std::runtime_error("StandInServer: cannot bind to " + options_.address);
    widenListenBacklog(port_);
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // A stop before the loop runs would be lost: wait until the server listens.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_->is_running() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int StandInServer::chooseCertificate(SSL* ssl, void* server) {
    auto* self = static_cast<StandInServer*>(server);
    const Identity& identity = *self->rotation_[std::min(self->handshakes_++, self->rotation_.size() - 1)];
    return SSL_use_certificate(ssl, identity.certificate()) == 1 &&
           SSL_use_PrivateKey(ssl, identity.key()) == 1;
}

StandInServer::~StandInServer() {
    stop();
}

void StandInServer::stop() {
    std::vector<std::pair<std::string, int>> published;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        published.swap(published_);
    }
    waiters_.notify_all();
    for (const auto& [host, port] : published) ns::URLHostMap::shared().unmap(host, port);
    if (thread_.joinable()) {
        server_->stop();
        // Kept-alive connections would hold the server's threads until their idle time-out.
        dropConnection(port_, -1);
        thread_.join();
    }
}

void StandInServer::route(std::string method, std::string pathPattern, Handler handler) {
    std::lock_guard lock(mutex_);
    routes_.push_back({std::move(method), std::regex(pathPattern), std::move(handler)});
}

std::string StandInServer::baseURL() const {
    return (isHTTPS() ? "https://" : "http://") + options_.urlHost() + ":" + std::to_string(port_);
}

ns::Data StandInServer::certificateDER() const {
    return identity_ ? identity_->certificateDER() : ns::Data();
}

std::string StandInServer::certificatePEM() const {
    return identity_ ? identity_->certificatePEM() : std::string();
}

std::string StandInServer::publish(std::string host, int port) {
    ns::URLHostMap::shared().map(host, port, {options_.address, port_});
    std::string scheme = isHTTPS() ? "https" : "http";
    bool defaultPort = (isHTTPS() && port == 443) || (!isHTTPS() && port == 80);
    std::string base = scheme + "://" + host + (defaultPort ? "" : ":" + std::to_string(port));
    std::lock_guard lock(mutex_);
    published_.emplace_back(std::move(host), port);
    return base;
}

std::vector<RecordedRequest> StandInServer::requests() const {
    std::lock_guard lock(mutex_);
    return log_;
}

std::size_t StandInServer::requestCount() const {
    std::lock_guard lock(mutex_);
    return log_.size();
}

std::optional<RecordedRequest> StandInServer::lastRequest() const {
    std::lock_guard lock(mutex_);
    if (log_.empty()) return std::nullopt;
    return log_.back();
}

void StandInServer::clearRequests() {
    std::lock_guard lock(mutex_);
    log_.clear();
    connections_.clear();
}

std::size_t StandInServer::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

void StandInServer::setFaults(Faults faults) {
    std::lock_guard lock(mutex_);
    std::erase_if(faults_, [&](const Faults& f) { return f.pathPattern == faults.pathPattern; });
    faults_.push_back(std::move(faults));
}

void StandInServer::clearFaults() {
    std::lock_guard lock(mutex_);
    faults_.clear();
}

void StandInServer::releaseHeld() {
    {
        std::lock_guard lock(mutex_);
        ++releases_;
    }
    waiters_.notify_all();
}

bool StandInServer::waitForReleaseAfter(std::uint64_t releases) {
    std::unique_lock lock(mutex_);
    waiters_.wait(lock, [&] { return stopping_ || releases_ != releases; });
    return !stopping_;
}

bool StandInServer::waitFor(double seconds) {
    std::unique_lock lock(mutex_);
    return !waiters_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stopping_; });
}

void StandInServer::dispatch(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.method = req.method;
    rec.path = req.path;
    rec.target = req.target;
    if (auto q = req.target.find('?'); q != std::string::npos) rec.query = req.target.substr(q + 1);
    for (const auto& [name, value] : req.headers) rec.headers.add(name, value);
    rec.body = req.body;
    for (const auto& [name, value] : req.params) rec.params.emplace_back(name, value);

    Handler handler;
    std::optional<Faults> faults;
    std::uint64_t releasesAtArrival = 0;
    {
        std::lock_guard lock(mutex_);
        for (const auto& f : faults_) {
            if (f.pathPattern.empty() || std::regex_match(rec.path, std::regex(f.pathPattern))) {
                faults = f;
                break;
            }
        }
        for (const auto& r : routes_) {
            std::smatch m;
            if ((r.method == "*" || r.method == req.method || (req.method == "HEAD" && r.method == "GET")) &&
                std::regex_match(rec.path, m, r.pattern)) {
                for (std::size_t i = 1; i < m.size(); ++i) rec.captures.push_back(m[i].str());
                handler = r.handler;
                break;
            }
        }
        log_.push_back(rec);
        connections_.emplace(req.remote_addr, req.remote_port);
        releasesAtArrival = releases_;
    }

    if (faults && ((faults->delaySeconds > 0 && !waitFor(faults->delaySeconds)) ||
                   (faults->held && !waitForReleaseAfter(releasesAtArrival)))) {
        dropConnection(port_, req.remote_port);
        return;
    }
    if (faults && faults->dropConnection) {
        dropConnection(port_, req.remote_port);
        return;
    }
    Reply reply;
    if (faults && faults->redirectTo) {
        reply = Reply::redirect(*faults->redirectTo, faults->status.value_or(302));
    } else if (faults && faults->status) {
        reply = Reply::withStatus(*faults->status);
    } else if (handler) {
        reply = handler(rec);
    } else {
        reply = Reply::text("not found", 404);
    }
    send(req, res, std::move(reply), faults ? &*faults : nullptr);
}

void StandInServer::send(const httplib::Request& req, httplib::Response& res, Reply reply,
                         const Faults* faults) {
    res.status = reply.status;
    // A reply that ignores ranges or states its own Content-Range goes uncut (request: const to routes).
    if (reply.ignoresRange) const_cast<httplib::Request&>(req).ranges.clear();
    for (const auto& [name, value] : reply.headers) {
        if (ns::equalsIgnoringASCIICase(name, "Content-Range"))
            const_cast<httplib::Request&>(req).ranges.clear();
    }
    for (const auto& [name, value] : reply.headers) {
        if (ns::equalsIgnoringASCIICase(name, "Location")) {
            res.set_header("Location", value);
        } else {
            res.headers.emplace(name, value);
        }
    }
    if (faults && faults->headerBlock) {
        const std::string line(1000, 'x');
        for (std::size_t i = 0; i * line.size() < *faults->headerBlock; ++i)
            res.headers.emplace("X-Filler-" + std::to_string(i), line);
    }
    if (faults && faults->garbageBody) {
        reply.body = garbage(reply.stream ? reply.streamLength : reply.body.size());
        reply.stream = nullptr;
    }
    if (faults && faults->endless && req.method != "HEAD") {
        // Ends only when the client goes (or the server stops and drops the connection).
        auto body = std::make_shared<std::string>(reply.stream ? std::string() : std::move(reply.body));
        const std::optional<double> pace = faults->bytesPerSecond;
        res.set_chunked_content_provider(
            reply.contentType, [this, body, pace](std::size_t offset, httplib::DataSink& sink) {
                static const std::string blanks(64 * 1024, ' ');
                const bool own = offset < body->size();
                const std::size_t n = own ? body->size() - offset : blanks.size();
                if (!sink.write(own ? body->data() + offset : blanks.data(), n)) return false;
                bodyBytesSent_ += n;
                return !pace || waitFor(static_cast<double>(n) / *pace);
            });
        return;
    }
    if (faults && faults->gzipBomb) {
        auto bomb = std::make_shared<GzipBomb>((*faults->gzipBomb + (std::size_t(1) << 20) - 1) >> 20);
        res.set_header("Content-Encoding", "gzip");
        reply.body.clear();
        reply.stream = [bomb](std::size_t offset, std::size_t n) { return bomb->piece(offset, n); };
        reply.streamLength = bomb->length();
    }
    if (faults && faults->paddedTo) {
        const std::size_t own = reply.stream ? reply.streamLength : reply.body.size();
        const std::size_t length = std::max(own, *faults->paddedTo);
        if (!reply.stream && reply.gzip) {
            // Padded before the encoding; a few MiB at most, so kept whole.
            reply.body.append(length - own, ' ');
        } else if (!reply.stream) {
            // Made as it goes: a page of hundreds of MiB is not held by the server.
            reply.stream = [body = std::make_shared<std::string>(std::move(reply.body)), own](
                               std::size_t offset, std::size_t n) {
                return offset >= own ? std::string(n, ' ') : body->substr(offset, std::min(n, own - offset));
            };
            reply.body.clear();
            reply.streamLength = length;
        } else {
            reply.stream = [inner = std::move(reply.stream), own](std::size_t offset, std::size_t n) {
                return offset >= own ? std::string(n, ' ') : inner(offset, std::min(n, own - offset));
            };
            reply.streamLength = length;
        }
    }
    if (reply.gzip && !reply.stream) {
        reply.body = gzipCompress(reply.body);
        res.set_header("Content-Encoding", "gzip");
    }
    std::size_t length = reply.stream ? reply.streamLength : reply.body.size();
    std::size_t limit = faults && faults->truncateAfter ? std::min(*faults->truncateAfter, length) : length;
    if (length == 0 || req.method == "HEAD") {
        res.set_content(req.method == "HEAD" ? std::string() : reply.body, reply.contentType);
        return;
    }
    // A provider of known length: the kit decides the encoding, and a truncation can stop midway.
    auto body = std::make_shared<std::string>(std::move(reply.body));
    auto stream = std::move(reply.stream);
    const std::optional<double> dribble = faults ? faults->dribbleInterval : std::nullopt;
    const std::optional<double> pace = faults ? faults->bytesPerSecond : std::nullopt;
    res.set_content_provider(
        length, reply.contentType,
        [this, body, stream, limit, dribble, pace](std::size_t offset, std::size_t want,
                                                   httplib::DataSink& sink) {
            if (offset >= limit) return false;
            if (dribble && !waitFor(*dribble)) return false;
            std::size_t n = std::min({want, limit - offset, std::size_t(dribble ? 1 : 64 * 1024)});
            if (stream) {
                std::string piece = stream(offset, n);
                // A stream with nothing more to give ends the answer (the connection closes).
                if (piece.empty() || !sink.write(piece.data(), piece.size())) return false;
                n = piece.size();
            } else if (!sink.write(body->data() + offset, n)) {
                return false;
            }
            bodyBytesSent_ += n;
            return !pace || waitFor(static_cast<double>(n) / *pace);
        });
}

}  // namespace testkit

// The stand-ins' HTTP library is a prebuilt shared library without ThreadSanitizer's
// instrumentation; its own internals are not ours to check.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libcpp-httplib.so\nrace:libcpp-httplib.so\n";
}
