// The phone kxgame plays on reads Simplified Chinese, as this game's players' phones do: the refresh
// widgets' footer under the user centre's lists speaks it.
#include <gtest/gtest.h>

#include <string>

#include "demo/DemoDevice.h"
#include "platform/storage/Locale.h"
#include "testkit/SavedDeviceProfile.h"
#include "widgets/refresh/NSBundle_QVRefresh.h"

TEST(DemoDevice, ReadsSimplifiedChineseSoTheListFootersDo) {
    kxtest::SavedDeviceProfile saved;
    NSBundle_QVRefresh::ScopedLanguageReset language;
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshAutoFooterIdleText"),
              "Tap or pull up to load more")
        << "a device left as it comes reads English";

    NSBundle_QVRefresh::ScopedLanguageReset again;
    DemoDevice::setUp();
    EXPECT_EQ(ns::Locale::preferredLanguages().front(), "zh-Hans-CN");
    EXPECT_EQ(ns::Locale::currentLocale().localeIdentifier(), "zh_CN");
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshAutoFooterIdleText"),
              "点击或上拉加载更多");
    EXPECT_EQ(NSBundle_QVRefresh::QV_localizedStringForKey("QVRefreshAutoFooterNoMoreDataText"),
              "已经全部加载完毕");
}
