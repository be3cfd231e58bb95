// The shell's roads at the engine's speed. In one sitting, each as a child process:
// - the bare engine (bare_engine: a WebKitGTK web view loads the sample game page from a loopback server
//   here and hears its first script message), from spawn to its answer: the baseline;
// - kxgame --timing, from spawn to the page's first bridge call (x_bare_engine: against the baseline);
// - in the same kxgame runs, the page's login call to onLoginSuccess and its pay call to onPaySuccess,
//   each against the round trips of the requests made meanwhile (as kxgame --timing reports each
//   server answer) plus the waits and animations the screens on that road take by their own design
//   (kLoginScreenSeconds, kPayScreenSeconds) (x_round_trips).
// Run with --benchmark_repetitions=5 and compare medians: the machine may be shared.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <httplib.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/Ratios.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// The screens' own time on the login road, by their design: the login window slides in (0.3 s), the
// window waits one second after the sign-in is accepted before its chain of screens, the real-name
// form and the notice each pass (0.3 s each), and the sub-account picker closes the window (0.3 s).
constexpr double kLoginScreenSeconds = 0.3 + 1.0 + 0.3 + 0.3 + 0.3;
// On the pay road: the cashier is pushed in (0.3 s) and the result notice shows and closes (0.3 s each).
constexpr double kPayScreenSeconds = 0.3 + 0.3 + 0.3;

// One line a child printed and when the benchmark read it.
struct Line {
    Clock::time_point at;
    std::string text;
};

