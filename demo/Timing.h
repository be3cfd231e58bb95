// Timing: kxgame --timing. Every step of every road is printed with the milliseconds since the process
// started, as "[timing] 1234.5 ms since start: <step>": each line the page player prints, and the steps
// it hears of as they happen (the web engine's loads, each bridge message both ways, and every request
// of the process, native or the web views', as it is asked and as it is answered, with its round
// trip). Off unless started; thread-safe.
#pragma once

#include <chrono>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>

namespace Timing {

// From now on mark() prints, with times counted from `processStart`, and every request is marked.
void start(std::chrono::steady_clock::time_point processStart);
bool on();
// Prints one step (no effect while off).
void mark(const std::string& step);
// Milliseconds from the process start to `when`.
double since(std::chrono::steady_clock::time_point when);

// A stream buffer that prints each whole line written to it as a step, while it lives.
class LineStamps : public std::streambuf {
public:
    LineStamps() = default;

protected:
    int overflow(int c) override;
    std::streamsize xsputn(const char* text, std::streamsize count) override;

private:
    std::string line_;
};

}  // namespace Timing
