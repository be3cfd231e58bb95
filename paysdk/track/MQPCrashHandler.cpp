#include "paysdk/track/MQPCrashHandler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "paysdk/track/MQPTrackManager.h"
#include "paysdk/track/MQPTrackModel.h"
#include "paysdk/track/MQPTrackUtil.h"
#include "platform/base/AlternateSignalStack.h"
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
// How long a thread that crashes while another records waits for it (that one normally ends the
// process first).
constexpr int kWaitSteps = 1000;
constexpr long kWaitStepNanoseconds = 10'000'000;

std::atomic<std::uint32_t> captureCount{0};
std::atomic<bool> tracking{false};
ns::UncaughtExceptionHandler savedExceptionHandler = nullptr;
struct sigaction savedActions[std::size(kSignals)];

// The crash file of this transaction, opened before any signal can need it.
std::atomic<int> crashFd{-1};
std::string crashPath;
// Whether a signal's record went into the crash file: then it stays for the next start.
std::atomic<bool> recorded{false};

// The record text the signal handler writes. Texts stay alive until the next beginTrack, when no
// handler of ours is installed, so a handler never reads a freed one.
ns::Lock preparedMutex;
std::vector<std::unique_ptr<std::string>> preparedTexts KX_GUARDED_BY(preparedMutex);
std::atomic<const std::string*> prepared{nullptr};

// The loaded modules, taken when tracking begins: the signal handler writes each frame as its
// address, its module's name and its offset there, without the loader (whose lock a crashed thread
// may hold). Names are symbolised when the record is read at the next start.
struct Module {
    std::uintptr_t begin, end, bias;
    std::size_t name;  // offset of the zero-terminated name in moduleNames
};
constexpr std::size_t kMaxModules = 1024;
constexpr std::size_t kModuleNamesSize = 256 * 1024;
Module modules[kMaxModules];
char moduleNames[kModuleNamesSize];
std::size_t moduleCount = 0;

// One capture at a time: the thread id of the one under way (0: none). beginTrack and stopTrack take
// it too, so that the crash file is never closed under a handler that writes to it.
std::atomic<pid_t> captureOwner{0};

enum class Claim { Won, Recursive, Lost };

pid_t threadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

Claim claimCapture() {
    const pid_t self = threadId();
    pid_t expected = 0;
    if (captureOwner.compare_exchange_strong(expected, self)) return Claim::Won;
    return expected == self ? Claim::Recursive : Claim::Lost;
}

// Waits, async-signal-safely and for a bounded time, until the capture under way has ended.
void waitForCapture() {
    for (int step = 0; step < kWaitSteps && captureOwner.load() != 0; ++step) {
        const timespec pause{0, kWaitStepNanoseconds};
        ::nanosleep(&pause, nullptr);
    }
}

// Takes the capture for ordinary code, waiting (bounded) for one under way; whether it is ours to
// give back.
bool takeCapture() {
    for (int attempt = 0; attempt < 2; ++attempt) {
        switch (claimCapture()) {
            case Claim::Won:
                return true;
            case Claim::Recursive:
                return false;
            case Claim::Lost:
                waitForCapture();
        }
    }
    return false;
}

std::string executablePath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// The loaded modules: address range, load bias and name (the program's own path for the program).
template <typename Visit>
void forEachModule(Visit visit) {
    const std::string program = executablePath();
    auto call = [&](dl_phdr_info* info) {
        std::uintptr_t low = UINTPTR_MAX, high = 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& header = info->dlpi_phdr[i];
            if (header.p_type != PT_LOAD) continue;
            low = std::min<std::uintptr_t>(low, info->dlpi_addr + header.p_vaddr);
            high = std::max<std::uintptr_t>(high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
        }
        if (low >= high) return;
        const char* name = info->dlpi_name && *info->dlpi_name ? info->dlpi_name : program.c_str();
        visit(low, high, static_cast<std::uintptr_t>(info->dlpi_addr), name);
    };
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            (*static_cast<decltype(call)*>(data))(info);
            return 0;
        },
        &call);
}

