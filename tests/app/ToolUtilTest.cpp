// The shell's utilities: versions, JSON texts, number texts, timestamps and files.
#include <gtest/gtest.h>

#include "app/ToolUtil.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Sandbox.h"

namespace {

// Each case reads as a three-way result. "1.2" and "1.2.0" tie because a missing part counts as
// zero. "1.10" beats "1.2" because parts compare as numbers. "1.a", "3.2b" and "" equal "1.0",
// "3.2" and "0", so stray text in a part does not make two versions differ.
TEST(ToolUtil, CompareVersionPadsAndComparesNumerically) {
    struct Case {
        const char* a;
        const char* b;
        int result;
    };
    const Case cases[] = {
        {"1.2", "1.2.0", 0}, {"1.2", "1.10", -1}, {"2", "1.9.9", 1},  {"1.0.1", "1", 1},
        {"1.a", "1.0", 0},   {"", "0", 0},        {"3.2b", "3.2", 0}, {"10.0", "9.99", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ToolUtil::compareVersion(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(ToolUtil, TimestampIsWholeSecondsOfTheClock) {
    // The .6 fraction gives "1700000001", so the text is rounded, not cut. The EXPECT does not
    // stop the test, so the real clock is put back even on failure.
    ns::Clock::useManualClock(1700000000.6);
    EXPECT_EQ(ToolUtil::getCurTimestamp(), "1700000001");
    ns::Clock::useRealClock();
}

TEST(ToolUtil, JsonTextsRoundTripAndRefuseWhatIsNotJson) {
    ns::Value dict = ns::Value::dictionary({{"result", 1}, {"data", ns::Value::dictionary({{"uid", "42"}})}});
    const std::string text = ToolUtil::dictToString(dict);
    // The expected text is compact and keeps the keys in the order the dictionary was built.
    EXPECT_EQ(text, R"({"result":1,"data":{"uid":"42"}})");
    EXPECT_EQ(ToolUtil::jsonToDict(text), dict);
    EXPECT_EQ(ToolUtil::arrToString(ns::Value::array({1, "a"})), R"([1,"a"])");
    EXPECT_TRUE(ToolUtil::jsonToDict("not json").isNil());
    EXPECT_TRUE(ToolUtil::jsonToDict(std::nullopt).isNil());
}

TEST(ToolUtil, DoubleToStringUsesTwoDecimals) {
    // 6 and 1234.5 show padding to two places and no digit grouping.
    EXPECT_EQ(ToolUtil::doubleToString(6), "6.00");
    EXPECT_EQ(ToolUtil::doubleToString(0.1), "0.10");
    EXPECT_EQ(ToolUtil::doubleToString(1234.5), "1234.50");
}

TEST(ToolUtil, FilesLiveUnderDocumentsAndAreWrittenWhole) {
    EXPECT_EQ(ToolUtil::getCachePath("x"), ns::HomeDirectory() + "/Documents/x");
    const std::string dir = ToolUtil::getCachePath("a/b");
    EXPECT_TRUE(ToolUtil::createDirectory(dir));
    EXPECT_TRUE(ToolUtil::isFileExists(dir));
    EXPECT_TRUE(ToolUtil::saveDictionary(ns::Value::dictionary({{"k", "v"}}), dir + "/d.json"));
    EXPECT_EQ(ToolUtil::readJson(dir + "/d.json"), ns::Value::dictionary({{"k", "v"}}));
    EXPECT_TRUE(ToolUtil::saveString("中文", dir + "/s.txt"));
    EXPECT_EQ(ToolUtil::readString(dir + "/s.txt"), "中文");
    EXPECT_TRUE(ToolUtil::saveData(ns::Data{0xff, 0xfe}, dir + "/bad.txt"));
    EXPECT_FALSE(ToolUtil::readString(dir + "/bad.txt"));  // not UTF-8
    // Removing the parent "a" also takes the nested "a/b" and its files, so the reads after it
    // find nothing.
    EXPECT_TRUE(ToolUtil::removeDirectory(ToolUtil::getCachePath("a")));
    EXPECT_FALSE(ToolUtil::isFileExists(dir));
    EXPECT_FALSE(ToolUtil::readString(dir + "/s.txt"));
}

}  // namespace
