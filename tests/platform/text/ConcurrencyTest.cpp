// The text services are called from network and worker threads as well as the main thread: shared
// formatters, compiled expressions and the per-thread ICU state must hold up under concurrent use.
#include "platform/text/DateFormatter.h"
#include "platform/text/Format.h"
#include "platform/text/NumberFormatter.h"
#include "platform/text/Regex.h"
#include "platform/text/Transliterate.h"
#include "platform/text/Utf16.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace ns {
namespace {

TEST(TextConcurrency, SharedObjectsFromManyThreads) {
    NumberFormatter numbers;
    numbers.setPositiveFormat("0.00");
    DateFormatter dates("yyyy-MM-dd HH:mm");
    dates.setTimeZone(TimeZone::utc());
    auto regex = RegularExpression::make("(\\d+)-(\\d+)");
    ASSERT_TRUE(regex);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) {
                bool ok = numbers.stringFromDouble(t + 0.5) == format("%d.50", t) &&
                          dates.stringFromDate(Date{0}) == "1970-01-01 00:00" &&
                          regex->stringByReplacingMatches(format("%d-%d", t, i), "$2-$1") ==
                              format("%d-%d", i, t) &&
                          str::composedCharacterRange("a👍🏽", 2) == Range{1, 4} &&
                          transliterate("中文", "Any-Latin; Latin-ASCII") == "zhong wen";
                if (!ok) ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace ns
