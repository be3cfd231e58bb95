/*
 * Keeps the outcome of the last device-data report (apdid and token) in memory and in the
 * keychain, and runs token tasks one at a time on a serial queue. Each task either reuses the
 * cached model or collects device facts and reports them through ASSNetworkCoordinator. A valid
 * answer saves the new model, the login time and the server's switches. Readers answer from the
 * mutex-guarded cache without waiting; with no cached model they fall back to the previous apdid
 * or the random ID.
 */
#include "paysupport/security/ASSSecurityManager.h"

#include "paysupport/deviceid/RAVarida.h"
#include "paysupport/security/ASSApplistModel.h"
#include "paysupport/security/ASSCommon.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSLogger.h"
#include "paysupport/security/ASSNetworkCoordinator.h"
#include "paysupport/security/ASSSettingAccesser.h"
#include "paysupport/security/ASSSettingModel.h"
#include "paysupport/security/ASSStaticInfoCollector.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/ASSUmidTokenCollector.h"
#include "platform/runloop/Clock.h"
#include "platform/runtime/Class.h"
#include "platform/text/DateFormatter.h"
#include "platform/text/Format.h"

namespace {

constexpr double kDay = 86400.0;

std::string text(const ns::Value& value) {
    return value.isString() ? value.string() : "";
}

}  // namespace

ASSSecurityManager& ASSSecurityManager::sharedInstance() {
    // Runs once under the rules for function-local statics; the constructor reads the keychain
    // before the two switch models load theirs.
    static ASSSecurityManager* manager = [] {
        auto* made = new ASSSecurityManager();  // lives for the process
        ASSSettingModel::initializeSettings();
        ASSApplistModel::initializeSettings();
        return made;
    }();
    return *manager;
}

ASSSecurityManager::ASSSecurityManager() : asyncTaskQueue_(ns::OperationQueue::create()) {
    // One operation at a time keeps token tasks in order, so two reports never run together.
    asyncTaskQueue_->setMaxConcurrentOperationCount(1);
    loadFromStorage();
}

// Storage is read outside the lock, then all four values are swapped in under one lock, so readers
// never see old and new mixed.
void ASSSecurityManager::loadFromStorage() {
    auto model = ASSStorageAccesser::loadStorageModelFromKeychain();
    auto previous = ASSStorageAccesser::loadPreviousApdid();
    std::string random = ASSStorageAccesser::getRandomizedID();
    auto lastLogin = ASSStorageAccesser::loadLastLoginTime();
    ns::Locker lock(mutex_);
    modelCache_ = std::move(model);
    prevApdid_ = std::move(previous);
    randomIC4_ = std::move(random);
    lastLoginTime_ = std::move(lastLogin);
}

void ASSSecurityManager::init(int mode, const ns::Value& parameters,
                              std::function<void(const ASSTokenResult&)> callback) {
    ASSInputArgument argument;
    argument.envMode = mode;
    argument.userid = ASSCommonUtils::getValueFromDictionary(parameters, "userid", "").string();
    argument.tid = ASSCommonUtils::getValueFromDictionary(parameters, "tid", "").string();
    // A blank tid is replaced by the host app's tid when one can be found, else by an empty
    // string.
    if (ASSCommonUtils::isBlankString(argument.tid)) argument.tid = getTid().value_or("");
    argument.callback = std::move(callback);
    enqueue(std::move(argument));
}

void ASSSecurityManager::init(int mode, const std::string& vozur, const std::string& tid,
                              std::function<void(const ASSTokenResult&)> callback) {
    ASSInputArgument argument;
    argument.envMode = mode;
    argument.vozur = vozur;
    argument.tid = tid;
    if (ASSCommonUtils::isBlankString(argument.tid)) argument.tid = getTid().value_or("");
    argument.callback = std::move(callback);
    enqueue(std::move(argument));
}

void ASSSecurityManager::enqueue(ASSInputArgument argument) {
    asyncTaskQueue_->addOperationWithBlock(
        [this, argument = std::move(argument)] { initializeSecuritySDKTask(argument); });
}

