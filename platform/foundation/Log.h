// ns::Log: the platform log. Lines go to standard error with the process tag; tests capture them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ns {

void Log(std::string_view message);

// While alive, every logged line is also kept here (all threads); lines still reach standard error
// unless `quiet` is set.
class LogCapture {
public:
    explicit LogCapture(bool quiet = false);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::vector<std::string> lines() const;
    bool contains(std::string_view fragment) const;  // some line contains the fragment
    void clear();

private:
    friend void Log(std::string_view);
    bool quiet_;
};

}  // namespace ns