// Runs `argv` to its end (at most `seconds`), collecting its standard output line by line; `stopAt`
// ends the run early at the first line that holds it. Answers the lines, or none when it failed.
std::optional<std::vector<Line>> runChild(const std::vector<std::string>& argv, Clock::time_point& spawned,
                                          const std::string& stopAt = {}, double seconds = 120) {
    int pipes[2];
    if (pipe2(pipes, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipes[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    spawned = Clock::now();
    const int spawnError = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipes[1]);
    if (spawnError != 0) {
        close(pipes[0]);
        return std::nullopt;
    }
    std::vector<Line> lines;
    std::string partial;
    bool stopped = false;
    const Clock::time_point deadline =
        spawned + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (!stopped) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd wait{pipes[0], POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t got = read(pipes[0], buffer, sizeof buffer);
        if (got <= 0) break;
        const Clock::time_point now = Clock::now();
        partial.append(buffer, static_cast<std::size_t>(got));
        for (std::size_t end; (end = partial.find('\n')) != std::string::npos;) {
            lines.push_back({now, partial.substr(0, end)});
            partial.erase(0, end + 1);
            if (!stopAt.empty() && lines.back().text.find(stopAt) != std::string::npos) stopped = true;
        }
    }
    close(pipes[0]);
    int status = 0;
    if (stopped || Clock::now() >= deadline) kill(pid, SIGTERM);
    waitpid(pid, &status, 0);
    if (!stopped && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) return std::nullopt;
    return lines;
}

// The sample game page on loopback, for the bare engine (kxgame serves it from its own stand-in).
class GamePage {
public:
    GamePage() {
        std::ifstream file(KX_GAME_PAGE, std::ios::binary);
        page_.assign(std::istreambuf_iterator<char>(file), {});
        server_.Get("/game/184/", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(page_, "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/game/184/"; }

private:
    std::string page_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

GamePage& gamePage() {
    static GamePage* page = new GamePage();  // serves until the process ends
    return *page;
}

// One kxgame --timing run as its steps: milliseconds since its start, and the step.
struct Step {
    double ms;
    std::string what;
};

struct KxgameRun {
    double spawnToFirstBridgeCall = 0;  // seconds, on the benchmark's clock
    std::vector<Step> steps;

    std::optional<double> first(const std::string& what, double from = 0) const {
        for (const Step& step : steps)
            if (step.ms >= from && step.what.find(what) != std::string::npos) return step.ms;
        return std::nullopt;
    }
    // The round trips (ms) of the server answers between two times.
    double roundTrips(double from, double to) const {
        double sum = 0;
        const std::string mark = ", round trip ";
        for (const Step& step : steps) {
            const std::size_t at = step.what.find(mark);
            if (step.ms < from || step.ms > to || step.what.rfind("server: answered ", 0) != 0 ||
                at == std::string::npos)
                continue;
            sum += std::strtod(step.what.c_str() + at + mark.size(), nullptr);
        }
        return sum;
    }
};

std::optional<KxgameRun> playKxgame() {
    Clock::time_point spawned;
    auto lines = runChild({KX_KXGAME, "--timing"}, spawned);
    if (!lines) return std::nullopt;
    KxgameRun run;
    bool bridged = false;
    const std::string prefix = "[timing] ", since = " ms since start: ";
    for (const Line& line : *lines) {
        if (line.text.rfind(prefix, 0) != 0) continue;
        const std::size_t at = line.text.find(since);
        if (at == std::string::npos) continue;
        Step step{std::strtod(line.text.c_str() + prefix.size(), nullptr),
                  line.text.substr(at + since.size())};
        if (!bridged && step.what.rfind("bridge: page -> shell", 0) == 0) {
            bridged = true;
            run.spawnToFirstBridgeCall = std::chrono::duration<double>(line.at - spawned).count();
        }
        run.steps.push_back(std::move(step));
    }
    if (!bridged) return std::nullopt;
    return run;
}

void BM_BareEngineLoad(benchmark::State& state) {
    const std::string url = gamePage().url();
    bench::measure(state, "bare-engine", [&] {
        Clock::time_point spawned;
        if (!runChild({KX_BARE_ENGINE, url}, spawned, "answered"))
            state.SkipWithError("the bare engine did not answer");
    });
}

// The road from `call` (the page's bridge call) to `answer` (the shell's call into the page): its
// seconds, and the round trips of the requests made meanwhile plus the screens' own time.
void road(benchmark::State& state, const std::string& name, const std::string& call,
          const std::string& answer, double screenSeconds) {
    double roadSeconds = 0, baseSeconds = 0;
    for (auto _ : state) {
        auto run = playKxgame();
        auto from = run ? run->first("bridge: page -> shell " + call) : std::nullopt;
        auto to = from ? run->first("bridge: shell -> page " + answer, *from) : std::nullopt;
        if (!to) {
            state.SkipWithError(("no " + answer + " after " + call).c_str());
            return;
        }
        const double seconds = (*to - *from) / 1000;
        state.SetIterationTime(seconds);
        roadSeconds += seconds;
        baseSeconds += run->roundTrips(*from, *to) / 1000 + screenSeconds;
    }
    state.counters["round_trips_s"] = baseSeconds / static_cast<double>(state.iterations());
    state.counters["x_round_trips"] = roadSeconds / baseSeconds;
    bench::fastest()[name] = roadSeconds / static_cast<double>(state.iterations());
}

void BM_ShellStartToFirstBridgeCall(benchmark::State& state) {
    // Fastest against fastest: the baseline records its fastest pass, and one slow start-up of either
    // (the machine busy for a moment) would otherwise move the ratio.
    double fastest = 0, fastestWholeRun = 0;
    for (auto _ : state) {
        auto run = playKxgame();
        if (!run) {
            state.SkipWithError("kxgame did not play its roads");
            return;
        }
        state.SetIterationTime(run->spawnToFirstBridgeCall);
        if (fastest == 0 || run->spawnToFirstBridgeCall < fastest) fastest = run->spawnToFirstBridgeCall;
        const double wholeRun = run->steps.empty() ? 0 : run->steps.back().ms / 1000;
        if (fastestWholeRun == 0 || wholeRun < fastestWholeRun) fastestWholeRun = wholeRun;
    }
    state.counters["whole_run_s"] = fastestWholeRun;
    if (auto base = bench::recorded("bare-engine")) state.counters["x_bare_engine"] = fastest / *base;
}

void BM_LoginToOnLoginSuccess(benchmark::State& state) {
    road(state, "login", "login", "onLoginSuccess", kLoginScreenSeconds);
}

void BM_PayToOnPaySuccess(benchmark::State& state) {
    road(state, "pay", "pay", "onPaySuccess", kPayScreenSeconds);
}

// The baseline first: the start-up's ratio divides by it.
BENCHMARK(BM_BareEngineLoad)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_ShellStartToFirstBridgeCall)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LoginToOnLoginSuccess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
BENCHMARK(BM_PayToOnPaySuccess)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
