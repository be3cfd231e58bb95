/*
 * Keeps three kinds of RPC configuration: one global configuration, one per operation type, and a
 * one-shot slot for each thread and manager. The thread slots live in a thread-local table keyed
 * by each manager's serial, so no two threads share a slot.
 */
#include "paysupport/rpc/DTRpcConfigManager.h"

#include <atomic>
#include <unordered_map>

namespace {

// Serials start at 1 and are never reused, so a stale slot left behind never belongs to a later
// manager.
std::atomic<std::uint64_t> nextSerial{1};

// Each thread's one-shot slots, one per manager; only the thread itself reads or writes its table.
thread_local std::unordered_map<std::uint64_t, std::shared_ptr<DTRpcConfig>> threadSlots;

}  // namespace

DTRpcConfigManager::DTRpcConfigManager() : serial_(nextSerial++), globalConfig_(DTRpcConfig::config()) {}

DTRpcConfigManager::~DTRpcConfigManager() {
    // Removes only the destroying thread's slot; other threads keep theirs.
    threadSlots.erase(serial_);
}

std::shared_ptr<DTRpcConfig>& DTRpcConfigManager::localRpcConfig() const {
    // operator[] makes an empty slot on first use.
    return threadSlots[serial_];
}

void DTRpcConfigManager::setConfig(std::shared_ptr<DTRpcConfig> config, int scope) {
    ns::Locker lock(mutex_);
    if (config && !config->operationType.empty()) {
        operationTypeConfigs_[config->operationType] = std::move(config);
    } else if (scope == DTRpcConfigScopeGlobal) {
        if (config) globalConfig_ = std::move(config);  // the global configuration is never missing
    } else if (scope == DTRpcConfigScopeThread) {
        // A null configuration empties the slot; any scope value other than 0 or 1 is ignored.
        localRpcConfig() = std::move(config);
    }
}

std::shared_ptr<DTRpcConfig> DTRpcConfigManager::configForScope(int scope) const {
    ns::Locker lock(mutex_);
    if (scope == DTRpcConfigScopeGlobal) return globalConfig_;
    if (scope == DTRpcConfigScopeThread) return localRpcConfig();
    return nullptr;
}

std::shared_ptr<DTRpcConfig> DTRpcConfigManager::preferredConfig(std::string_view operationType) {
    ns::Locker lock(mutex_);
    if (!operationType.empty()) {
        // The std::less<> comparator lets find take the string_view without building a string.
        auto found = operationTypeConfigs_.find(operationType);
        if (found != operationTypeConfigs_.end()) return found->second;
    }
    // After setConfig(c, 1), the next call on this thread gets c and the call after that gets the
    // global configuration.
    if (auto& slot = localRpcConfig()) return std::exchange(slot, nullptr);
    return globalConfig_;
}

std::shared_ptr<DTRpcConfig> DTRpcConfigManager::globalConfig() const {
    ns::Locker lock(mutex_);
    return globalConfig_;
}

std::map<std::string, std::shared_ptr<DTRpcConfig>, std::less<>> DTRpcConfigManager::operationTypeConfigs()
    const {
    ns::Locker lock(mutex_);
    return operationTypeConfigs_;
}
