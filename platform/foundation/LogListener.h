// ns::LogListener: hears every line of the platform log as it is logged (kept apart from Log.h, which
// nearly every file includes).
#pragma once

#include <functional>
#include <memory>
#include <string_view>

namespace ns {

// While alive, hears every logged line as it is logged, on the logging thread, outside the log's lock
// (it may log itself). A line logged while the listener is being destroyed may still reach it.
class LogListener {
public:
    explicit LogListener(std::function<void(std::string_view line)> heard);
    ~LogListener();
    LogListener(const LogListener&) = delete;
    LogListener& operator=(const LogListener&) = delete;

private:
    std::shared_ptr<const std::function<void(std::string_view)>> heard_;
};

}  // namespace ns
