#include "app/KxLog.h"

#include <mutex>

#include "app/ErrorBlock.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace {

struct State {
    std::mutex mutex;
    bool on = false;
    std::string tag = "KxGame";
};

State& state() {
    // Never destroyed: answers arriving on other threads while the process exits may still log.
    static kx::NoDestructor<State> s;
    return *s;
}

}  // namespace

bool KxLog::getLog() {
    std::lock_guard lock(state().mutex);
    return state().on;
}

void KxLog::setLog(bool on) {
    std::lock_guard lock(state().mutex);
    state().on = on;
}

void KxLog::setTag(std::string tag) {
    std::lock_guard lock(state().mutex);
    state().tag = std::move(tag);
}

void KxLog::e(const std::string& message) {
    e_err(message, std::nullopt);
}

void KxLog::e_err(const std::optional<std::string>& message, const std::optional<ns::Error>& error) {
    std::string tag;
    {
        std::lock_guard lock(state().mutex);
        tag = state().tag;
    }
    e_str_err(tag, message, error);
}

void KxLog::e_str(const std::string& tag, const std::string& message) {
    e_str_err(tag, message, std::nullopt);
}

void KxLog::e_str_err(const std::string& tag, const std::optional<std::string>& message,
                      const std::optional<ns::Error>& error) {
    if (!getLog()) return;
    if (message) ns::Log(ns::format("%@: %@", tag, *message));
    if (error)
        ErrorBlock::write(ns::format("%@: error: %@ ", tag, ErrorBlock::kRule), tag + ":", std::nullopt,
                          error);
}
