// ASSLogger: the security SDK's error log: one file per day under Library/errorlog, appended and
// uploaded (the newest finished day only) on one single-operation queue.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Date.h"
#include "platform/foundation/Value.h"
#include "platform/runloop/Operation.h"

class ASSLogger {
public:
    static constexpr std::size_t kMaxFileSize = 51200;

    static ASSLogger& sharedInstance();

    // "tid,vozur" from the task dictionary, each cut to 20 characters.
    void initializeWithArgs(const ns::Value& arguments);
    static std::string limitedLengthString(const std::string& text);
    // Queues the append and returns at once.
    void addLogWithMessage(const std::string& message);
    void internal_addLog(const std::string& message);
    static std::string getCurrentFileName(ns::Date date);
    void addLogWithMessage(const std::string& message, const std::string& fileName);
    ns::Data generateMessage(const std::string& message) const;
    // Queues the upload when the gateway is reachable without a cellular link.
    void uploadLog();
    void uploadLogCertified();
    static std::optional<std::string> generateJsonMessage(const std::optional<std::string>& text);

    std::optional<std::string> loggerInfo() const;
    const std::shared_ptr<ns::OperationQueue>& queue() const { return queue_; }

private:
    friend class kx::NoDestructor<ASSLogger>;  // the process-wide instance
    ASSLogger();

    std::shared_ptr<ns::OperationQueue> queue_;
    mutable ns::Lock infoMutex_;
    std::optional<std::string> loggerInfo_ KX_GUARDED_BY(infoMutex_);
};

// ASSLogUpdater: one upload call; true only for the exact reply text {"success":true}.
class ASSLogUpdater {
public:
    bool updateLog(const std::optional<std::string>& body);
};
