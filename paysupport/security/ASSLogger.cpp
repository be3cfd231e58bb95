/*
 * Writes error messages to one log file per day and uploads finished days to the gateway. Appends
 * and uploads queued here run on a queue that allows one operation at a time. addLogWithMessage
 * queues the dated append. uploadLog queues uploadLogCertified, which picks a file, prunes older
 * ones and sends it through ASSLogUpdater. Each entry carries the tid,vozur text set by
 * initializeWithArgs, which has its own lock because the queue reads it while callers write it.
 */
#include "paysupport/security/ASSLogger.h"

#include <algorithm>

#include "paysupport/security/ASSBoundedCall.h"
#include "paysupport/security/ASSCommon.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSDemoHelper.h"
#include "paysupport/security/ASSJsonWrapper.h"
#include "paysupport/security/ASSRPCConfig.h"
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"
#include "paysupport/security/RazUzoRLocalStorage.h"
#include "paysupport/security/TSCENTERServices.h"
#include "platform/base/NoDestructor.h"
#include "platform/text/DateFormatter.h"
#include "platform/text/Format.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf16.h"

namespace {

constexpr long kLibrary = 1;
constexpr const char* kFolder = "/errorlog";
constexpr const char* kPrefix = "ASSErrorLog";
constexpr const char* kSuccessReply = "{\"success\":true}";

std::string formatDate(const char* pattern, ns::Date date) {
    return ns::DateFormatter(pattern).stringFromDate(date);
}

}  // namespace

ASSLogger& ASSLogger::sharedInstance() {
    static kx::NoDestructor<ASSLogger> logger;  // lives for the process, with its queue
    return *logger;
}

ASSLogger::ASSLogger() : queue_(ns::OperationQueue::create()) {
    queue_->setMaxConcurrentOperationCount(1);
}

void ASSLogger::initializeWithArgs(const ns::Value& arguments) {
    const std::string tid = ASSCommonUtils::getValueFromDictionary(arguments, "tid", "").string();
    const std::string vozur = ASSCommonUtils::getValueFromDictionary(arguments, "vozur", "").string();
    ns::Locker lock(infoMutex_);
    loggerInfo_ = ns::format("%@,%@", limitedLengthString(tid), limitedLengthString(vozur));
}

std::optional<std::string> ASSLogger::loggerInfo() const {
    ns::Locker lock(infoMutex_);
    return loggerInfo_;
}

std::string ASSLogger::limitedLengthString(const std::string& text) {
    // A text of 21 characters or more is cut to its first 20, and one of exactly 20 is kept whole.
    return ns::str::length(text) >= 21 ? ns::str::substringTo(text, 20) : text;
}

void ASSLogger::addLogWithMessage(const std::string& message) {
    queue_->addOperationWithBlock([this, message] { internal_addLog(message); });
}

void ASSLogger::internal_addLog(const std::string& message) {
    addLogWithMessage(message, getCurrentFileName(ns::Date::now()));
}

std::string ASSLogger::getCurrentFileName(ns::Date date) {
    return ns::format("%@%@.log", kPrefix, formatDate("yyyyMMdd", date));
}

void ASSLogger::addLogWithMessage(const std::string& message, const std::string& fileName) {
    const ns::Data entry = generateMessage(message);
    // A missing file is created first so that the size query below has something to read.
    if (!RazUzoRLocalStorage::isFileExist(fileName, kLibrary, kFolder))
        RazUzoRLocalStorage::createFile(fileName, kLibrary, kFolder, nullptr);
    ns::Error error;
    const std::uint64_t size = RazUzoRLocalStorage::getFileSize(fileName, kLibrary, kFolder, &error);
    if (!error.domain.empty()) return;  // the entry is dropped
    ns::Data content;
    // When the entry would push the file past 51200 bytes, the old content is not loaded and the
    // file is rewritten with the entry alone. For example, a 51000-byte file and a 300-byte entry
    // give a 300-byte file.
    if (entry.size() + size <= kMaxFileSize)
        content = RazUzoRLocalStorage::loadDataFromFile(fileName, kLibrary, kFolder).value_or(ns::Data{});
    content.insert(content.end(), entry.begin(), entry.end());
    RazUzoRLocalStorage::saveDataToFile(fileName, content, kLibrary, kFolder);
}

