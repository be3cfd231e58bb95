// What 100 answers that each set a cookie cost the loads that carry them when the jar is near its caps
// (1,043 cookies of about 4 kB in 21 domains, a cookie file of 4.3 MB): the time the 100 setCookies
// calls take on the loading thread, the time until the file holds them (the store ends, writing what
// is left), the count of file writes, and how far the process's peak memory grew meanwhile.
#include <benchmark/benchmark.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/foundation/Environment.h"
#include "platform/network/HTTPCookie.h"
#include "platform/storage/Sandbox.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kDomains = 21;
constexpr int kCookies = 1043;
constexpr int kAnswers = 100;

std::string domainOf(int i) {
    return "d" + std::to_string(10 + i / 50) + ".bench.example";
}

std::shared_ptr<ns::HTTPCookie> cookie(int i, const std::string& value) {
    return ns::HTTPCookie::cookieWithProperties({{ns::HTTPCookieName, "c" + std::to_string(1000 + i)},
                                                 {ns::HTTPCookieValue, value},
                                                 {ns::HTTPCookieDomain, domainOf(i)},
                                                 {ns::HTTPCookiePath, "/"},
                                                 {ns::HTTPCookieMaximumAge, "86400"}});
}

// The process's store for `home`; the store before it ends.
std::shared_ptr<ns::HTTPCookieStorage> storeOf(const std::string& home) {
    ns::setEnvironmentValue("KX_HOME", home);
    return ns::HTTPCookieStorage::sharedHTTPCookieStorage();
}

double peakMB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_HundredAnswersNearTheCaps(benchmark::State& state) {
    std::string pattern = (fs::temp_directory_path() / "kx-cookiebench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    const fs::path root = pattern;
    const std::string home = (root / "home").string(), elsewhere = (root / "elsewhere").string();
    {
        // The jar near its caps, on disk.
        auto store = storeOf(home);
        store->setCookieAcceptPolicy(ns::HTTPCookieAcceptPolicy::Always);
        std::vector<std::shared_ptr<ns::HTTPCookie>> all;
        for (int i = 0; i < kCookies; ++i) all.push_back(cookie(i, std::string(3990, 'v')));
        store->setCookies(all, *ns::URL::URLWithString("https://" + domainOf(0) + "/"), std::nullopt);
        if (store->cookies().size() != std::size_t(kCookies)) throw std::runtime_error("jar");
    }
    storeOf(elsewhere);
    const std::string file = home + "/Library/Cookies/Cookies.json";
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, (home + "/Library/Cookies").c_str(), IN_MOVED_TO | IN_CLOSE_WRITE);
    double answersSeconds = 0, untilWrittenSeconds = 0, peakGrowth = 0;
    long writes = 0;
    for (auto _ : state) {
        auto store = storeOf(home);
        if (store->cookies().size() != std::size_t(kCookies)) throw std::runtime_error("reload");
        const double peakBefore = peakMB();
        const auto begin = Clock::now();
        for (int a = 0; a < kAnswers; ++a) {
            const int i = (a * 37) % kCookies;
            const auto url = *ns::URL::URLWithString("https://" + domainOf(i) + "/");
            store->setCookies({cookie(i, std::string(3990, char('a' + a % 26)))}, url, std::nullopt);
        }
        const auto answered = Clock::now();
        store.reset();
        storeOf(elsewhere);  // the store of `home` ends and writes what is left
        const auto written = Clock::now();
        answersSeconds += std::chrono::duration<double>(answered - begin).count();
        untilWrittenSeconds += std::chrono::duration<double>(written - begin).count();
        peakGrowth = std::max(peakGrowth, peakMB() - peakBefore);
        char buffer[4096];
        for (ssize_t n; (n = read(watch, buffer, sizeof buffer)) > 0;)
            for (char* p = buffer; p < buffer + n;
                 p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
                if (reinterpret_cast<inotify_event*>(p)->mask & IN_MOVED_TO) ++writes;
    }
    close(watch);
    const double runs = static_cast<double>(state.iterations());
    state.counters["answers_ms"] = 1000 * answersSeconds / runs;
    state.counters["until_written_ms"] = 1000 * untilWrittenSeconds / runs;
    state.counters["file_writes"] = static_cast<double>(writes) / runs;
    state.counters["peak_growth_MB"] = peakGrowth;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(file)) / 1e6;
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

BENCHMARK(BM_HundredAnswersNearTheCaps)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
