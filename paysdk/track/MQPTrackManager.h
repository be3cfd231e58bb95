// MQPTrackManager: keeps one track record per payment transaction, writes a record that met errors
// to the caches and uploads it to the provider's log endpoint; files left on the device go up when
// the next transaction starts.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "paysdk/core/ZorPayTracking.h"
#include "paysdk/track/MQPErrorTrack.h"
#include "paysdk/track/MQPTrackModel.h"
#include "platform/base/Mutex.h"

class MQPTrackManager : public ZorPayTracking, public std::enable_shared_from_this<MQPTrackManager> {
public:
    // Made once; never released.
    static const std::shared_ptr<MQPTrackManager>& shared();
    // Makes the manager the process's tracker and the receiver of the gateway processor's errors.
    static void install();

    // At most this many uploads wait for their answer; further files are dropped unsent.
    static constexpr std::size_t kMaxPendingUploads = 21;

    void transactionWillStart(const std::string& order) override;
    void transactionDidFinish() override;
    void onTrackWarn(const std::string& code, const std::string& detail) override;
    void onTrackBizError(const std::string& code, const std::string& detail);
    void onTrackNetError(const std::string& code, const std::string& detail);
    // Appends and writes the record at once; skipped when the record is busy on another thread.
    void onTrackCraError(const std::string& code, const std::string& detail);
    void onErrorTrack(const MQPErrorTrack& track);

    void uploadLogAll();
    void uploadLogFile(const std::string& name);
    bool uploadTrack(const std::string& name);
    void removeUploadedFiles(const std::string& name, bool succ);
    std::optional<std::string> storeToLocal();
    static void removeLogFile(const std::string& name);

    // A copy of the open record (nil between transactions), and the uploads awaiting an answer.
    std::shared_ptr<MQPTrackModel> currentLog() const;
    std::vector<std::string> uploadTasks() const;

    // The upload request's "proto_data" JSON.
    static std::string protoData();

private:
    MQPTrackManager() = default;

    // Lock order: currentMutex_ before the crash handler's lock (the open record is prepared for it
    // under currentMutex_); lock_ and currentMutex_ never nest.
    mutable ns::Lock currentMutex_;
    std::shared_ptr<MQPTrackModel> currentLog_ KX_GUARDED_BY(currentMutex_);
    mutable ns::RecursiveLock lock_;  // also serialises the upload and delete steps
    std::vector<std::string> uploadTasks_ KX_GUARDED_BY(lock_);
};