ns::Data ASSLogger::generateMessage(const std::string& message) const {
    const auto info = loggerInfo();
    return ns::dataFromString(ns::format("%@,%@,%@,%@;", formatDate("yyyyMMdHHmmss", ns::Date::now()),
                                         message, info ? ns::Value(*info) : ns::Value(),
                                         RazUzoRDeviceInfoMXXTIY::bundleId()));
}

void ASSLogger::uploadLog() {
    // Nothing is queued unless the network status for the gateway host is 1.
    if (RazUzoRDeviceInfoMXXTIY::networkStatusForHost(ASSCommon::getServerHost()) != 1) return;
    queue_->addOperationWithBlock([this] { uploadLogCertified(); });
}

void ASSLogger::uploadLogCertified() {
    ns::Error error;
    auto listing = RazUzoRLocalStorage::getDocumentsFolderFileListFromFolder(kLibrary, kFolder, &error);
    if (!listing) return;
    std::vector<std::string> names;
    for (const auto& name : *listing)
        if (name.rfind(kPrefix, 0) == 0) names.push_back(name);
    if (names.empty()) return;
    // The names embed yyyyMMdd at a fixed width, so this order also runs from the oldest day to
    // the newest.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return ns::str::localizedCaseInsensitiveCompare(a, b) == ns::ComparisonResult::Ascending;
    });
    // Today's file is never sent: the candidate is the newest finished day.
    std::size_t candidate = names.size() - 1;
    if (names.back() == getCurrentFileName(ns::Date::now())) {
        if (names.size() < 2) return;
        candidate = names.size() - 2;
    }
    // Every file older than the candidate is deleted unsent. With three files, the last being
    // today's, the first is removed and the second is uploaded.
    for (std::size_t i = 0; i < candidate; ++i)
        RazUzoRLocalStorage::removeFile(names[i], kLibrary, kFolder, nullptr);

    auto bytes = RazUzoRLocalStorage::loadDataFromFile(names[candidate], kLibrary, kFolder);
    std::optional<std::string> text;
    // Unreadable or non-UTF-8 content still yields an upload, with no error member in the JSON.
    if (bytes) {
        std::string decoded = ns::stringFromData(*bytes);
        if (ns::str::isValidUtf8(decoded)) text = std::move(decoded);
    }
    // The file is removed only when the server answers with the exact success text. Otherwise it
    // stays in place.
    if (ASSLogUpdater().updateLog(ASSCommonUtils::gzipAndBase64String(generateJsonMessage(text))))
        RazUzoRLocalStorage::removeFile(names[candidate], kLibrary, kFolder, nullptr);
}

std::optional<std::string> ASSLogger::generateJsonMessage(const std::optional<std::string>& text) {
    ns::Dictionary object{{"type", ""}};
    if (text) object.set("error", *text);
    return ASSJsonWrapper::convertToJsonStringWithDictionary(ns::Value(std::move(object)));
}

bool ASSLogUpdater::updateLog(const std::optional<std::string>& body) {
    // The call runs under ASSBoundedCall with nil as the fallback, so a timeout or a platform
    // exception makes the reply nil and the method return false.
    const ns::Value reply = ASSBoundedCall::run<ns::Value>(ns::Value(), [body] {
        ASSRPCConfig::registerForOperation(TSCENTERErrorLogOperationType, false, false);
        return TSCENTERBugTrackMessageService().logCollect(body);
    });
    return reply.isString() && reply.string() == kSuccessReply;
}

void ASSDemoHelper::presentErrorOnDemo(const std::string& message) {
    ASSLogger::sharedInstance().addLogWithMessage(message);
}
