// scripts/demo.sh and kxgame as a person runs them, each in processes of its own (spawned, never
// forked): an interruption stops the run at once and leaves none of its processes or folders behind;
// the SDK's log goes to a file, and the run ends with a line per road. The script runs the sanitizer
// build's kxgame the suite was built with (KX_DEMO_BIN), so it builds nothing.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "testkit/Process.h"

extern char** environ;

// Named, apart from the suite's other files, which share one compilation.
namespace demo_script_test {

namespace fs = std::filesystem;
using std::chrono::seconds;

// A run of kxgame, under ASan on a loaded machine, reaches its game page well within this: its
// stand-ins start, and the start-up road gives the page 120 s of its own.
constexpr auto kUntilPageLoaded = seconds(300);
// A whole run pictures every screen: under the sanitizers it takes about 5 minutes on two idle cores,
// so a 2-core machine loaded three times over needs room for about 15 (the heavy tests' own time-out
// is 30 minutes).
constexpr auto kWholeRun = seconds(1500);
// An interrupted run ends its processes within seconds; this is generous.
constexpr auto kInterruptedRunEnds = seconds(60);

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool has(const std::string& text, const std::string& fragment) {
    return text.find(fragment) != std::string::npos;
}

// One run: the script or the program started with its output on a pipe and its errors in a file, in
// an environment of its own: a fresh temporary folder (where kxgame makes its home and the script its
// display's folder), the log file in the test's home, and a mark every process of the run inherits.
class DemoRun {
public:
    DemoRun(bool script, std::vector<std::string> args) {
        const fs::path home = std::getenv("KX_HOME");
        temp_ = home / ("temp-" + std::to_string(counter()++));
        fs::create_directories(temp_);
        errors_ = temp_.string() + ".stderr";
        log_ = temp_.string() + ".log";
        mark_ =
            "KX_DEMO_TEST_RUN=" + std::to_string(::getpid()) + "-" + std::to_string(std::random_device()());
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            // The script starts a display of its own; the program runs on the test's.
            if (script && var.starts_with("DISPLAY=")) continue;
            if (var.starts_with("TMPDIR=") || var.starts_with("KX_DEMO_")) continue;
            env.push_back(var);
        }
        env.push_back("TMPDIR=" + temp_.string());
        env.push_back("KX_DEMO_BIN=" KX_KXGAME);
        env.push_back("KX_DEMO_LOG=" + log_);
        env.push_back(mark_);
        // The errors go to a file: the program's own, or through bash, which then runs the script in
        // its place (same process).
        std::vector<std::string> argv = {"/bin/bash", "-c", "exec \"$0\" \"$@\" 2>\"$KX_DEMO_ERRORS\""};
        argv.push_back(script ? KX_DEMO_SCRIPT : KX_KXGAME);
        if (!script) args.insert(args.begin(), {"--log", log_});
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("KX_DEMO_ERRORS=" + errors_);
        // A process group of its own, as a terminal's job: Ctrl-C reaches the whole group.
        child_ = testkit::Child::spawn(argv, env, STDOUT_FILENO, true);
    }
    // What a failed check left of the run (its display, the engine's processes) ends here.
    ~DemoRun() {
        child_.kill();
        for (pid_t pid : processes()) ::kill(pid, SIGTERM);
        if (!waitUntilNoProcessIsLeft(testkit::deadlineIn(kInterruptedRunEnds)))
            for (pid_t pid : processes()) ::kill(pid, SIGKILL);
    }

    bool started() const { return child_.started(); }
    pid_t pid() const { return child_.pid(); }

