#include "paysdk/track/MQPCrashHandler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <vector>

#include "paysdk/track/MQPTrackManager.h"
#include "paysdk/track/MQPTrackModel.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/base/Mutex.h"
#include "platform/foundation/UncaughtException.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"

namespace {

constexpr int kSignals[] = {SIGABRT, SIGILL, SIGSEGV, SIGFPE, SIGBUS};
constexpr std::string_view kMagic = "MQPCRASH1\n";
constexpr std::string_view kSignalCode = "Signal Lost ";
constexpr int kBacktraceFrames = 128;
constexpr int kKeptFrames = 20;

std::atomic<std::uint32_t> captureCount{0};
std::atomic<bool> tracking{false};
ns::UncaughtExceptionHandler savedExceptionHandler = nullptr;
struct sigaction savedActions[std::size(kSignals)];

// The crash file of this transaction, opened before any signal can need it.
std::atomic<int> crashFd{-1};
std::string crashPath;

// The record text the signal handler writes. Texts stay alive until the next beginTrack, when no
// handler of ours is installed, so a handler never reads a freed one.
ns::Lock preparedMutex;
std::vector<std::unique_ptr<std::string>> preparedTexts KX_GUARDED_BY(preparedMutex);
std::atomic<const std::string*> prepared{nullptr};

std::optional<std::string> crashFolder() {
    const auto caches = ns::SearchPathForDirectoriesInDomains(ns::CachesDirectory, ns::UserDomainMask, true);
    if (caches.empty()) return std::nullopt;
    const std::string folder = caches.front() + "/MQP_CRASH";
    if (!ns::FileManager::defaultManager().createDirectoryAtPath(folder, true)) return std::nullopt;
    return folder;
}

void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written <= 0) return;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
}

// Puts the earlier handlers back; safe inside signal delivery. Only the first caller restores.
void restoreHandlers() {
    if (!tracking.exchange(false)) return;
    ns::SetUncaughtExceptionHandler(nullptr);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &savedActions[i], nullptr);
    ns::SetUncaughtExceptionHandler(savedExceptionHandler);
}

void onSignal(int signal) {
    if (captureCount.fetch_add(1) + 1 <= static_cast<std::uint32_t>(MQPCrashHandler::kCaptureLimit)) {
        const int fd = crashFd.load();
        const std::string* record = prepared.load();
        if (fd >= 0 && record) {
            writeAll(fd, record->data(), record->size());
            char code[32];
            std::size_t length = kSignalCode.size();
            std::copy(kSignalCode.begin(), kSignalCode.end(), code);
            char digits[12];
            int count = 0;
            for (int n = signal; n > 0 || count == 0; n /= 10)
                digits[count++] = static_cast<char>('0' + n % 10);
            while (count > 0) code[length++] = digits[--count];
            code[length++] = '\n';
            writeAll(fd, code, length);
            void* frames[kBacktraceFrames];
            const int depth = ::backtrace(frames, kBacktraceFrames);
            ::backtrace_symbols_fd(frames, std::min(depth, kKeptFrames), fd);
        }
    }
    // Never return into the faulting instruction: the earlier action meets the signal once this
    // handler returns.
    restoreHandlers();
    ::raise(signal);
}

std::string callStackSymbols() {
    void* frames[kBacktraceFrames];
    const int depth = ::backtrace(frames, kBacktraceFrames);
    std::string text = "(";
    if (char** symbols = ::backtrace_symbols(frames, depth)) {
        for (int i = 0; i < depth; ++i) text += std::string(i ? ",\n    " : "\n    ") + symbols[i];
        std::free(symbols);
    }
    return text + "\n)";
}

void onException(const ns::Exception& exception) {
    if (captureCount.fetch_add(1) + 1 > static_cast<std::uint32_t>(MQPCrashHandler::kCaptureLimit)) return;
    MQPTrackManager::shared()->onTrackCraError(exception.name,
                                               std::string(exception.what()) + " " + callStackSymbols());
    MQPCrashHandler::stopTrack();
}

void appendField(std::string& out, const std::string& value) {
    out += std::to_string(value.size()) + "\n" + value + "\n";
}

