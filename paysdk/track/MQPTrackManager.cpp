/*
 * Holds at most one open track record, under currentMutex_, from transactionWillStart to
 * transactionDidFinish, and every error handler appends to it. At finish, a record with errors is
 * written to the track folder on a worker and sent. At the next start, every file in the folder is
 * sent or deleted. Pending sends are kept by name in uploadTasks_ under lock_.
 */
#include "paysdk/track/MQPTrackManager.h"

#include <algorithm>

#include "paysdk/core/ZovodiZAD.h"
#include "paysdk/track/MQPCrashHandler.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Json.h"
#include "platform/storage/FileManager.h"

namespace {

// writeTrackIntoFile names record files "mqpsdklog_<logTime>.log"; uploadLogAll deletes any other
// name in the folder.
constexpr std::string_view kPrefix = "mqpsdklog_";

}  // namespace

const std::shared_ptr<MQPTrackManager>& MQPTrackManager::shared() {
    // The shared_ptr is made on the heap and never deleted, so the returned reference stays valid
    // even while statics are destroyed at exit.
    static const auto* manager = new std::shared_ptr<MQPTrackManager>(new MQPTrackManager());
    return *manager;
}

void MQPTrackManager::install() {
    ZorPayTracking::setShared(shared());
    ZovodiZAD::defaultService().processor()->setTrackReporter(
        [](std::string_view kind, const std::string& code, const std::string& detail) {
            // Only the "net" kind is recorded as a network error (kind 2); every other kind
            // becomes a business error (kind 1).
            if (kind == "net")
                shared()->onTrackNetError(code, detail);
            else
                shared()->onTrackBizError(code, detail);
        });
}

void MQPTrackManager::transactionWillStart(const std::string& order) {
    ns::Locker guard(currentMutex_);
    // A second start while a record is open is ignored, and the first record keeps its errors.
    if (currentLog_) return;
    // A crash of an earlier process left its record beside the track files; it goes up with them.
    MQPCrashHandler::collectCrashRecords();
    currentLog_ = MQPTrackModel::initWithOrderInfo(order);
    // Both steps run under currentMutex_, so no error can be appended between opening the record
    // and giving the crash handler its first copy.
    MQPCrashHandler::beginTrack();
    MQPCrashHandler::prepareRecord(*currentLog_);
    guard.unlock();
    dispatch::Queue::global()->async([self = shared_from_this()] { self->uploadLogAll(); });
}

void MQPTrackManager::transactionDidFinish() {
    std::shared_ptr<MQPTrackModel> finished;
    {
        ns::Locker guard(currentMutex_);
        finished = std::move(currentLog_);
        currentLog_.reset();
    }
    MQPCrashHandler::stopTrack();
    // A record with no errors is dropped unwritten, and so is a finish with no open record.
    if (!finished || !finished->shouldUpload()) return;
    dispatch::Queue::global()->async([self = shared_from_this(), finished] {
        if (auto name = MQPTrackUtil::writeTrackIntoFile(*finished)) self->uploadLogFile(*name);
    });
}

void MQPTrackManager::onTrackBizError(const std::string& code, const std::string& detail) {
    onErrorTrack(MQPErrorTrack::initWithError(1, code, detail));
}

void MQPTrackManager::onTrackNetError(const std::string& code, const std::string& detail) {
    onErrorTrack(MQPErrorTrack::initWithError(2, code, detail));
}

void MQPTrackManager::onTrackWarn(const std::string& code, const std::string& detail) {
    onErrorTrack(MQPErrorTrack::initWithError(4, code, detail));
}

void MQPTrackManager::onTrackCraError(const std::string& code, const std::string& detail) {
    // tryLock means a crash report never waits on currentMutex_; while that lock is held, this
    // error is not recorded.
    if (!currentMutex_.tryLock()) return;
    ns::Locker guard(currentMutex_, std::adopt_lock);
    if (!currentLog_) return;
    currentLog_->addErrorTrack(MQPErrorTrack::initWithError(3, code, detail));
    // The record is written at once on this thread and then closed, so a later
    // transactionDidFinish finds nothing to write a second time.
    MQPTrackUtil::writeTrackIntoFile(*currentLog_);
    currentLog_.reset();
}

