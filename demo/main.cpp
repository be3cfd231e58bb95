// kxgame: the game shell, with the aggregator and channel SDKs inside, with a fresh home against the
// stand-in servers on loopback (or external servers named with --server), playing the game page and
// printing what the page is told and where each road ends.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "app/AppMain.h"
#include "demo/DemoBundle.h"
#include "demo/DemoDevice.h"
#include "demo/DemoOptions.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "demo/Snapshots.h"
#include "demo/Timing.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Environment.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/LogListener.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/ui/Application.h"

namespace {

// Taken while the program's static set-up runs, before main: the start of the process for --timing.
const auto processStart = std::chrono::steady_clock::now();

// The processes this one started, and theirs (the web engine's network and web processes).
std::set<pid_t> descendants() {
    std::map<pid_t, pid_t> parents;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // "pid (comm) state ppid ...": the command may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        parents[static_cast<pid_t>(std::stol(name))] = parent;
    }
    std::set<pid_t> found = {getpid()};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [pid, parent] : parents)
            if (found.count(parent) && found.insert(pid).second) grew = true;
    }
    found.erase(getpid());
    return found;
}

// Ends the web engine's processes, which would otherwise go on writing their data into the home
// folder after it is removed: asks them to end, then (after a deadline) makes them.
void endEngineProcesses() {
    std::set<pid_t> left = descendants();
    for (pid_t pid : left) kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!left.empty() && std::chrono::steady_clock::now() < deadline) {
        for (auto it = left.begin(); it != left.end();) {
            waitpid(*it, nullptr, WNOHANG);
            it = kill(*it, 0) != 0 ? left.erase(it) : std::next(it);
        }
        if (!left.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    for (pid_t pid : left) kill(pid, SIGKILL);
}

// The run's folder (the app's home and its device folder) while it exists, for the interruption to
// remove; `ending` once an interruption is ending the run.
struct RunFolder {
    std::mutex mutex;
    std::filesystem::path root;
    bool ending = false;
};
RunFolder& runFolder() {
    static RunFolder* folder = new RunFolder;  // used by the interruption until the process exits
    return *folder;
}

// Ends the engine's processes and removes the folder; a file the app writes meanwhile makes a removal
// fail, so it is tried again a few times.
void removeRun(const std::filesystem::path& root) {
    endEngineProcesses();
    std::error_code error;
    for (int attempt = 0; attempt < 5; ++attempt) {
        std::filesystem::remove_all(root, error);
        if (!std::filesystem::exists(root, error)) return;
    }
}

// A new folder holding the app's home and its device folder, removed when the run ends.
class FreshHome {
public:
    FreshHome() {
        RunFolder& run = runFolder();
        std::lock_guard lock(run.mutex);
        std::string pattern = (std::filesystem::temp_directory_path() / "kxgame-XXXXXX").string();
        if (run.ending || !mkdtemp(pattern.data()))
            throw std::runtime_error("kxgame: cannot make a home folder");
        root_ = pattern;
        run.root = root_;
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "device");
        ns::setEnvironmentValue("KX_HOME", (root_ / "home").string());
        ns::setEnvironmentValue("KX_DEVICE", (root_ / "device").string());
    }
    ~FreshHome() {
        RunFolder& run = runFolder();
        std::lock_guard lock(run.mutex);
        removeRun(root_);
        run.root.clear();
    }
    std::string path() const { return (root_ / "home").string(); }

private:
    std::filesystem::path root_;
};

// SIGINT, SIGTERM and SIGHUP end the run at once, wherever its roads are: the handler only writes the
// signal to a pipe (which is safe in a handler); a thread waiting on the pipe says so, ends the
// engine's processes, removes the run's folder and exits with 128 + the signal. A second signal
// while it does so changes nothing.
int interruptPipe[2] = {-1, -1};
volatile sig_atomic_t interrupted = 0;

void onInterrupt(int signal) {
    if (interrupted) return;
    interrupted = signal;
    const int saved = errno;
    const char which = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t written = write(interruptPipe[1], &which, 1);
    errno = saved;
}