void takeModuleMap() {
    moduleCount = 0;
    std::size_t used = 0;
    forEachModule([&](std::uintptr_t begin, std::uintptr_t end, std::uintptr_t bias, const char* name) {
        const std::size_t length = std::strlen(name) + 1;
        if (moduleCount == kMaxModules || used + length > kModuleNamesSize) return;
        std::memcpy(moduleNames + used, name, length);
        modules[moduleCount++] = {begin, end, bias, used};
        used += length;
    });
}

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

// "0x" and lower-case hexadecimal digits, into `out`; the length written.
std::size_t formatHex(std::uintptr_t value, char* out) {
    char digits[2 * sizeof value];
    std::size_t count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    out[0] = '0';
    out[1] = 'x';
    for (std::size_t i = 0; i < count; ++i) out[2 + i] = digits[count - 1 - i];
    return count + 2;
}

// One frame line: "<address> +<offset> <module>", or the address alone outside every module.
void writeFrame(int fd, void* frame) {
    const auto address = reinterpret_cast<std::uintptr_t>(frame);
    char line[64];
    std::size_t length = formatHex(address, line);
    const Module* module = nullptr;
    for (std::size_t i = 0; i < moduleCount && !module; ++i)
        if (address >= modules[i].begin && address < modules[i].end) module = &modules[i];
    if (module) {
        line[length++] = ' ';
        line[length++] = '+';
        length += formatHex(address - module->bias, line + length);
        line[length++] = ' ';
        writeAll(fd, line, length);
        const char* name = moduleNames + module->name;
        writeAll(fd, name, std::strlen(name));
        length = 0;
    }
    line[length++] = '\n';
    writeAll(fd, line, length);
}

void writeSignalRecord(int signal) {
    const int fd = crashFd.load();
    const std::string* record = prepared.load();
    if (fd < 0 || !record) return;
    writeAll(fd, record->data(), record->size());
    char code[32];
    std::size_t length = kSignalCode.size();
    std::copy(kSignalCode.begin(), kSignalCode.end(), code);
    char digits[12];
    int count = 0;
    for (int n = signal; n > 0 || count == 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
    while (count > 0) code[length++] = digits[--count];
    code[length++] = '\n';
    writeAll(fd, code, length);
    // The unwinder finds frames through the loader's lock-free object lookup; it was loaded when
    // tracking began.
    void* frames[kBacktraceFrames];
    const int depth = ::backtrace(frames, kBacktraceFrames);
    for (int i = 0; i < std::min(depth, kKeptFrames); ++i) writeFrame(fd, frames[i]);
    recorded.store(true);
}

// Puts the earlier handlers back; safe inside signal delivery. Only the first caller restores.
void restoreHandlers() {
    if (!tracking.exchange(false)) return;
    ns::SetUncaughtExceptionHandler(nullptr);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], &savedActions[i], nullptr);
    ns::SetUncaughtExceptionHandler(savedExceptionHandler);
}

void onSignal(int signal) {
    const bool withinLimit =
        captureCount.fetch_add(1) + 1 <= static_cast<std::uint32_t>(MQPCrashHandler::kCaptureLimit);
    // The first thread records; a thread that crashes meanwhile waits for it and records nothing, so
    // that no two records mix their lines. A thread whose handler began before the first one put the
    // handlers back may claim only after that capture ended, while the process is being ended: the
    // file already holds the record, and a second one would be cut short inside it.
    const Claim claim = claimCapture();
    if (claim == Claim::Won && withinLimit && !recorded.load()) writeSignalRecord(signal);
    if (claim == Claim::Lost) waitForCapture();
    restoreHandlers();
    if (claim == Claim::Won) captureOwner.store(0);
    // Never return into the faulting instruction: the earlier action meets the signal once this
    // handler returns.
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
    const Claim claim = claimCapture();
    if (claim != Claim::Won) {
        if (claim == Claim::Lost) waitForCapture();
        return;
    }
    MQPTrackManager::shared()->onTrackCraError(exception.name,
                                               std::string(exception.what()) + " " + callStackSymbols());
    MQPCrashHandler::stopTrack();
    captureOwner.store(0);
}

