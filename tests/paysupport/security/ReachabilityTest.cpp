// Reachability statuses 0-5 from the link flags and the radio technology, and the umid bridge
// without its component.
#include <gtest/gtest.h>

#include "paysupport/security/ASSUmidTokenCollector.h"
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"
#include "paysupport/security/RazUzoRReachabilityMXXTIY.h"
#include "platform/device/DeviceProfile.h"
#include "testkit/SavedDeviceProfile.h"

namespace {

using namespace sc;
// The seven flag aliases keep the status table below short; each case ORs the ones it needs, and 0
// stands for no flags at all.
constexpr NetworkReachabilityFlags R = kSCNetworkReachabilityFlagsReachable;
constexpr NetworkReachabilityFlags W = kSCNetworkReachabilityFlagsIsWWAN;
constexpr NetworkReachabilityFlags T = kSCNetworkReachabilityFlagsTransientConnection;
constexpr NetworkReachabilityFlags C = kSCNetworkReachabilityFlagsConnectionRequired;
constexpr NetworkReachabilityFlags OT = kSCNetworkReachabilityFlagsConnectionOnTraffic;
constexpr NetworkReachabilityFlags I = kSCNetworkReachabilityFlagsInterventionRequired;
constexpr NetworkReachabilityFlags D = kSCNetworkReachabilityFlagsIsDirect;

// Reads the current device profile, overrides only the system version and the radio technology,
// and installs the result, so all other profile fields stay as they were.
void setDevice(const std::string& version, std::optional<std::string> technology) {
    auto profile = dev::DeviceProfile::current();
    profile.systemVersion = version;
    profile.radioAccessTechnology = std::move(technology);
    dev::DeviceProfile::setCurrent(profile);
}

// The network fake is brought up over Wi-Fi before each test and reset after it. The profile
// member is built before SetUp and destroyed after TearDown, so its lifetime covers every
// setDevice call the test makes.
class Reachability : public ::testing::Test {
protected:
    void SetUp() override { FakeNetwork::upOverWiFi(); }
    void TearDown() override { FakeNetwork::reset(); }

    kxtest::SavedDeviceProfile profile;
};

TEST_F(Reachability, StatusFromFlagsAndRadioTechnology) {
    const struct {
        const char* version;
        std::optional<std::string> technology;
        NetworkReachabilityFlags flags;
        long status;
    } cases[] = {
        {"6.1", dev::RadioAccessTechnologyLTE, R | W | T | C, 5},
        {"6.1", dev::RadioAccessTechnologyLTE, R | W | T, 4},
        {"6.1", dev::RadioAccessTechnologyLTE, R | W, 2},
        {"7.0", dev::RadioAccessTechnologyLTE, R | W, 3},
        {"13.5", dev::RadioAccessTechnologyGPRS, R | W, 5},
        {"13.5", dev::RadioAccessTechnologyEdge, R | W, 5},
        {"13.5", dev::RadioAccessTechnologyCDMA1x, R | W, 5},
        {"13.5", dev::RadioAccessTechnologyHSDPA, R | W, 4},
        {"13.5", dev::RadioAccessTechnologyeHRPD, R | W, 4},
        {"13.5", std::nullopt, R | W | T | C, 5},
        {"13.5", std::nullopt, R | W, 2},
        {"13.5", std::nullopt, R | C | OT, 1},
        {"13.5", std::nullopt, R | C | OT | I, 0},
        {"13.5", std::nullopt, R, 1},
        {"13.5", std::nullopt, R | C, 0},
        {"13.5", std::nullopt, W | C, 0},
        {"13.5", std::nullopt, 0, 0},
    };
    auto reachability = RazUzoRReachabilityMXXTIY::reachabilityWithHostName("gw.example");
    // ASSERT stops the test here, so the loop never dereferences a null object.
    ASSERT_TRUE(reachability);
    for (const auto& c : cases) {
        setDevice(c.version, c.technology);
        EXPECT_EQ(reachability->networkStatusForFlags(c.flags), c.status)
            << c.version << " " << c.technology.value_or("none") << " flags " << c.flags;
    }
}

// Status 1 needs both Reachable and IsDirect; either flag alone gives 0.
TEST_F(Reachability, LocalWiFiStatusNeedsReachableAndDirect) {
    auto reachability = RazUzoRReachabilityMXXTIY::reachabilityWithHostName("gw.example");
    EXPECT_EQ(reachability->localWiFiStatusForFlags(R | D), 1);
    EXPECT_EQ(reachability->localWiFiStatusForFlags(R), 0);
    EXPECT_EQ(reachability->localWiFiStatusForFlags(D), 0);
}

// The host status follows the fake's live state. Wi-Fi gives 1, and mobile with LTE on 13.5 gives
// 3. Zero flags for one host give 0 for that host only, and unreadable flags give 0. Unreadable
// flags are switched off again first, so the final 0 comes from the refused creation alone; in
// that case the factory returns null.
TEST_F(Reachability, HostStatusReadsTheCurrentFlags) {
    setDevice("13.5", dev::RadioAccessTechnologyLTE);
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::networkStatusForHost("gw.example"), 1);
    FakeNetwork::upOverMobile();
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::networkStatusForHost("gw.example"), 3);
    FakeNetwork::setFlagsForHost("other.example", 0);
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::networkStatusForHost("other.example"), 0);
    FakeNetwork::setFlagsUnreadable(true);
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::networkStatusForHost("gw.example"), 0);
    FakeNetwork::setFlagsUnreadable(false);
    FakeNetwork::refuseCreation("refused.example");
    EXPECT_EQ(RazUzoRReachabilityMXXTIY::reachabilityWithHostName("refused.example"), nullptr);
    EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::networkStatusForHost("refused.example"), 0);
}

// The notifier is stopped in the same test it starts in, so no notifier stays active when TearDown
// resets the fake.
TEST_F(Reachability, NotifierSchedulesOnTheCurrentRunLoop) {
    auto reachability = RazUzoRReachabilityMXXTIY::reachabilityWithHostName("gw.example");
    EXPECT_TRUE(reachability->startNotifier());
    reachability->stopNotifier();
}

// Both calls return nullopt at once, without waiting for the component. umidEnvironment passes
// modes 0 to 2 through unchanged, maps 3 to 2, and maps 4 and -1 to 0.
TEST(ASSUmidTokenCollector, WithoutTheComponentEverythingIsNilAtOnce) {
    EXPECT_EQ(ASSUmidTokenCollector::initAsyncUmidToken(2), std::nullopt);
    EXPECT_EQ(ASSUmidTokenCollector::getSyncUmid(), std::nullopt);
    const std::pair<int, int> environments[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {4, 0}, {-1, 0}};
    for (const auto& [mode, environment] : environments)
        EXPECT_EQ(ASSUmidTokenCollector::umidEnvironment(mode), environment) << mode;
}

}  // namespace
