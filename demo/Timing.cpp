/*
 * Prints timestamped steps for --timing. mark() writes each step with the milliseconds since the
 * start given to start(), under one mutex so that lines from several threads do not mix, and
 * flushes at once. start() records the origin, then turns printing on with a release store that
 * on() reads with acquire, so any thread that sees it on also sees the origin. Only then does it
 * hook loads, pairing each start with its end in a shared map to get the round trip. LineStamps
 * makes each finished line written through a stream one step.
 */
#include "demo/Timing.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <utility>

#include "platform/network/LoadObserver.h"
#include "platform/network/URL.h"

namespace Timing {

namespace {

std::atomic<bool> started{false};
std::chrono::steady_clock::time_point origin;  // written once, before `started` is set
std::mutex printing;

// "GET host/path" of a load.
std::string what(const ns::LoadEvent& event) {
    const std::optional<ns::URL> url = ns::URL::URLWithString(event.url);
    return event.method + " " + (url ? url->host() + url->path() : event.url);
}

// Every load of the process, whichever client or web view makes it: when it is asked, and when it
// ends with its answer and round trip. The engine's loads are marked "web", the others "server".
void watchLoads() {
    struct Asked {
        std::mutex mutex;
        // Keyed by the engine flag and the load id, since the engine's loads are numbered apart
        // from the others. An entry lives from its load's start to its end.
        std::map<std::pair<bool, std::uint64_t>, std::chrono::steady_clock::time_point> when;
    };
    static Asked* asked = new Asked;  // heard on loading threads until the process exits
    ns::addLoadObserver([](const ns::LoadEvent& event) {
        const std::string side = event.web ? "web: " : "server: ";
        const auto key = std::make_pair(event.web, event.load);
        if (event.kind == ns::LoadEvent::Kind::Started) {
            {
                std::lock_guard lock(asked->mutex);
                asked->when[key] = std::chrono::steady_clock::now();
            }
            mark(side + "asked " + what(event));
            return;
        }
        // An end whose start was not heard prints without a round trip.
        std::optional<std::chrono::steady_clock::time_point> began;
        {
            std::lock_guard lock(asked->mutex);
            if (auto found = asked->when.find(key); found != asked->when.end()) {
                began = found->second;
                asked->when.erase(found);
            }
        }
        std::string outcome = event.status ? std::to_string(event.status) : "no answer";
        if (event.error) outcome += " (" + event.error->localizedDescription() + ")";
        char took[48] = "";
        if (began)
            std::snprintf(
                took, sizeof took, ", round trip %.1f ms",
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *began).count());
        mark(side + "answered " + what(event) + ": " + outcome + took);
    });
}

}  // namespace

void start(std::chrono::steady_clock::time_point processStart) {
    origin = processStart;
    started.store(true, std::memory_order_release);
    watchLoads();
}

bool on() {
    return started.load(std::memory_order_acquire);
}

double since(std::chrono::steady_clock::time_point when) {
    return std::chrono::duration<double, std::milli>(when - origin).count();
}

void mark(const std::string& step) {
    if (!on()) return;
    const double ms = since(std::chrono::steady_clock::now());
    std::lock_guard lock(printing);
    std::printf("[timing] %.1f ms since start: %s\n", ms, step.c_str());
    std::fflush(stdout);
}

int LineStamps::overflow(int c) {
    if (c == traits_type::eof()) return traits_type::not_eof(c);
    const char ch = traits_type::to_char_type(c);
    // Sends the single character through xsputn so that lines are split in one place. Returning c
    // rather than eof tells the stream the write went through.
    xsputn(&ch, 1);
    return c;
}

std::streamsize LineStamps::xsputn(const char* text, std::streamsize count) {
    // Text after the last newline waits in line_ for a later one, and a line never ended is never
    // printed. For example, writing "a\nb" marks "a" and keeps "b".
    for (std::streamsize i = 0; i < count; ++i) {
        if (text[i] != '\n') {
            line_ += text[i];
            continue;
        }
        mark(line_);
        line_.clear();
    }
    return count;
}

}  // namespace Timing
