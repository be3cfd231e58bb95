/*
 * Keeps one process-wide switch and tag behind a lock, and sends every logging call to e_str_err,
 * which checks the switch each time. Messages go to the platform log and errors to the framed
 * error block, both prefixed with the tag.
 */
#include "app/KxLog.h"

#include "app/ErrorBlock.h"
#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace {

struct LogState {
    ns::Lock mutex;
    bool on KX_GUARDED_BY(mutex) = false;
    std::string tag KX_GUARDED_BY(mutex) = "KxGame";
};

LogState& logState() {
    // Never destroyed: answers arriving on other threads while the process exits may still log.
    static kx::NoDestructor<LogState> s;
    return *s;
}

}  // namespace

bool KxLog::getLog() {
    ns::Locker lock(logState().mutex);
    return logState().on;
}

void KxLog::setLog(bool on) {
    ns::Locker lock(logState().mutex);
    logState().on = on;
}

void KxLog::setTag(std::string tag) {
    ns::Locker lock(logState().mutex);
    logState().tag = std::move(tag);
}

void KxLog::e(const std::string& message) {
    e_err(message, std::nullopt);
}

// The tag is copied under the lock and the lock is released before logging, because e_str_err
// takes the same lock again through getLog.
void KxLog::e_err(const std::optional<std::string>& message, const std::optional<ns::Error>& error) {
    std::string tag;
    {
        ns::Locker lock(logState().mutex);
        tag = logState().tag;
    }
    e_str_err(tag, message, error);
}

void KxLog::e_str(const std::string& tag, const std::string& message) {
    e_str_err(tag, message, std::nullopt);
}

void KxLog::e_str_err(const std::string& tag, const std::optional<std::string>& message,
                      const std::optional<ns::Error>& error) {
    // Read on each call, so setLog from any thread takes effect from the next message on.
    if (!getLog()) return;
    if (message) ns::Log(ns::format("%@: %@", tag, *message));
    if (error)
        ErrorBlock::write(ns::format("%@: error: %@ ", tag, ErrorBlock::kRule), tag + ":", std::nullopt,
                          error);
}
