// kxgame: the game shell, with the aggregator and channel SDKs inside, with a fresh home against the
// stand-in servers on loopback (or external servers named with --server), playing the game page and
// printing what the page is told and where each road ends.
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include "app/AppMain.h"
#include "demo/DemoBundle.h"
#include "demo/DemoOptions.h"
#include "demo/DemoServers.h"
#include "demo/PagePlayer.h"
#include "demo/PayScreens.h"
#include "platform/dispatch/Queue.h"
#include "platform/reachability/NetworkReachability.h"
#include "platform/ui/Application.h"

namespace {

// Taken while the program's static set-up runs, before main: the start of the process for --timing.
const auto processStart = std::chrono::steady_clock::now();

// A new folder holding the app's home and its device folder, removed when the run ends.
class FreshHome {
public:
    FreshHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "kxgame-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("kxgame: cannot make a home folder");
        root_ = pattern;
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "device");
        setenv("KX_HOME", (root_ / "home").c_str(), 1);
        setenv("KX_DEVICE", (root_ / "device").c_str(), 1);
    }
    ~FreshHome() {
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

    FreshHome home;
    std::cout << "kxgame: fresh home " << home.path() << "\n";
    // The device is online; the servers it talks to are on loopback or where --server says.
    sc::FakeNetwork::upOverWiFi();

    std::unique_ptr<DemoServers> servers;
    try {
        servers = std::make_unique<DemoServers>(options->servers, std::cout, options->walletInstalled);
    } catch (const std::exception& failure) {
        std::cerr << "kxgame: the stand-in servers did not start: " << failure.what() << "\n";
        return 2;
    }

    // The payment provider's wallet application on the device, or its gateway when none is.
    PayScreens payScreens(options->payCancel, options->walletInstalled, servers->gateway.get());
    PagePlayer player(std::cout, servers.get());
    player.setUserCentreLogout(options->logout);
    if (options->timing)
        player.setCallObserver([](const std::string& function) {
            const double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - processStart)
                    .count();
            std::printf("[timing] %.1f ms since start: %s\n", ms, function.c_str());
        });
    dispatch::Queue::main()->async(
        [&player] { ui::Application::sharedApplication().stopMainLoop(player.play()); });
    const int code = AppMain(argc > 0 ? 1 : 0, argv);
    std::cout.flush();
    return code;
}