ASSTokenResult ASSSecurityManager::getTokenResult() {
    ASSTokenResult result;
    result.umidToken = ASSUmidTokenCollector::getSyncUmid();
    updateApdidAndToken(result);
    ns::Locker lock(mutex_);
    result.clientKey = randomIC4_;
    return result;
}

// With a cached model, answers its apdid at once. Otherwise it queues a task with no callback to
// build one, and answers the fallback apdid meanwhile.
std::string ASSSecurityManager::getApdidResult(const ns::Value& parameters) {
    if (auto cached = modelCache()) return cached->apdid.value_or("");
    std::string tid = ASSCommonUtils::getValueFromDictionary(parameters, "tid", "").string();
    if (ASSCommonUtils::isBlankString(tid)) tid = getTid().value_or("");
    init(0, ns::Value::dictionary({{"tid", tid}}), nullptr);
    return fallbackApdid();
}

std::optional<std::string> ASSSecurityManager::getTid() {
    // Looks up the host class by name at run time; a missing class, share method or tid property,
    // or a non-string value, gives no tid.
    const rt::Class* info = rt::Class::named("MQPUtilInfo");
    if (!info || !info->respondsTo("share") || !info->property("tid")) return std::nullopt;
    auto shared = rt::Instance::from(info->perform("share"));
    if (!shared) return std::nullopt;
    const ns::Value tid = shared->valueForKey("tid");
    if (!tid.isString()) return std::nullopt;
    return tid.string();
}

std::string ASSSecurityManager::getVozur() {
    return RAVarida::vozur();
}

void ASSSecurityManager::saveTrustData(const std::optional<std::string>& data) {
    ASSStorageAccesser::saveTrustData(data);
}

std::optional<std::string> ASSSecurityManager::loadTrustData() {
    return ASSStorageAccesser::loadTrustData();
}

void ASSSecurityManager::resetCache() {
    loadFromStorage();
    ASSSettingModel::clearSetting();
    ASSApplistModel::clearSetting();
}

bool ASSSecurityManager::checkDate() {
    ns::DateFormatter formatter("MM-dd");
    const std::string today = formatter.stringFromDate(ns::Date::now());
    // True on four fixed month-day strings of the device's current date; on those days a task that
    // has a cached model skips the report.
    return today == "11-10" || today == "11-11" || today == "12-11" || today == "12-12";
}

bool ASSSecurityManager::checkIfTodayFirst() {
    std::optional<std::string> last;
    {
        ns::Locker lock(mutex_);
        last = lastLoginTime_;
    }
    if (ASSCommonUtils::isBlankString(last)) return true;
    const double diff = ns::Clock::now() - ns::Value(*last).doubleValue();
    // The stored value is clock seconds as text, saved by getApdidToken. A clock set back also
    // counts as first. Example: stored 1000.0 and now 90000.0 give 89000 > 86400, so true.
    return diff > kDay || diff < 0.0;
}

bool ASSSecurityManager::verifyNetworkResult(const ns::Value& response) {
    const ns::Value& success = response["success"];
    // An explicit success of 0 fails at once; a missing success is allowed, provided token and
    // apdid are non-blank strings.
    if (success.isNumber() && success.doubleValue() == 0) return false;
    return !ASSCommonUtils::isBlankString(text(response["token"])) &&
           !ASSCommonUtils::isBlankString(text(response["apdid"]));
}