void endOnInterrupt() {
    if (pipe2(interruptPipe, O_CLOEXEC) != 0) return;
    std::thread([] {
        char which = 0;
        ssize_t got;
        do {
            got = read(interruptPipe[0], &which, 1);
        } while (got < 0 && errno == EINTR);
        if (got != 1) return;
        const int signal = static_cast<unsigned char>(which);
        const char* name = sigabbrev_np(signal);
        std::fprintf(
            stderr,
            "kxgame: interrupted by SIG%s: the run stops; its home folder and the web engine's processes "
            "are removed\n",
            name ? name : "?");
        // The roads still going meanwhile print nothing more.
        std::fflush(stdout);
        if (const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC); nothing >= 0)
            dup2(nothing, STDOUT_FILENO);
        RunFolder& run = runFolder();
        {
            std::lock_guard lock(run.mutex);
            run.ending = true;
            if (!run.root.empty()) removeRun(run.root);
        }
        _exit(128 + signal);
    }).detach();
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// kxgame --log FILE: the platform log's lines go to the file instead of the console.
class LogFile {
public:
    explicit LogFile(const std::string& path) : file_(path, std::ios::trunc) {
        if (!file_) return;
        quiet_ = std::make_unique<ns::LogCapture>(true);
        listener_ = std::make_unique<ns::LogListener>([this](std::string_view line) {
            std::lock_guard lock(mutex_);
            file_ << "kx[log] " << line << "\n";
            file_.flush();
        });
    }
    ~LogFile() {
        listener_.reset();
        quiet_.reset();
    }
    bool open() const { return static_cast<bool>(quiet_); }

private:
    std::mutex mutex_;
    std::ofstream file_;
    std::unique_ptr<ns::LogCapture> quiet_;
    std::unique_ptr<ns::LogListener> listener_;
};

}  // namespace

int main(int argc, char* argv[]) {
    // Before any other thread starts: they all leave these signals to the handler.
    endOnInterrupt();
    // Each line goes out as it is written, also through a pipe (a person watching --timing).
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string error;
    std::optional<DemoOptions> options =
        DemoOptions::parse(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::cerr << "kxgame: " << error << "\n(kxgame --help lists the options and the roles)\n";
        return 2;
    }
    if (options->help) {
        std::cout << DemoOptions::usage();
        return 0;
    }
    for (const std::string& problem : {DemoServers::callersCAProblem(), DemoBundle::problem()}) {
        if (!problem.empty()) {
            std::cerr << "kxgame: " << problem << "\n";
            return 2;
        }
    }
    if (options->check) {
        std::cout << "kxgame: the command line, the bundle and KX_CA_FILE can be used\n";
        return 0;
    }

    // With --timing every step the player prints, and each it hears of as it happens, carries the time.
    if (options->timing) Timing::start(processStart);
    Timing::LineStamps stamps;
    std::ostream timed(&stamps);
    std::ostream& out = options->timing ? timed : std::cout;

    if (!options->snapshots.empty() && !Snapshots::start(options->snapshots, out, error)) {
        std::cerr << "kxgame: " << error << "\n";
        return 2;
    }
    std::unique_ptr<LogFile> log;
    if (!options->log.empty()) {
        log = std::make_unique<LogFile>(options->log);
        if (!log->open()) {
            std::cerr << "kxgame: cannot write the log file " << options->log << "\n";
            return 2;
        }
    }
    FreshHome home;
    out << "kxgame: fresh home " << home.path() << "\n";
    // The device is a player's, online; the servers it talks to are on loopback or where --server says.
    DemoDevice::setUp();
    sc::FakeNetwork::upOverWiFi();

    std::unique_ptr<DemoServers> servers;
    try {
        servers = std::make_unique<DemoServers>(options->servers, out, options->walletInstalled);
    } catch (const std::exception& failure) {
        std::cerr << "kxgame: the stand-in servers did not start: " << failure.what() << "\n";
        return 2;
    }

    // The payment provider's wallet application on the device, or its gateway when none is.
    PayScreens payScreens(options->payCancel, options->walletInstalled, servers->gateway.get(),
                          servers->cashier.get());
    PagePlayer player(out, servers.get());
    player.setUserCentreLogout(options->logout);
    dispatch::Queue::main()->async(
        [&player] { ui::Application::sharedApplication().stopMainLoop(player.play()); });
    const int code = AppMain(argc > 0 ? 1 : 0, argv);
    Snapshots::stop(code);
    if (!options->snapshots.empty())
        out << "kxgame: the snapshots' index is "
            << (std::filesystem::absolute(options->snapshots) / "index.html").string() << "\n";
    if (log)
        out << "kxgame: the SDK's log is in " << std::filesystem::absolute(options->log).string() << "\n";
    out.flush();
    std::cout.flush();
    return code;
}