// A frame line read back in the form of the platform's symbol lines: "module(symbol+0x..) [0x..]"
// when this process has the module loaded and the address names an exported symbol, else
// "module(+0x..) [0x..]" or "[0x..]"; any other line stands as it is.
std::string symbolised(std::string_view line) {
    auto hex = [](std::string_view text, std::uintptr_t& value) {
        if (!text.starts_with("0x") || text.size() < 3 || text.size() > 2 + 2 * sizeof value) return false;
        value = 0;
        for (char c : text.substr(2)) {
            const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (digit < 0) return false;
            value = value << 4 | static_cast<std::uintptr_t>(digit);
        }
        return true;
    };
    const std::size_t space = line.find(' ');
    std::uintptr_t address = 0;
    if (!hex(line.substr(0, space), address)) return std::string(line);
    char text[32];
    const std::string shownAddress = "[" + std::string(text, formatHex(address, text)) + "]";
    if (space == std::string_view::npos) return shownAddress;
    const std::string_view rest = line.substr(space + 1);
    const std::size_t nameAt = rest.find(' ');
    std::uintptr_t offset = 0;
    if (!rest.starts_with('+') || nameAt == std::string_view::npos ||
        !hex(rest.substr(1, nameAt - 1), offset))
        return std::string(line);
    const std::string module(rest.substr(nameAt + 1));
    std::string symbol;
    std::uintptr_t symbolOffset = offset;
    forEachModule([&](std::uintptr_t begin, std::uintptr_t end, std::uintptr_t bias, const char* name) {
        if (module != name || offset >= end - bias || bias + offset < begin) return;
        Dl_info info{};
        if (::dladdr(reinterpret_cast<void*>(bias + offset), &info) && info.dli_sname && info.dli_saddr) {
            symbol = info.dli_sname;
            symbolOffset = bias + offset - reinterpret_cast<std::uintptr_t>(info.dli_saddr);
        }
    });
    return module + "(" + symbol + "+" + std::string(text, formatHex(symbolOffset, text)) + ") " +
           shownAddress;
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
    const bool owned = takeCapture();
    {
        ns::Locker guard(preparedMutex);
        prepared.store(nullptr);
        preparedTexts.clear();
    }
    recorded.store(false);
    if (auto folder = crashFolder()) {
        crashPath = *folder + "/mqpcrash_" + std::to_string(::getpid()) + ".rec";
        crashFd.store(::open(crashPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    }
    void* warm[1];
    ::backtrace(warm, 1);  // loads the unwinder now, not inside a signal handler
    takeModuleMap();
    // The threads the platform starts take theirs when they start; the thread that begins tracking
    // (the application's main thread) takes one now.
    kx::ensureAlternateSignalStack();
    savedExceptionHandler = ns::GetUncaughtExceptionHandler();
    ns::SetUncaughtExceptionHandler(onException);
    for (std::size_t i = 0; i < std::size(kSignals); ++i) ::sigaction(kSignals[i], nullptr, &savedActions[i]);
    struct sigaction action {};
    action.sa_handler = onSignal;
    action.sa_flags = SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    tracking.store(true);
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
    if (owned) captureOwner.store(0);
}

void MQPCrashHandler::stopTrack() {
    const bool owned = takeCapture();
    restoreHandlers();
    const int fd = crashFd.exchange(-1);
    if (fd >= 0) {
        ::close(fd);
        // A record written there waits for the next start; an empty transaction file goes.
        if (!recorded.load()) ::unlink(crashPath.c_str());
    }
    if (owned) captureOwner.store(0);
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
    std::string detail;
    std::string_view frames = bytes.substr(newline + 1);
    for (bool first = true; !frames.empty(); first = false) {
        const std::size_t end = frames.find('\n');
        const std::string_view line = frames.substr(0, end);
        if (!first) detail += '\n';
        detail += symbolised(line);
        frames = end == std::string_view::npos ? std::string_view() : frames.substr(end + 1);
    }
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
