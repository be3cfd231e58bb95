#include "demo/Timing.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace Timing {

namespace {

std::atomic<bool> started{false};
std::chrono::steady_clock::time_point origin;  // written once, before `started` is set
std::mutex printing;

}  // namespace

void start(std::chrono::steady_clock::time_point processStart) {
    origin = processStart;
    started.store(true, std::memory_order_release);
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
    xsputn(&ch, 1);
    return c;
}

std::streamsize LineStamps::xsputn(const char* text, std::streamsize count) {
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
