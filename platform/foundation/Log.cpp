/*
 * Log writes each message to a shared, mutex-guarded state that lives for the whole process. While
 * any LogCapture is alive the line is also appended to one captured list shared by all captures,
 * and it goes to standard error unless a live capture asked for quiet. The listener list is copied
 * under the lock and each listener is called after the lock is released. LogCapture and
 * LogListener register themselves on construction and unregister on destruction.
 */
#include "platform/foundation/Log.h"

#include "platform/foundation/LogListener.h"

#include <algorithm>
#include <cstdio>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"

namespace ns {

namespace {

struct LogState {
    ns::Lock mutex;
    std::vector<LogCapture*> captures KX_GUARDED_BY(mutex);
    std::vector<std::string> captured KX_GUARDED_BY(mutex);
    bool quiet KX_GUARDED_BY(mutex) = false;
    std::vector<std::shared_ptr<const std::function<void(std::string_view)>>> listeners KX_GUARDED_BY(mutex);
};

LogState& state() {
    static kx::NoDestructor<LogState> s;  // logged into by threads still running at exit
    return *s;
}

}  // namespace

void Log(std::string_view message) {
    LogState& s = state();
    // Copying the shared_ptrs keeps each callback alive even if its LogListener is destroyed
    // meanwhile, which is how a line can still reach a listener being destroyed.
    std::vector<std::shared_ptr<const std::function<void(std::string_view)>>> listeners;
    {
        ns::Locker lock(s.mutex);
        if (!s.captures.empty()) s.captured.emplace_back(message);
        if (!s.quiet)
            std::fprintf(stderr, "kx[log] %.*s\n", static_cast<int>(message.size()), message.data());
        listeners = s.listeners;
    }
    // Called outside the lock, so a listener that logs does not re-enter the mutex.
    for (const auto& heard : listeners) (*heard)(message);
}

LogListener::LogListener(std::function<void(std::string_view line)> heard)
    : heard_(std::make_shared<const std::function<void(std::string_view)>>(std::move(heard))) {
    LogState& s = state();
    ns::Locker lock(s.mutex);
    s.listeners.push_back(heard_);
}

LogListener::~LogListener() {
    LogState& s = state();
    ns::Locker lock(s.mutex);
    // Removes by pointer equality, so only this listener's own entry goes.
    std::erase(s.listeners, heard_);
}

LogCapture::LogCapture(bool quiet) : quiet_(quiet) {
    LogState& s = state();
    ns::Locker lock(s.mutex);
    // Only the first live capture starts from an empty list; nested captures share and see each
    // other's lines.
    if (s.captures.empty()) s.captured.clear();
    s.captures.push_back(this);
    // Quiet is the OR of every live capture's flag.
    s.quiet = s.quiet || quiet_;
}

LogCapture::~LogCapture() {
    LogState& s = state();
    ns::Locker lock(s.mutex);
    s.captures.erase(std::remove(s.captures.begin(), s.captures.end(), this), s.captures.end());
    // Quiet is recomputed from the captures that remain, so it drops back once no quiet capture is
    // alive.
    s.quiet = std::any_of(s.captures.begin(), s.captures.end(), [](LogCapture* c) { return c->quiet_; });
}

// Returns a copy, taken under the lock.
std::vector<std::string> LogCapture::lines() const {
    LogState& s = state();
    ns::Locker lock(s.mutex);
    return s.captured;
}

bool LogCapture::contains(std::string_view fragment) const {
    auto all = lines();
    return std::any_of(all.begin(), all.end(),
                       [&](const std::string& line) { return line.find(fragment) != std::string::npos; });
}

// Clears the shared list, so every live capture loses its lines.
void LogCapture::clear() {
    LogState& s = state();
    ns::Locker lock(s.mutex);
    s.captured.clear();
}

}  // namespace ns
