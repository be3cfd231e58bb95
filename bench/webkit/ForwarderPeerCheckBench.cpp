// A page's connections through the page forwarder (50 requests, each on a connection of its own, as a
// page of 50 images) with 20,000 idle loopback TCP sockets open on the machine beside them, against
// none: the check of who made each connection asks the kernel for its one socket, so the sockets
// beside it cost nothing. The idle sockets are held by two helper processes (copies of this program),
// 10,000 each, within each process's descriptor limit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/webkit/PageForwarder.h"

extern char** environ;

namespace {

constexpr int kPageConnections = 50;
constexpr int kIdleSockets = 20'000;
constexpr int kHelpers = 2;
constexpr std::size_t kPictureBytes = 2048;

// Closes with a reset, so that neither end waits out TIME_WAIT: tens of thousands of connections
// made one after another would otherwise fill the ephemeral ports and slow every connect after them.
void closeAtOnce(int fd) {
    const linger now{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    ::close(fd);
}

// A connected loopback socket to `port`; -1 when none.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// A listener on loopback at an ephemeral port.
int listenOnLoopback(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof at;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd, 128) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &length) != 0)
        throw std::runtime_error("no loopback listener");
    port = ntohs(at.sin_port);
    return fd;
}

// The helper: holds `count` idle loopback sockets (connected pairs), says so on standard output, and
// keeps them until its standard input closes.
int holdSockets(int count) {
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
    int port = 0;
    const int listener = listenOnLoopback(port);
    std::vector<int> held;
    for (int i = 0; i < count / 2; ++i) {
        const int client = connectTo(port);
        const int accepted = client < 0 ? -1 : ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (accepted < 0) {
            std::fprintf(stderr, "held only %zu sockets: %s\n", held.size(), std::strerror(errno));
            return 1;
        }
        held.insert(held.end(), {client, accepted});
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char byte;
    while (::read(STDIN_FILENO, &byte, 1) > 0) {
    }
    return 0;
}

// Helpers holding kIdleSockets between them, until destroyed.
class IdleSockets {
public:
    IdleSockets() {
        for (int i = 0; i < kHelpers; ++i) {
            int in[2], out[2];
            if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
            posix_spawn_file_actions_t actions;
            posix_spawn_file_actions_init(&actions);
            posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
            posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
            const std::string count = std::to_string(kIdleSockets / kHelpers);
            char* argv[] = {const_cast<char*>("/proc/self/exe"), const_cast<char*>("--hold-sockets"),
                            const_cast<char*>(count.c_str()), nullptr};
            pid_t pid = 0;
            if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv, environ) != 0)
                throw std::runtime_error("spawn");
            posix_spawn_file_actions_destroy(&actions);
            ::close(in[0]);
            ::close(out[1]);
            helpers_.push_back({pid, in[1]});
            char ready[6] = {};
            pollfd wait{out[0], POLLIN, 0};
            const bool said = ::poll(&wait, 1, 120'000) > 0 && ::read(out[0], ready, 5) == 5;
            ::close(out[0]);
            if (!said || std::string(ready) != "ready")
                throw std::runtime_error("the sockets were not opened");
        }
    }
    ~IdleSockets() {
        for (const Helper& helper : helpers_) {
            ::close(helper.input);
            ::waitpid(helper.pid, nullptr, 0);
        }
    }

private:
    struct Helper {
        pid_t pid;
        int input;
    };
    std::vector<Helper> helpers_;
};