    // Reads the output until it holds `fragment` or the deadline passes; true when it does.
    bool readUntil(const std::string& fragment, testkit::Deadline deadline) {
        while (!has(output_, fragment)) {
            pollfd ready{child_.channel(), POLLIN, 0};
            if (::poll(&ready, 1, testkit::millisecondsUntil(deadline)) <= 0) return false;
            char buffer[4096];
            const ssize_t n = ::read(child_.channel(), buffer, sizeof buffer);
            if (n <= 0) return has(output_, fragment);
            output_.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }
    // Waits for the end of the run (its output, then its process); its status code, -1 at the deadline.
    int end(testkit::Deadline deadline) {
        bool ended = false;
        output_ += child_.readAll(deadline, &ended);
        int status = -1;
        if (!ended || !child_.wait(deadline, &status)) return -1;
        return status;
    }

    const std::string& output() const { return output_; }
    std::string errors() const { return readFile(errors_); }
    std::string log() const { return readFile(log_); }
    const fs::path& temp() const { return temp_; }

    // The processes that carry the run's mark (the script, the program, the display, the engine's).
    std::vector<pid_t> processes() const {
        std::vector<pid_t> found;
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator("/proc", ignored)) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::ifstream in(entry.path() / "environ", std::ios::binary);
            std::string variable;
            while (std::getline(in, variable, '\0')) {
                if (variable == mark_) {
                    found.push_back(static_cast<pid_t>(std::stol(name)));
                    break;
                }
            }
        }
        return found;
    }
    bool waitUntilNoProcessIsLeft(testkit::Deadline deadline) const {
        while (!processes().empty()) {
            if (testkit::passed(deadline)) return false;
            ::usleep(50 * 1000);  // looks again shortly: the processes are not ours to wait on
        }
        return true;
    }

private:
    static int& counter() {
        static int n = 0;
        return n;
    }

    testkit::Child child_;
    fs::path temp_;
    std::string errors_, log_, mark_;
    std::string output_;
};

std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored))
        names.push_back(entry.path().filename());
    return names;
}

// The display number the script announced (empty when it started none).
std::string displayOf(const std::string& errors) {
    const std::string mark = "virtual display :";
    const std::size_t at = errors.find(mark);
    if (at == std::string::npos) return "";
    const std::size_t from = at + mark.size();
    return errors.substr(from, errors.find_first_not_of("0123456789", from) - from);
}

struct Interruption {
    bool script;
    bool wholeGroup;  // as Ctrl-C in a terminal: to every process of the job's group
    int signal;
    int status;
    const char* said;
};

// Ctrl-C reaches every process of the terminal's group, the script's virtual display and the web
// engine's processes too; a signal sent to the script alone, or to the program alone, must stop the
// run as well. The status is the program's: 128 + the signal it was stopped by.
TEST(DemoInterrupted, StopsAtOnceAndLeavesNoProcessOrFolderBehind) {
    const Interruption cases[] = {
        {true, true, SIGINT, 130, "interrupted by SIGINT"},
        {true, false, SIGINT, 130, "interrupted by SIGINT"},
        {true, false, SIGTERM, 143, "interrupted by SIGTERM"},
        {false, false, SIGINT, 130, "kxgame: interrupted by SIGINT"},
        {false, false, SIGTERM, 143, "kxgame: interrupted by SIGTERM"},
    };
    for (const Interruption& c : cases) {
        SCOPED_TRACE(std::string(c.script ? "scripts/demo.sh" : "kxgame") +
                     (c.wholeGroup ? " and its group" : "") + ", " + c.said);
        DemoRun run(c.script, {});
        ASSERT_TRUE(run.started());
        // Interrupted once the engine's processes run and the stand-ins serve.
        ASSERT_TRUE(run.readUntil("[start-up] page loaded: ", testkit::deadlineIn(kUntilPageLoaded)))
            << run.output() << run.errors();
        ASSERT_FALSE(run.processes().empty());
        ::kill(c.wholeGroup ? -run.pid() : run.pid(), c.signal);
        EXPECT_EQ(run.end(testkit::deadlineIn(kInterruptedRunEnds)), c.status)
            << run.output() << run.errors();
        const std::string errors = run.errors();
        EXPECT_TRUE(has(errors, c.said)) << errors;
        // The run went no further, and left nothing behind: no process, no home, no display folder,
        // no display lock.
        EXPECT_FALSE(has(run.output(), "road ended")) << run.output();
        EXPECT_TRUE(run.waitUntilNoProcessIsLeft(testkit::deadlineIn(kInterruptedRunEnds)));
        EXPECT_EQ(filesIn(run.temp()), std::vector<std::string>{});
        if (c.script) {
            const std::string display = displayOf(errors);
            ASSERT_FALSE(display.empty()) << errors;
            EXPECT_FALSE(fs::exists("/tmp/.X" + display + "-lock"));
            EXPECT_FALSE(fs::exists("/tmp/.X11-unix/X" + display));
        }
    }
}

