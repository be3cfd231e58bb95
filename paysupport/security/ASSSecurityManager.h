// ASSSecurityManager: the security SDK's core: the cached outcome of the last report, the serial token
// task queue, and the rules deciding whether a task reports the device facts.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "paysupport/security/ASSStorageModel.h"
#include "paysupport/security/ASSTokenResult.h"
#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Operation.h"

class ASSSecurityManager {
public:
    // Made once; loads the stored switches right after.
    static ASSSecurityManager& sharedInstance();

    // Queue one token task and return at once.
    void init(int mode, const ns::Value& parameters, std::function<void(const ASSTokenResult&)> callback);
    void init(int mode, const std::string& vozur, const std::string& tid,
              std::function<void(const ASSTokenResult&)> callback);
    // From memory only; never waits for the queue.
    ASSTokenResult getTokenResult();
    std::string getApdidResult(const ns::Value& parameters);
    std::optional<std::string> getTid();
    std::string getVozur();
    void saveTrustData(const std::optional<std::string>& data);
    std::optional<std::string> loadTrustData();
    void resetCache();

    bool checkDate();
    bool checkIfTodayFirst();
    static bool verifyNetworkResult(const ns::Value& response);
    ASSStorageModel getApdidToken(const ns::Value& arguments);
    void initializeSecuritySDKTask(const ASSInputArgument& argument);
    void updateApdidAndToken(ASSTokenResult& result);

    std::optional<ASSStorageModel> modelCache() const;
    const std::shared_ptr<ns::OperationQueue>& asyncTaskQueue() const { return asyncTaskQueue_; }

private:
    ASSSecurityManager();
    void loadFromStorage();
    void enqueue(ASSInputArgument argument);
    std::string fallbackApdid() const;  // prevApdid, else randomIC4

    std::shared_ptr<ns::OperationQueue> asyncTaskQueue_;
    mutable ns::Lock mutex_;  // guards the four values below
    std::optional<ASSStorageModel> modelCache_ KX_GUARDED_BY(mutex_);
    std::optional<std::string> prevApdid_ KX_GUARDED_BY(mutex_);
    std::string randomIC4_ KX_GUARDED_BY(mutex_);
    std::optional<std::string> lastLoginTime_ KX_GUARDED_BY(mutex_);
};