// The page's server: answers each request, one connection at a time, with a small picture's worth.
class PageServer {
public:
    PageServer() : listener_(listenOnLoopback(port_)), thread_([this] { serve(); }) {}
    ~PageServer() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(listener_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/image"; }

private:
    void serve() {
        const std::string answer =
            "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " + std::to_string(kPictureBytes) +
            "\r\n\r\n" + std::string(kPictureBytes, 'i');
        for (int fd; (fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; closeAtOnce(fd)) {
            std::string head;
            char buffer[4096];
            for (ssize_t got; head.find("\r\n\r\n") == std::string::npos &&
                              (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
                head.append(buffer, static_cast<std::size_t>(got));
            ::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL);
            // The forwarder ends the connection once its client has the answer.
            while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
            }
        }
    }
    int port_ = 0;
    const int listener_;
    std::thread thread_;
};

// Whether `answer` holds the page server's whole answer.
bool answeredWhole(const std::string& answer) {
    const std::size_t head = answer.find("\r\n\r\n");
    return head != std::string::npos && answer.compare(0, 15, "HTTP/1.1 200 OK") == 0 &&
           answer.size() - head - 4 == kPictureBytes;
}

// One request through the forwarder to the page's server, read to its end.
void fetchThrough(int proxyPort, const std::string& url) {
    const int fd = connectTo(proxyPort);
    if (fd < 0) throw std::runtime_error("no connection to the forwarder");
    const std::string request = "GET " + url + " HTTP/1.1\r\nHost: page\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        throw std::runtime_error("send");
    std::string answer;
    char buffer[4096];
    for (ssize_t got; !answeredWhole(answer) && (got = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(got));
    closeAtOnce(fd);
    if (!answeredWhole(answer)) throw std::runtime_error("not served: " + answer);
}

// The pages' times so far, without the idle sockets (false) and with them (true).
std::map<bool, std::vector<double>>& pageSeconds() {
    static std::map<bool, std::vector<double>> seconds;
    return seconds;
}

// The processor time the pages took, likewise.
std::map<bool, std::vector<double>>& pageCPUSeconds() {
    static std::map<bool, std::vector<double>> seconds;
    return seconds;
}

double processCPUSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                     values.end());
    return values[values.size() / 2];
}

void BM_PageThroughTheForwarder(benchmark::State& state) {
    const bool crowded = state.range(0) != 0;
    std::optional<IdleSockets> idle;
    if (crowded) idle.emplace();
    PageServer server;
    wk::detail::PageForwarder forwarder{wk::detail::ForwarderLimits{}};
    const std::string proxy = forwarder.proxyURI();
    const int proxyPort = std::stoi(proxy.substr(proxy.rfind(':') + 1));
    const std::string url = server.url();
    // A few pages first, untimed, while the forwarder's threads and the kernel's tables settle.
    for (int i = 0; i < 5 * kPageConnections; ++i) fetchThrough(proxyPort, url);
    // Every page's time, in every run of its kind: their median, unlike the fastest or the mean, moves
    // little with the other work of a shared machine.
    // The processor time of the whole process (the forwarder's threads and the kernel's work for them
    // included) is what the check costs, whatever the machine's other work makes the pages wait.
    std::vector<double>& pages = pageSeconds()[crowded];
    std::vector<double>& cpu = pageCPUSeconds()[crowded];
    for (auto _ : state) {
        const auto began = std::chrono::steady_clock::now();
        const double cpuBegan = processCPUSeconds();
        for (int i = 0; i < kPageConnections; ++i) fetchThrough(proxyPort, url);
        cpu.push_back(processCPUSeconds() - cpuBegan);
        pages.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
    }
    state.counters["median_page_ms"] = 1000 * median(pages);
    state.counters["median_page_cpu_ms"] = 1000 * median(cpu);
    if (crowded && !pageSeconds()[false].empty()) {
        state.counters["ratio_to_no_sockets"] = median(pages) / median(pageSeconds()[false]);
        state.counters["cpu_ratio_to_no_sockets"] = median(cpu) / median(pageCPUSeconds()[false]);
    }
}

// Without the sockets first, the baseline the crowded runs divide by; then each in turn, three times, so
// that a change in the machine's other work meets both alike (the last ratio is of all their pages).
BENCHMARK(BM_PageThroughTheForwarder)
    ->Arg(0)
    ->Arg(kIdleSockets)
    ->Arg(0)
    ->Arg(kIdleSockets)
    ->Arg(0)
    ->Arg(kIdleSockets)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(100);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--hold-sockets") == 0) return holdSockets(std::atoi(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