void MQPTrackManager::onErrorTrack(const MQPErrorTrack& track) {
    ns::Locker guard(currentMutex_);
    if (!currentLog_) return;
    currentLog_->addErrorTrack(track);
    // Refreshes the crash handler's copy, so a signal after this point writes the record with this
    // error in it.
    MQPCrashHandler::prepareRecord(*currentLog_);
}

std::optional<std::string> MQPTrackManager::storeToLocal() {
    std::shared_ptr<MQPTrackModel> track;
    {
        ns::Locker guard(currentMutex_);
        track = std::move(currentLog_);
        currentLog_.reset();
    }
    // Unlike transactionDidFinish, this writes the record even when it has no errors; the result
    // is nil when no record was open or the write failed.
    if (!track) return std::nullopt;
    return MQPTrackUtil::writeTrackIntoFile(*track);
}

void MQPTrackManager::uploadLogAll() {
    const auto folder = MQPTrackUtil::trackCachePath();
    if (!folder) return;
    auto names = ns::FileManager::defaultManager().contentsOfDirectoryAtPath(*folder);
    if (!names || names->empty()) return;
    // Names embed logTime in fixed-width fields, so text order is time order; walking backwards
    // sends the newest record first, before the pending limit starts dropping files.
    std::sort(names->begin(), names->end());
    for (auto it = names->rbegin(); it != names->rend(); ++it) {
        ns::Locker guard(lock_);
        if (it->starts_with(kPrefix))
            uploadLogFile(*it);
        else
            removeLogFile(*it);
    }
}

void MQPTrackManager::uploadLogFile(const std::string& name) {
    ns::Locker guard(lock_);
    if (!name.starts_with(kPrefix)) return;
    if (std::find(uploadTasks_.begin(), uploadTasks_.end(), name) != uploadTasks_.end()) return;
    // Once 21 files are pending, any further file is deleted rather than kept for later.
    if (uploadTasks_.size() >= kMaxPendingUploads) {
        removeLogFile(name);
        return;
    }
    // A file that cannot be read or turned into a request is deleted, so the next start does not
    // meet it again.
    if (!uploadTrack(name)) {
        removeLogFile(name);
        return;
    }
    uploadTasks_.push_back(name);
}

std::string MQPTrackManager::protoData() {
    const ns::Value proto = ns::Value::dictionary(
        {{"data", ns::Value::dictionary({{"api_name", "/sdk/log"},
                                         {"api_version", "1.0.0"},
                                         {"params", ns::Value::dictionary({{"log_v", "1.0"}})}})}});
    // If serialization fails this is "", and uploadTrack then refuses to send.
    return ns::JSONSerialization::stringWithJSONObject(proto).value_or("");
}

bool MQPTrackManager::uploadTrack(const std::string& name) {
    const auto track = MQPTrackUtil::readTrackFromFile(name);
    if (!track) return false;
    const auto log = track->getTrackLogData();
    const std::string proto = protoData();
    const auto processor = ZovodiZAD::defaultService().processor();
    if (!log || log->empty() || proto.empty() || !processor) return false;
    processor->processLog(
        ns::Value::dictionary({{"proto_data", ns::Data(proto.begin(), proto.end())}, {"param_data", *log}}),
        [weak = weak_from_this(), name](const ns::Value& answer) {
            // "result" decides whether the file is deleted; through the weak reference, the
            // callback does nothing once the manager is gone.
            if (auto self = weak.lock()) self->removeUploadedFiles(name, answer["result"].boolValue());
        });
    return true;
}

void MQPTrackManager::removeUploadedFiles(const std::string& name, bool succ) {
    ns::Locker guard(lock_);
    std::erase(uploadTasks_, name);
    // After a failed upload the file stays in the folder, and the next uploadLogAll sends it
    // again.
    if (succ) removeLogFile(name);
}

void MQPTrackManager::removeLogFile(const std::string& name) {
    // Only a file inside the folder: "." and ".." would remove the folder itself or its parent.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return;
    if (auto path = MQPTrackUtil::pathWithFileName(name))
        ns::FileManager::defaultManager().removeItemAtPath(*path);
}

std::shared_ptr<MQPTrackModel> MQPTrackManager::currentLog() const {
    ns::Locker guard(currentMutex_);
    return currentLog_ ? std::make_shared<MQPTrackModel>(*currentLog_) : nullptr;
}

std::vector<std::string> MQPTrackManager::uploadTasks() const {
    ns::Locker guard(lock_);
    return uploadTasks_;
}
