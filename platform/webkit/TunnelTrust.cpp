/*
 * Before the engine opens a tunnel to a TLS server, fetches that server's certificate chain on a
 * connection of its own, has it evaluated for the host, and hands a verified certificate to the
 * engine on the main loop. beforeTunnel keys each check by lower-case host and port. The first
 * caller records a Signal in checking_ and runs check(). Later callers for the same server poll
 * that Signal instead of checking again. check() calls fetchServerChain, trustedForHost and
 * engineCertificate, then tell_, and waits on a second Signal that the engine's callback raises.
 * Success is remembered in taken_ until forget clears the host.
 */
#include "platform/webkit/TunnelTrust.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/network/TLSLibrary.h"
#include "platform/text/Strings.h"
#include "platform/webkit/Engine.h"

namespace wk::detail {

namespace {

// The engine sends no server name for an address, as TLS has it.
bool isAddressLiteral(const std::string& host) {
    in_addr v4{};
    in6_addr v6{};
    return inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1;
}

// OpenSSL writes to its socket with write(): a server that left meanwhile raises SIGPIPE, which would end
// the process. It is held on this thread while the handshake runs, and one raised is taken away.
class PipeSignalHeld {
public:
    // pthread_sigmask acts on the calling thread alone, so a SIGPIPE raised by a write on this
    // thread stays pending instead of being delivered; the earlier mask is kept in before_.
    PipeSignalHeld() {
        sigemptyset(&pipe_);
        sigaddset(&pipe_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_, &before_);
    }
    ~PipeSignalHeld() {
        const timespec none{};
        // With a zero timeout sigtimedwait only polls: it takes each pending SIGPIPE and returns
        // -1 once none is left, so restoring the earlier mask next cannot deliver one.
        while (sigtimedwait(&pipe_, nullptr, &none) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_{}, before_{};
};

// Reads the earliest error OpenSSL queued since the last ERR_clear_error; none queued means the
// handshake stopped without OpenSSL recording a reason. The text is cut to fit the 256-byte
// buffer.
std::string handshakeFailure() {
    const unsigned long error = ERR_get_error();
    if (!error) return "the server ended the handshake";
    char text[256];
    ERR_error_string_n(error, text, sizeof text);
    return text;
}

}  // namespace

// Readable once raised, for good: polled by each waiter, and shared with whoever raises it later, when
// the waits may have given up.
class TunnelTrust::Signal {
public:
    // eventfd may fail and leave fd_ at -1; callers test fd() >= 0 before they rely on it.
    Signal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Signal() {
        if (fd_ >= 0) ::close(fd_);
    }
    Signal(const Signal&) = delete;
    Signal& operator=(const Signal&) = delete;
    int fd() const { return fd_; }
    // Nothing ever reads the counter, so after one write the descriptor polls readable for every
    // waiter, including those that come later.
    void raise() {
        const std::uint64_t one = 1;
        if (::write(fd_, &one, sizeof one) < 0) ns::Log("wk: a tunnel's check could not signal its end");
    }

private:
    const int fd_;
};

// A connect that fails returns none with `why` empty, which check() takes as an unreachable server
// and does not log.
std::optional<ServerChain> fetchServerChain(const std::string& host, int port,
                                            std::chrono::steady_clock::time_point deadline,
                                            const SocketWait& wait, std::string& why) {
    // `why` stays empty only while every step succeeds; it is also the handshake loop's condition.
    why.clear();
    const int fd = connectToServer(host, port, deadline, wait);
    if (fd < 0) return std::nullopt;
    std::optional<ServerChain> chain;
    {
        ns::detail::TLSUse use;
        const PipeSignalHeld held;
        SSL_CTX* context = SSL_CTX_new(TLS_client_method());
        // Any setup failure sets `why`, which skips the handshake and the chain, yet tls and
        // context are still freed below (OpenSSL's free functions accept null).
        SSL* tls = context ? SSL_new(context) : nullptr;
        if (!tls || SSL_set_fd(tls, fd) != 1 ||
            (!isAddressLiteral(host) && SSL_set_tlsext_host_name(tls, host.c_str()) != 1))
            why = "no TLS client could be set up";
        // The chain is all it asks for: any the server presents is taken, and evaluated after.
        while (why.empty()) {
            // Cleared before each attempt so that handshakeFailure reports this attempt's error
            // and not an older one.
            ERR_clear_error();
            const int done = SSL_connect(tls);
            if (done == 1) break;
            // WANT_READ waits for the socket to be readable and WANT_WRITE for it to be writable;
            // any other result ends the loop with OpenSSL's reason, and a wait that gives up ends
            // it with the deadline message.
            const int error = SSL_get_error(tls, done);
            const short events = error == SSL_ERROR_WANT_READ    ? POLLIN
                                 : error == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                                 : 0;
            if (!events)
                why = "no TLS handshake: " + handshakeFailure();
            else if (!wait(fd, events, deadline))
                why = "no TLS handshake by the deadline";
        }
        if (why.empty()) {
            chain.emplace();
            // On the client side this stack includes the server's own certificate; it belongs to
            // the SSL object and is not freed here.
            STACK_OF(X509)* presented = SSL_get_peer_cert_chain(tls);
            // At most kMostChainCertificates are kept. A certificate that fails to encode (length
            // 0 or less) is skipped.
            for (int i = 0; presented && i < sk_X509_num(presented) && chain->size() < kMostChainCertificates;
                 ++i) {
                unsigned char* der = nullptr;
                // With `der` null, i2d_X509 allocates the buffer it writes; it is copied into the
                // chain and then released by OPENSSL_free.
                const int length = i2d_X509(sk_X509_value(presented, i), &der);
                if (length > 0) chain->emplace_back(der, der + length);
                OPENSSL_free(der);
            }
            if (chain->empty()) {
                why = "the server presented no certificate";
                chain.reset();
            }
            // Reached only after a completed handshake.
            SSL_shutdown(tls);  // its close notify, not waited for
        }
        SSL_free(tls);
        SSL_CTX_free(context);
    }
    ::close(fd);
    return chain;
}

// Built on first use and never destroyed, so the callbacks stay valid while other threads run at
// exit.
TunnelTrust& TunnelTrust::shared() {
    static kx::NoDestructor<TunnelTrust> trust(
        [] { return Engine::running(); },
        [](std::shared_ptr<GTlsCertificate> certificate, const std::string& host,
           std::function<void()> taken) {
            // The engine is the main thread's: the certificate is handed over on its next turn.
            struct HandOver {
                std::shared_ptr<GTlsCertificate> certificate;
                std::string host;
                std::function<void()> taken;
            };
            // The idle source runs once (G_SOURCE_REMOVE) on the thread that iterates the default
            // context. Its destroy notify deletes the HandOver whether or not the callback ran.
            GSource* source = g_idle_source_new();
            g_source_set_callback(
                source,
                [](gpointer data) -> gboolean {
                    auto* handOver = static_cast<HandOver*>(data);
                    Engine::acceptVerified(handOver->certificate.get(), handOver->host,
                                           std::move(handOver->taken));
                    return G_SOURCE_REMOVE;
                },
                new HandOver{std::move(certificate), host, std::move(taken)},
                [](gpointer data) { delete static_cast<HandOver*>(data); });
            g_source_attach(source, g_main_context_default());
            // After attaching, the context holds the source's only reference.
            g_source_unref(source);
        });
    return *trust;
}

TunnelTrust::TunnelTrust(Listening listening, Tell tell)
    : listening_(std::move(listening)), tell_(std::move(tell)) {}

void TunnelTrust::beforeTunnel(const std::string& host, int port,
                               std::chrono::steady_clock::time_point deadline, const SocketWait& wait) {
    // Lower-casing makes "Example.COM" and "example.com" share one check; check() still receives
    // the host as given.
    const Server server{ns::str::lowercase(host), port};
    const bool listening = listening_();
    std::shared_ptr<Signal> ongoing, mine;
    {
        ns::Locker locker(lock_);
        // When no engine runs, or the engine already took this server's chain, the tunnel goes on
        // at once without a check.
        if (taken_.count(server) || !listening) return;
        if (auto found = checking_.find(server); found != checking_.end())
            ongoing = found->second;
        else
            mine = checking_[server] = std::make_shared<Signal>();
    }
    // The engine opens a few connections to a server at once: one check answers them all.
    if (ongoing) {
        // The waiter does not learn whether the check succeeded; it returns when the Signal is
        // raised or when `wait` gives up.
        wait(ongoing->fd(), POLLIN, deadline);
        return;
    }
    // A Signal whose eventfd could not be made skips the check, but its entry is still erased
    // below.
    const bool took = mine->fd() >= 0 && check(host, port, deadline, wait);
    {
        ns::Locker locker(lock_);
        // The entry is erased, and a success recorded, under one lock before the Signal is raised.
        // A caller woken by the raise then finds the server either in taken_ or free to check
        // again. A failed check is not remembered, so the next tunnel checks again.
        checking_.erase(server);
        if (took) taken_.insert(server);
    }
    mine->raise();
}

bool TunnelTrust::check(const std::string& host, int port, std::chrono::steady_clock::time_point deadline,
                        const SocketWait& wait) {
    const std::string named = host + ":" + std::to_string(port);
    std::string why;
    const std::optional<ServerChain> chain = fetchServerChain(host, port, deadline, wait, why);
    // A chain that is missing with `why` empty means the server could not be reached.
    if (!chain) {
        // One that cannot be reached fails the tunnel as it is.
        if (!why.empty())
            ns::Log("wk: could not check the certificate of " + named +
                    " before the engine's handshake: " + why);
        return false;
    }
    if (!trustedForHost(*chain, host)) return false;
    std::shared_ptr<GTlsCertificate> certificate = engineCertificate(*chain);
    // The lambda shares this Signal, so a callback that arrives after the deadline still finds it
    // alive.
    auto taken = std::make_shared<Signal>();
    if (!certificate || taken->fd() < 0) return false;
    tell_(std::move(certificate), host, [taken] { taken->raise(); });
    // If the engine has not taken the certificate by the deadline, the result is false and the
    // server stays unrecorded.
    if (!wait(taken->fd(), POLLIN, deadline)) {
        ns::Log("wk: the engine had not taken the certificate of " + named + " when its tunnel went on");
        return false;
    }
    return true;
}

void TunnelTrust::forget(const std::string& host) {
    // Lower-cased as beforeTunnel does; every port of the host is dropped, and a check still
    // running is not affected.
    const std::string lower = ns::str::lowercase(host);
    ns::Locker locker(lock_);
    std::erase_if(taken_, [&](const Server& server) { return server.first == lower; });
}

}  // namespace wk::detail