// Reads "<length>\n<bytes>\n" at `at`.
std::optional<std::string> readField(std::string_view bytes, std::size_t& at) {
    const std::size_t newline = bytes.find('\n', at);
    if (newline == std::string_view::npos || newline == at || newline - at > 9) return std::nullopt;
    std::size_t length = 0;
    for (std::size_t i = at; i < newline; ++i) {
        if (bytes[i] < '0' || bytes[i] > '9') return std::nullopt;
        length = length * 10 + static_cast<std::size_t>(bytes[i] - '0');
    }
    const std::size_t start = newline + 1;
    if (length > bytes.size() - start || start + length >= bytes.size() || bytes[start + length] != '\n')
        return std::nullopt;
    at = start + length + 1;
    return std::string(bytes.substr(start, length));
}

}  // namespace

void MQPCrashHandler::beginTrack() {
    if (tracking.load()) return;
    {
        ns::Locker guard(preparedMutex);
        prepared.store(nullptr);
        preparedTexts.clear();
    }
    if (auto folder = crashFolder()) {
        crashPath = *folder + "/mqpcrash_" + std::to_string(::getpid()) + ".rec";
        crashFd.store(::open(crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    void* warm[1];
    ::backtrace(warm, 1);  // loads the unwinder now, not inside a signal handler
    savedExceptionHandler = ns::GetUncaughtExceptionHandler();
    ns::SetUncaughtExceptionHandler(onException);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], nullptr, &savedActions[i]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    tracking.store(true);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void MQPCrashHandler::stopTrack() {
    restoreHandlers();
    const int fd = crashFd.exchange(-1);
    if (fd < 0) return;
    ::close(fd);
    ::unlink(crashPath.c_str());
}

std::string MQPCrashHandler::encodeCrashRecord(const MQPTrackModel& record) {
    std::string text(kMagic);
    for (const std::string* field : {&record.logTime, &record.orderInfo, &record.appInfo, &record.sdkInfo,
                                     &record.tidInfo, &record.devInfo})
        appendField(text, *field);
    appendField(text, record.errorTrack.value_or(""));
    return text;
}

void MQPCrashHandler::prepareRecord(const MQPTrackModel& record) {
    if (!tracking.load()) return;
    auto text = std::make_unique<std::string>(encodeCrashRecord(record));
    ns::Locker guard(preparedMutex);
    prepared.store(text.get());
    preparedTexts.push_back(std::move(text));
}

std::shared_ptr<MQPTrackModel> MQPCrashHandler::decodeCrashRecord(std::string_view bytes) {
    if (!bytes.starts_with(kMagic)) return nullptr;
    std::size_t at = kMagic.size();
    auto record = std::make_shared<MQPTrackModel>();
    for (std::string* field : {&record->logTime, &record->orderInfo, &record->appInfo, &record->sdkInfo,
                               &record->tidInfo, &record->devInfo}) {
        auto value = readField(bytes, at);
        if (!value) return nullptr;
        *field = std::move(*value);
    }
    auto errors = readField(bytes, at);
    if (!errors || record->logTime.empty()) return nullptr;
    if (!errors->empty()) record->errorTrack = *errors;
    const std::size_t newline = bytes.find('\n', at);
    if (newline == std::string_view::npos || !bytes.substr(at).starts_with(kSignalCode)) return nullptr;
    const std::string code(bytes.substr(at, newline - at));
    std::string detail(bytes.substr(newline + 1));
    while (detail.ends_with('\n')) detail.pop_back();
    record->addErrorTrack(MQPErrorTrack::initWithError(3, code, detail));
    return record;
}

void MQPCrashHandler::collectCrashRecords() {
    const auto folder = crashFolder();
    if (!folder) return;
    auto& files = ns::FileManager::defaultManager();
    for (const std::string& name :
         files.contentsOfDirectoryAtPath(*folder).value_or(std::vector<std::string>{})) {
        const std::string path = *folder + "/" + name;
        if (path == crashPath && crashFd.load() >= 0) continue;  // this process's open transaction
        if (const auto data = ns::dataWithContentsOfFile(path)) {
            const std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
            if (auto record = decodeCrashRecord(bytes)) MQPTrackUtil::writeTrackIntoFile(*record);
        }
        files.removeItemAtPath(path);
    }
}
