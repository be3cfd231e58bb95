// What a request through SDPHTTPSessionManager costs beside plain libcurl: 1,000 small GETs against a
// loopback stand-in server, one after another and 50 at a time, each way in the same run. Both
// sides keep at most 6 connections to the host (the session's default). libcurl runs twice: bare, and
// asking what the session asks (its Accept-Encoding, so the server gzips the answer as it does for the
// session). The ratios are counters: the session against libcurl with the same headers, the library
// against the session.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>
#include <sys/resource.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "bench/Ratios.h"
#include "http/SDPHTTPSessionManager.h"
#include "platform/runloop/RunLoop.h"

namespace {

constexpr int kRequests = 1000;
constexpr int kInFlight = 50;
constexpr long kConnectionsPerHost = 6;

// The stand-in answers small JSON on loopback. It sends without delay: with Nagle's algorithm on,
// every answer would wait for the client's delayed acknowledgement and both sides would measure that.
class SmallJSONServer {
public:
    SmallJSONServer() {
        server_.set_tcp_nodelay(true);
        server_.Get("/small", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"code":0,"msg":"ok","data":{"id":42}})", "application/json");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    std::string baseURL() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return baseURL() + path; }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Lives until the process ends, like the session it serves.
SmallJSONServer& server() {
    static SmallJSONServer* s = new SmallJSONServer();
    return *s;
}

std::shared_ptr<SDPHTTPSessionManager> manager() {
    static auto m = std::make_shared<SDPHTTPSessionManager>(ns::URL::URLWithString(server().baseURL()));
    return m;
}

// Runs `total` GETs through the manager with at most `width` in flight; false if one failed.
bool runManager(int total, int width) {
    int started = 0, finished = 0;
    bool ok = true;
    std::function<void()> next = [&] {
        if (started == total) return;
        ++started;
        manager()->GET(
            "small", ns::Value(),
            [&](const std::shared_ptr<ns::URLSessionDataTask>&, const ns::Value& reply) {
                ok = ok && reply["code"].intValue() == 0;
                ++finished;
                next();
            },
            [&](const std::shared_ptr<ns::URLSessionDataTask>&, const ns::Error&) {
                ok = false;
                ++finished;
                next();
            });
    };
    for (int i = 0; i < width; ++i) next();
    // Completions arrive on the main queue, which this loop serves.
    ns::RunLoop::runUntil([&] { return finished == total; }, 120);
    return ok && finished == total;
}

// The same through the platform's URL session alone (completion handlers on its own queue, moved to
// the main queue as the manager's are), to tell the platform's share from the library's.
bool runSession(int total, int width) {
    static auto session =
        ns::URLSession::sessionWithConfiguration(ns::URLSessionConfiguration::defaultSessionConfiguration());
    const ns::URLRequest request(ns::URL::URLWithString(server().url("/small")));
    int started = 0, finished = 0;
    bool ok = true;
    std::function<void()> next = [&] {
        if (started == total) return;
        ++started;
        session
            ->dataTaskWithRequest(request,
                                  [&](std::optional<ns::Data> data, std::shared_ptr<ns::URLResponse>,
                                      std::optional<ns::Error> error) {
                                      dispatch::Queue::main()->async([&, ok1 = data && !error] {
                                          ok = ok && ok1;
                                          ++finished;
                                          next();
                                      });
                                  })
            ->resume();
    };
    for (int i = 0; i < width; ++i) next();
    ns::RunLoop::runUntil([&] { return finished == total; }, 120);
    return ok && finished == total;
}

std::size_t discard(char*, std::size_t size, std::size_t count, void*) {
    return size * count;
}

// The same with a libcurl multi handle: `width` easy handles, each reused for its next request;
// `sameHeaders` asks for the encodings the session asks for.
bool runCurl(int total, int width, bool sameHeaders) {
    const std::string url = server().url("/small");
    CURLM* multi = curl_multi_init();
    curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, kConnectionsPerHost);
    int started = 0, finished = 0;
    bool ok = true;
    auto start = [&](CURL* easy) {
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, discard);
        if (sameHeaders) curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate, br");
        curl_multi_add_handle(multi, easy);
        ++started;
    };
    for (int i = 0; i < width && started < total; ++i) start(curl_easy_init());
    while (finished < total) {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* easy = message->easy_handle;
            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            ok = ok && message->data.result == CURLE_OK && status == 200;
            ++finished;
            curl_multi_remove_handle(multi, easy);
            if (started < total)
                start(easy);
            else
                curl_easy_cleanup(easy);
        }
        if (finished < total && !queued) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    curl_multi_cleanup(multi);
    return ok;
}

