/*
 * Wraps getenv, setenv and unsetenv in one reader-writer lock. Lookups share the lock and copy the
 * value before releasing it, and changes take it exclusively, so no read overlaps a change.
 */
#include "platform/foundation/Environment.h"

#include <cstdlib>
#include <mutex>
#include <shared_mutex>

#include "platform/base/NoDestructor.h"

namespace ns {

namespace {

std::shared_mutex& environmentLock() {
    static kx::NoDestructor<std::shared_mutex> lock;
    return *lock;
}

}  // namespace

std::optional<std::string> environmentValue(const char* name) {
    std::shared_lock lock(environmentLock());
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string environmentValueOrEmpty(const char* name) {
    return environmentValue(name).value_or(std::string());
}

void setEnvironmentValue(const char* name, const std::string& value) {
    std::unique_lock lock(environmentLock());
    ::setenv(name, value.c_str(), 1);
}

void unsetEnvironmentValue(const char* name) {
    std::unique_lock lock(environmentLock());
    ::unsetenv(name);
}

}  // namespace ns