ASSStorageModel ASSSecurityManager::getApdidToken(const ns::Value& arguments) {
    ASSLogger::sharedInstance().initializeWithArgs(arguments);
    std::string random;
    {
        ns::Locker lock(mutex_);
        random = randomIC4_;
    }
    ASSStaticInfoCollector collector;
    collector.generateStaticInfo(arguments);
    collector.updateIC4(random);
    // The hash is taken after IC4 is set but before the dynamic facts and user ID are added. Boot
    // time, uptime, clock, BSSID and IC5 therefore never change it.
    const std::string hash = collector.getCurrentStaticInfoHash();
    collector.updateDynamicInfo();
    collector.updateUserID(ASSCommonUtils::getValueFromDictionary(arguments, "userid", "").string());

    const auto cached = modelCache();
    ASSStorageModel outcome;
    bool decided = false;
    ASSStorageModel carried;
    // A cached model is reused without a report only when the hash matches and the last successful
    // report is under a day old; otherwise it is still carried into the report.
    if (cached) {
        const bool changed = hash != cached->staticInfoHash.value_or("");
        if (!changed && !checkIfTodayFirst()) {
            outcome = *cached;
            decided = true;
        }
        carried = *cached;
    } else {
        // With no cache, the report carries the previous apdid (or an empty one) and an empty
        // token.
        ns::Locker lock(mutex_);
        carried.apdid = prevApdid_.value_or("");
        carried.localToken = "";
    }
    if (!decided) {
        const ns::Value response(ASSNetworkCoordinator::updateStaticInfo(collector, arguments, carried));
        // On success, the new model and the current time go to the keychain first and then to
        // memory, and after that the server's switches are applied.
        if (verifyNetworkResult(response)) {
            outcome = ASSStorageModel::storageModelWithResponse(response, hash);
            ASSStorageAccesser::saveStorageModel(outcome);
            const std::string now = ns::format("%f", ns::Clock::now());
            ASSStorageAccesser::saveCurrentLoginTime(now);
            {
                ns::Locker lock(mutex_);
                modelCache_ = outcome;
                lastLoginTime_ = now;
            }
            ASSSettingAccesser::updateSettingModel(response);
        } else if (cached) {
            outcome = *cached;
        } else {
            outcome.apdid = fallbackApdid();
            outcome.localToken = "";
        }
    }
    // Every task that reaches here uploads the log while the switch is on, whether or not it
    // reported.
    if (ASSSettingModel::getLogUploadSwitch()) ASSLogger::sharedInstance().uploadLog();
    return outcome;
}

void ASSSecurityManager::initializeSecuritySDKTask(const ASSInputArgument& argument) {
    const auto umid = ASSUmidTokenCollector::initAsyncUmidToken(argument.envMode);
    ASSStorageModel outcome;
    // On the checkDate days a cached model is used as it is; without a cache the report always
    // runs.
    if (auto cached = modelCache(); cached && checkDate()) {
        outcome = *cached;
    } else {
        ASSCommon::setupEnvironmentMode(argument.envMode);
        const ns::Value arguments = ns::Value::dictionary({{"vozur", getVozur()},
                                                           {"tid", argument.tid.value_or("")},
                                                           {"umidtoken", umid.value_or("")},
                                                           {"userid", argument.userid.value_or("")}});
        outcome = getApdidToken(arguments);
    }
    // The outcome is computed and saved even for tasks queued without a callback, such as those
    // from getApdidResult.
    if (!argument.callback) return;
    ASSTokenResult result;
    result.vkeyid = outcome.apdid;
    result.vkeyidToken = outcome.localToken;
    result.umidToken = ASSUmidTokenCollector::getSyncUmid();
    {
        ns::Locker lock(mutex_);
        result.clientKey = randomIC4_;
    }
    argument.callback(result);
}

void ASSSecurityManager::updateApdidAndToken(ASSTokenResult& result) {
    if (auto cached = modelCache()) {
        result.vkeyid = cached->apdid;
        result.vkeyidToken = cached->localToken;
        return;
    }
    result.vkeyid = fallbackApdid();
    result.vkeyidToken = "";
}

std::optional<ASSStorageModel> ASSSecurityManager::modelCache() const {
    ns::Locker lock(mutex_);
    return modelCache_;
}

// A previous apdid, even an empty one, wins over the random ID.
std::string ASSSecurityManager::fallbackApdid() const {
    ns::Locker lock(mutex_);
    return prevApdid_ ? *prevApdid_ : randomIC4_;
}