// The process's context switches (voluntary and not) and CPU time so far.
struct ProcessUsage {
    double contextSwitches = 0;
    double cpuMicroseconds = 0;

    static ProcessUsage now() {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        auto micros = [](const timeval& t) {
            return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec);
        };
        return {static_cast<double>(usage.ru_nvcsw + usage.ru_nivcsw),
                micros(usage.ru_utime) + micros(usage.ru_stime)};
    }
    ProcessUsage operator-(const ProcessUsage& earlier) const {
        return {contextSwitches - earlier.contextSwitches, cpuMicroseconds - earlier.cpuMicroseconds};
    }
};

// Times `run` (kRequests requests an iteration) under `name` and, when `baseline` ran before, prints
// the ratio of the times per request as `counter`.
template <class Run>
void measure(benchmark::State& state, Run run, const std::string& name, const std::string& baseline = {},
             const std::string& counter = {}) {
    const ProcessUsage before = ProcessUsage::now();
    double each = bench::measure(state, name, [&] {
        if (!run()) state.SkipWithError("a request failed");
    });
    // Thread wake-ups and CPU per request (the process's, the stand-in's included): steadier than the
    // wall time on a shared machine, and what the hand-offs between threads cost.
    const ProcessUsage used = ProcessUsage::now() - before;
    const double requests =
        static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1) * kRequests);
    state.counters["switches_per_request"] = used.contextSwitches / requests;
    state.counters["cpu_us_per_request"] = used.cpuMicroseconds / requests;
    if (auto base = bench::recorded(baseline); base && !baseline.empty())
        state.counters[counter] = each / *base;
    state.SetItemsProcessed(state.iterations() * kRequests);
    // Requests per second, inverted: the wall time of one request ("1.2ms").
    state.counters["time_per_request"] =
        benchmark::Counter(static_cast<double>(state.iterations() * kRequests),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CurlMultiSequentialGET(benchmark::State& state) {
    runCurl(10, 1, false);
    measure(
        state, [] { return runCurl(kRequests, 1, false); }, "curl-seq");
}

void BM_CurlMultiSameHeadersSequentialGET(benchmark::State& state) {
    runCurl(10, 1, true);
    measure(
        state, [] { return runCurl(kRequests, 1, true); }, "curl-same-seq");
}

void BM_URLSessionSequentialGET(benchmark::State& state) {
    ns::RunLoop::main();
    runSession(10, 1);
    measure(
        state, [] { return runSession(kRequests, 1); }, "session-seq", "curl-same-seq",
        "x_curl_same_headers");
}

void BM_SessionManagerSequentialGET(benchmark::State& state) {
    ns::RunLoop::main();
    runManager(10, 1);  // warm: the session and its connection exist before timing starts
    measure(
        state, [] { return runManager(kRequests, 1); }, "manager-seq", "session-seq", "x_session");
}

void BM_CurlMultiConcurrentGET(benchmark::State& state) {
    runCurl(kInFlight, kInFlight, false);
    measure(
        state, [] { return runCurl(kRequests, kInFlight, false); }, "curl-conc");
}

void BM_CurlMultiSameHeadersConcurrentGET(benchmark::State& state) {
    runCurl(kInFlight, kInFlight, true);
    measure(
        state, [] { return runCurl(kRequests, kInFlight, true); }, "curl-same-conc");
}

void BM_URLSessionConcurrentGET(benchmark::State& state) {
    ns::RunLoop::main();
    runSession(kInFlight, kInFlight);
    measure(
        state, [] { return runSession(kRequests, kInFlight); }, "session-conc", "curl-same-conc",
        "x_curl_same_headers");
}

void BM_SessionManagerConcurrentGET(benchmark::State& state) {
    ns::RunLoop::main();
    runManager(kInFlight, kInFlight);
    measure(
        state, [] { return runManager(kRequests, kInFlight); }, "manager-conc", "session-conc", "x_session");
}

// Baselines first: each ratio divides by one measured earlier in the same run.
BENCHMARK(BM_CurlMultiSequentialGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlMultiSameHeadersSequentialGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_URLSessionSequentialGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SessionManagerSequentialGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlMultiConcurrentGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CurlMultiSameHeadersConcurrentGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_URLSessionConcurrentGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_SessionManagerConcurrentGET)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
