// kxgame: the game shell, with the aggregator and channel SDKs inside, with a fresh home against the
// stand-in servers on loopback (or external servers named with --server), playing the game page and
// printing what the page is told and where each road ends.
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <thread>

#include "app/AppMain.h"
#include "demo/DemoBundle.h"
#include "demo/DemoOptions.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "demo/Snapshots.h"
#include "demo/Timing.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Environment.h"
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

// A new folder holding the app's home and its device folder, removed when the run ends.
class FreshHome {
public:
    FreshHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxgame-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("kxgame: cannot make a home folder");
        root_ = pattern;
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "device");
        ns::setEnvironmentValue("KX_HOME", (root_ / "home").string());
        ns::setEnvironmentValue("KX_DEVICE", (root_ / "device").string());
    }
    ~FreshHome() {
        endEngineProcesses();
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    std::string path() const { return (root_ / "home").string(); }

private:
    std::filesystem::path root_;
};

}  // namespace

int main(int argc, char* argv[]) {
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
    FreshHome home;
    out << "kxgame: fresh home " << home.path() << "\n";
    // The device is online; the servers it talks to are on loopback or where --server says.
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
    out.flush();
    std::cout.flush();
    Snapshots::stop(code);
    return code;
}
