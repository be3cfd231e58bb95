// ns::LogListener: hears each logged line as it is logged, from any thread, until it goes.
#include "platform/foundation/LogListener.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/foundation/Log.h"

namespace {

TEST(LogListener, HearsEveryLineFromAnyThreadWhileItLives) {
    std::mutex mutex;
    std::vector<std::string> heard;
    {
        ns::LogCapture quiet(true);
        ns::LogListener listener([&](std::string_view line) {
            {
                std::lock_guard lock(mutex);
                heard.emplace_back(line);
            }
            if (line == "first") ns::Log("logged while hearing");  // a listener may log
        });
        ns::Log("first");
        std::thread([] { ns::Log("from another thread"); }).join();
    }
    ns::LogCapture quiet(true);
    ns::Log("after it went");
    std::lock_guard lock(mutex);
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "logged while hearing", "from another thread"}));
}

}  // namespace