// The script's help is headed by its own usage and options; kxgame's options follow.
TEST(DemoScript, HelpOpensWithTheScriptsOwnUsage) {
    DemoRun run(true, {"--help"});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.end(testkit::deadlineIn(kInterruptedRunEnds)), 0) << run.errors();
    EXPECT_TRUE(run.output().starts_with("usage: scripts/demo.sh ")) << run.output();
    EXPECT_FALSE(has(run.output(), "usage: kxgame")) << run.output();
    for (const char* option : {"--asan", "--verbose", "--wallet none", "--snapshots DIR"})
        EXPECT_TRUE(has(run.output(), option)) << option;
}

// A whole run through the script: the SDK's log lines go to the log file, not the console; the end
// names each road with its time, and the snapshots' index; --timing stamps every request, also those
// of the web cashier's page, the payment gateway and the image host.
TEST(DemoScript, PrintsTheRoadsAndKeepsTheLogInItsFile) {
    const fs::path snapshots = fs::path(std::getenv("KX_HOME")) / "shots";
    DemoRun run(true, {"--wallet", "none", "--timing", "--snapshots", snapshots.string()});
    ASSERT_TRUE(run.started());
    EXPECT_EQ(run.end(testkit::deadlineIn(kWholeRun)), 0) << run.output() << run.errors();
    const std::string out = run.output();
    EXPECT_FALSE(has(out, "kx[log]")) << out;
    EXPECT_FALSE(has(run.errors(), "kx[log]")) << run.errors();
    EXPECT_TRUE(has(run.log(), "kx[log] ")) << run.log();
    for (const char* road : {"start-up", "security token", "login", "role report", "payment", "user centre"})
        EXPECT_TRUE(has(out, std::string("kxgame: the ") + road + " road ended as expected ("))
            << road << "\n"
            << out;
    EXPECT_TRUE(has(out, "kxgame: every road ended as expected")) << out;
    EXPECT_TRUE(has(out, "kxgame: the snapshots' index is " + (snapshots / "index.html").string())) << out;
    EXPECT_TRUE(fs::exists(snapshots / "index.html"));
    // Every request of the run is stamped, whichever client or web view made it: the game page, the
    // web cashier's page, the payment gateway's requests, the images, the channel's requests.
    std::vector<std::string> asked;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("[timing] ") && has(line, ": asked ")) asked.push_back(line);
    for (const char* host :
         {"web: asked GET h5.kxgame.example/game/", "web: asked GET mclient.zorare.example/",
          "server: asked POST mobilegw.zorare.example/", "server: asked GET img.tolvek.example/",
          "server: asked POST api.tolvek.example/"}) {
        const bool found =
            std::any_of(asked.begin(), asked.end(), [&](const std::string& line) { return has(line, host); });
        EXPECT_TRUE(found) << host << "\n" << out;
    }
    EXPECT_TRUE(run.waitUntilNoProcessIsLeft(testkit::deadlineIn(kInterruptedRunEnds)));
    EXPECT_EQ(filesIn(run.temp()), std::vector<std::string>{});
}

}  // namespace demo_script_test
