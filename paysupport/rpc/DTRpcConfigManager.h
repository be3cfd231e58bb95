// DTRpcConfigManager: holds the global, per-operation-type and per-thread RPC configurations and picks
// the one that applies to a call. Safe from any thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "paysupport/rpc/DTRpcConfig.h"
#include "platform/base/Mutex.h"

// Scopes of setConfig and configForScope; other values name no scope.
inline constexpr int DTRpcConfigScopeGlobal = 0;
inline constexpr int DTRpcConfigScopeThread = 1;

class DTRpcConfigManager {
public:
    DTRpcConfigManager();
    ~DTRpcConfigManager();
    DTRpcConfigManager(const DTRpcConfigManager&) = delete;
    DTRpcConfigManager& operator=(const DTRpcConfigManager&) = delete;

    // A configuration with an operation type goes to the per-type table whatever the scope; otherwise
    // scope 0 replaces the global one and scope 1 fills the calling thread's one-shot slot.
    void setConfig(std::shared_ptr<DTRpcConfig> config, int scope);
    // The global configuration for 0, the calling thread's slot for 1 (left in place), none otherwise.
    std::shared_ptr<DTRpcConfig> configForScope(int scope) const;
    // The per-type configuration, else the calling thread's slot (which it empties: it serves one
    // call), else the global configuration.
    std::shared_ptr<DTRpcConfig> preferredConfig(std::string_view operationType = {});

    std::shared_ptr<DTRpcConfig> globalConfig() const;
    std::map<std::string, std::shared_ptr<DTRpcConfig>, std::less<>> operationTypeConfigs() const;

private:
    std::shared_ptr<DTRpcConfig>& localRpcConfig() const;  // this thread's slot for this manager

    const std::uint64_t serial_;  // names this manager in the threads' slot tables
    mutable ns::Lock mutex_;
    std::shared_ptr<DTRpcConfig> globalConfig_ KX_GUARDED_BY(mutex_);
    std::map<std::string, std::shared_ptr<DTRpcConfig>, std::less<>> operationTypeConfigs_
        KX_GUARDED_BY(mutex_);
};
