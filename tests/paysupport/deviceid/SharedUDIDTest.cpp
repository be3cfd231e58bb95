// The shared identifier: the local record, the 100 pasteboard slots shared by the applications of a
// device, the facade's check of its first value, reset and opt-out.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "paysupport/deviceid/RAVarida.h"
#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/deviceid/VOZURMain.h"
#include "paysupport/deviceid/VOZURPersistentConf.h"
#include "paysupport/deviceid/VOZURSharedUDID.h"
#include "paysupport/deviceid/VOZURUtils.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"
#include "platform/device/DeviceProfile.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Log.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/UserDefaults.h"
#include "platform/ui/Pasteboard.h"
#include "testkit/OwnProcess.h"
#include "testkit/SavedDeviceProfile.h"
#include "testkit/TestDevice.h"
#include "tests/paysupport/SettingsBundle.h"

namespace {

const std::string kOptedOut(40, '0');

ns::UserDefaults& defaults() {
    return ns::UserDefaults::standardUserDefaults();
}

std::string newIdentifier() {
    return *VOZURTypeConvert::NSData2Base64(*VOZURMain::generateVozur());
}

std::shared_ptr<ui::Pasteboard> slot(int n) {
    return ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(n), false);
}

ns::Dictionary slotRecord(int n) {
    return VOZURSharedUDID::_getDictFromPasteboard(slot(n));
}

// Another application's record in slot n.
void fillSlot(int n, const std::string& identifier,
              const std::string& appUid = "other-" + std::to_string(rand())) {
    auto board = ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(n), true);
    board->setPersistent(true);
    VOZURSharedUDID::_setDict({{"VOZUR", identifier},
                               {"VOZUR_appUID", appUid},
                               {"VOZUR_createdTS", ns::Date::now()},
                               {"VOZUR_slot", VOZURSharedUDID::slotName(n)}},
                              board);
}

ns::Dictionary localRecord() {
    return defaults().dictionaryForKey("VOZUR").value_or(ns::Dictionary());
}

// Every test is an application on a device of its own.
class SharedUDIDTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (kxtest::isAnyChild()) return;
        device.becomeApp("game");
        // The value an earlier test settled on in this process is forgotten (the new device has
        // nothing stored that this could remove).
        VOZURSharedUDID::reset();
    }
    kxtest::TestDevice device;
};

TEST_F(SharedUDIDTest, AnEmptyDeviceGetsANewIdentifierInTheRecordAndSlotZero) {
    const std::string vozur = RAVarida::vozur();
    EXPECT_EQ(vozur.size(), 24u);
    EXPECT_TRUE(VOZURMain::isAuthentic(*VOZURBase64::decodeString(vozur)));
    const ns::Dictionary record = localRecord();
    EXPECT_EQ(record["VOZUR"], ns::Value(vozur));
    EXPECT_TRUE(record["VOZUR_appUID"].isString());
    EXPECT_TRUE(record["VOZUR_createdTS"].isDate());
    EXPECT_EQ(record["VOZUR_slot"], ns::Value("com.VOZUR.0"));
    EXPECT_EQ(slotRecord(0), record);
    EXPECT_TRUE(slot(0)->isPersistent());
    EXPECT_FALSE(slot(1));
    // The generation layer keeps the same value in its configuration.
    EXPECT_EQ(VOZURMain().getVOZURFromOldKeyChain(), vozur);
}

TEST_F(SharedUDIDTest, ReportsWhereTheValueCameFrom) {
    ns::Error error;
    const auto first = VOZURSharedUDID::valueWithError(&error);
    EXPECT_EQ(error.domain, "com.VOZUR");
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.userInfo["description"], ns::Value("SharedUDID succesfully retrieved"));

    // A second call answers the cache without touching the preferences or the slots.
    defaults().removeObjectForKey("VOZUR");
    ui::Pasteboard::removePasteboardWithName(VOZURSharedUDID::slotName(0));
    EXPECT_EQ(VOZURSharedUDID::valueWithError(&error), first);
    EXPECT_EQ(error.userInfo["description"], ns::Value("SharedUDID in cache from first call"));
    EXPECT_FALSE(defaults().objectForKey("VOZUR"));
    EXPECT_FALSE(slot(0));
}

TEST_F(SharedUDIDTest, ARecordWithAnIdentifierIsAnsweredWithoutReadingSlots) {
    const std::string mine = newIdentifier();
    defaults().setObject(ns::Value::dictionary({{"VOZUR", mine}}), "VOZUR");
    fillSlot(0, newIdentifier());
    fillSlot(1, newIdentifier());
    ns::Error error{"untouched", 7};
    EXPECT_EQ(VOZURSharedUDID::valueWithError(&error), mine);
    EXPECT_EQ(error.domain, "untouched");
    EXPECT_FALSE(slot(2));
    EXPECT_EQ(localRecord(), ns::Dictionary({{"VOZUR", mine}}));
}

// An empty identifier, in the local record or in a slot, counts as none: the slots are read, and a
// slot holding an empty one is free.
TEST_F(SharedUDIDTest, AnEmptyIdentifierCountsAsNone) {
    const std::string theirs = newIdentifier();
    defaults().setObject(ns::Value::dictionary({{"VOZUR", ""}}), "VOZUR");
    VOZURSharedUDID::_setDict({{"VOZUR", ""}, {"VOZUR_appUID", "wallet-app"}},
                              ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(0), true));
    fillSlot(1, theirs);
    EXPECT_FALSE(VOZURSharedUDID::getVOZURFromNSUserDefaults());
    EXPECT_EQ(VOZURSharedUDID::value(), theirs);
    EXPECT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.0"));
}

// The slot the local record names is this application's, whoever the slot itself says wrote it.
TEST_F(SharedUDIDTest, ResetRemovesTheSlotTheRecordNames) {
    const std::string mine = newIdentifier();
    fillSlot(0, mine, "wallet-app");
    VOZURSharedUDID::_setDict({{"VOZUR", mine}},
                              ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(3), true));
    defaults().setObject(ns::Value::dictionary({{"VOZUR", mine}, {"VOZUR_slot", "com.VOZUR.3"}}), "VOZUR");
    VOZURSharedUDID::reset();
    EXPECT_FALSE(slot(3));
    EXPECT_TRUE(slot(0));
}

TEST_F(SharedUDIDTest, AdoptsTheValueMostSlotsHold) {
    const std::string a = newIdentifier(), b = newIdentifier();
    fillSlot(0, b);
    fillSlot(1, a);
    fillSlot(3, a);
    EXPECT_EQ(VOZURSharedUDID::value(), a);
    EXPECT_EQ(localRecord()["VOZUR"], ns::Value(a));
    EXPECT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.2"));  // the first free slot
    EXPECT_EQ(slotRecord(2)["VOZUR"], ns::Value(a));
    EXPECT_EQ(VOZURSharedUDID::getVOZURFromUIPasteboard(), a);
    EXPECT_EQ(VOZURSharedUDID::getVOZURFromNSUserDefaults(), a);
}

// Between values that as many slots hold, the one in the lowest slot wins, whichever way they sort.
TEST_F(SharedUDIDTest, ATieGoesToTheValueInTheLowestSlot) {
    std::string a = newIdentifier(), b = newIdentifier();
    if (b < a) std::swap(a, b);
    const std::pair<std::string, std::string> orders[] = {{a, b}, {b, a}};
    for (const auto& [lower, higher] : orders) {
        fillSlot(4, lower);
        fillSlot(6, higher);
        EXPECT_EQ(VOZURSharedUDID::getVOZURFromUIPasteboard(), lower);
    }
}

// Any application can write a slot: only identifiers made under this system's key are adopted.
TEST_F(SharedUDIDTest, ForgedOrMalformedSlotValuesAreNotAdopted) {
    ns::Data forged = *VOZURMain::generateVozur();
    forged[16] ^= 0xff;
    const std::string forgedText = cc::base64Encode(forged);
    fillSlot(0, forgedText);
    fillSlot(1, forgedText);
    fillSlot(2, "not base64 at all!!!!!!!");
    fillSlot(3, cc::base64Encode(cc::randomBytes(17)));
    auto garbage = ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(4), true);
    garbage->setPersistent(true);
    garbage->setData(ns::Data{1, 2, 3}, "com.VOZUR");  // does not unarchive: an empty slot

    const std::string value = *VOZURSharedUDID::value();
    EXPECT_NE(value, forgedText);
    EXPECT_TRUE(VOZURMain::isAuthentic(*VOZURBase64::decodeString(value)));
    EXPECT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.4"));
    EXPECT_EQ(slotRecord(4)["VOZUR"], ns::Value(value));
    EXPECT_EQ(slotRecord(0)["VOZUR"], ns::Value(forgedText));  // other slots are left as they are
}

TEST_F(SharedUDIDTest, WithEverySlotTakenOnlyTheRecordIsSaved) {
    const std::string shared = newIdentifier();
    for (int n = 0; n < VOZURSharedUDID::kSlotCount; ++n) fillSlot(n, n % 3 ? shared : newIdentifier());
    EXPECT_EQ(VOZURSharedUDID::value(), shared);
    EXPECT_EQ(localRecord()["VOZUR"], ns::Value(shared));
    EXPECT_FALSE(localRecord().contains("VOZUR_slot"));
    EXPECT_FALSE(ui::Pasteboard::pasteboardWithName("com.VOZUR.100", false));
}

// This application's slot (found by its unique id) is written only when it is also the first free
// slot.
class OwnSlotTest : public SharedUDIDTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnSlotTest, IsWrittenOnlyWhenItIsTheFirstFreeOne) {
    const bool firstFree = GetParam();
    defaults().setObject(std::string("me"), "VOZUR_appUID");
    const std::string a = newIdentifier();
    fillSlot(0, a);
    if (firstFree) fillSlot(1, a);
    auto own = ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(2), true);
    own->setPersistent(true);
    VOZURSharedUDID::_setDict({{"VOZUR_appUID", "me"}}, own);  // own, and free (no identifier)
    EXPECT_EQ(VOZURSharedUDID::value(), a);
    if (firstFree) {
        EXPECT_EQ(slotRecord(2)["VOZUR"], ns::Value(a));
        EXPECT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.2"));
    } else {
        EXPECT_FALSE(slot(1));
        EXPECT_FALSE(slotRecord(2).contains("VOZUR"));
        EXPECT_FALSE(localRecord().contains("VOZUR_slot"));
        EXPECT_EQ(localRecord()["VOZUR"], ns::Value(a));
    }
}

INSTANTIATE_TEST_SUITE_P(SharedUDID, OwnSlotTest, ::testing::Bool());

// A first value that is not 24 Base64 characters is thrown away once per process.
class MalformedFirstValueTest : public SharedUDIDTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(MalformedFirstValueTest, MakesTheFacadeStartOverOnce) {
    KX_TEST_IN_OWN_PROCESS();  // the facade checks only the first value of the process
    const std::string bad = GetParam();
    defaults().setObject(ns::Value::dictionary({{"VOZUR", bad}}), "VOZUR");
    const std::string vozur = RAVarida::vozur();
    EXPECT_EQ(vozur.size(), 24u);
    EXPECT_NE(vozur, bad);
    EXPECT_EQ(localRecord()["VOZUR"], ns::Value(vozur));
    // Later calls in the process take what the slot layer answers, unchecked.
    VOZURSharedUDID::reset();
    defaults().setObject(ns::Value::dictionary({{"VOZUR", bad}}), "VOZUR");
    EXPECT_EQ(RAVarida::vozur(), bad);
}

INSTANTIATE_TEST_SUITE_P(SharedUDID, MalformedFirstValueTest,
                         ::testing::Values(std::string(25, 'A'), std::string(24, '!'), std::string(23, 'A'),
                                           std::string(28, 'A')));  // well-formed Base64 of the wrong length

// The first value's check decodes with the platform's strict decoder from Foundation 1047.2 on, and
// before it with the lenient one, which passes over blanks.
class FirstValueDecoderTest : public SharedUDIDTest,
                              public ::testing::WithParamInterface<std::pair<double, bool>> {};

TEST_P(FirstValueDecoderTest, DecidesWhetherABlankedValueIsKept) {
    KX_TEST_IN_OWN_PROCESS();  // the facade checks only the first value of the process
    const auto [foundation, kept] = GetParam();
    kxtest::SavedDeviceProfile saved;
    auto profile = dev::DeviceProfile::current();
    profile.foundationVersionNumber = foundation;
    dev::DeviceProfile::setCurrent(profile);
    const std::string blanked = std::string(20, 'A') + "    ";
    defaults().setObject(ns::Value::dictionary({{"VOZUR", blanked}}), "VOZUR");
    EXPECT_EQ(RAVarida::vozur() == blanked, kept) << foundation;
}

INSTANTIATE_TEST_SUITE_P(SharedUDID, FirstValueDecoderTest,
                         ::testing::Values(std::pair{1047.2, false}, std::pair{1047.1, true}));

TEST_F(SharedUDIDTest, OptingOutAnswersFortyZerosAndOptingInTheIdentifier) {
    const std::string vozur = *VOZURSharedUDID::value();
    const std::string uid = localRecord()["VOZUR_appUID"].string();
    defaults().setObject(uid, "VOZUR_appUID");
    VOZURSharedUDID::setOptOut(true);
    ns::Error error;
    EXPECT_EQ(VOZURSharedUDID::valueWithError(&error), kOptedOut);
    EXPECT_EQ(error.code, 1);
    const std::string description = error.userInfo["description"].string();
    EXPECT_EQ(
        description.rfind("Application with unique id " + uid + " is opted-out from SharedUDID as of ", 0),
        0u)
        << description;
    EXPECT_TRUE(localRecord()["VOZUR_optOutTS"].isDate());

    VOZURSharedUDID::setOptOut(false);
    EXPECT_EQ(VOZURSharedUDID::valueWithError(&error), vozur);
    EXPECT_FALSE(localRecord().contains("VOZUR_optOutTS"));
}

// The opted-out value fails the facade's check, which resets this application only.
TEST_F(SharedUDIDTest, AnOptedOutFirstCallResetsOnlyThisApplication) {
    KX_TEST_IN_OWN_PROCESS();  // the facade checks only the first value of the process
    const std::string theirs = newIdentifier();
    fillSlot(0, theirs, "wallet-app");
    const std::string mine = newIdentifier();
    fillSlot(1, mine, "game-app");
    defaults().setObject(ns::Value::dictionary({{"VOZUR", mine},
                                                {"VOZUR_appUID", "game-app"},
                                                {"VOZUR_slot", "com.VOZUR.1"},
                                                {"VOZUR_optOutTS", ns::Date::now()}}),
                         "VOZUR");
    EXPECT_EQ(VOZURSharedUDID::value(), kOptedOut);
    VOZURSharedUDID::reset();  // as a new launch: nothing cached

    const std::string vozur = RAVarida::vozur();
    EXPECT_EQ(vozur, theirs);
    EXPECT_EQ(slotRecord(0)["VOZUR_appUID"], ns::Value("wallet-app"));
    EXPECT_EQ(slotRecord(0)["VOZUR"], ns::Value(theirs));
    EXPECT_EQ(slotRecord(1)["VOZUR"], ns::Value(theirs));  // this application's slot, written anew
    EXPECT_FALSE(localRecord().contains("VOZUR_optOutTS"));
}

TEST_F(SharedUDIDTest, ResetRemovesOnlyThisApplicationsSlotAndStores) {
    const std::string theirs = newIdentifier();
    fillSlot(0, theirs, "wallet-app");
    fillSlot(2, theirs, "shop-app");
    EXPECT_EQ(VOZURSharedUDID::value(), theirs);
    ASSERT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.1"));
    VOZURSharedUDID::reset();
    EXPECT_FALSE(slot(1));
    EXPECT_TRUE(slot(0));
    EXPECT_TRUE(slot(2));
    EXPECT_FALSE(defaults().objectForKey("VOZUR"));
    EXPECT_TRUE(VOZURPersistentConf::initWithIdentifier("Varno")->objectForKey("c").isNil());
    EXPECT_EQ(VOZURSharedUDID::value(), theirs);
}

// A record without an identifier has its opt-out date replaced by that of the application's own slot,
// when there is one; the slot alone never opts the application out.
TEST_F(SharedUDIDTest, TheOwnSlotDecidesTheOptOutOfARecordWithoutIdentifier) {
    const struct {
        bool recordOptOut, ownSlot, slotOptOut, optedOut;
    } cases[] = {
        {true, false, false, true}, {true, true, false, false},   {true, true, true, true},
        {false, true, true, false}, {false, false, false, false},
    };
    const std::string theirs = newIdentifier();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordOptOut << c.ownSlot << c.slotOptOut);
        VOZURSharedUDID::reset();
        defaults().setObject(std::string("me"), "VOZUR_appUID");
        fillSlot(0, theirs, "wallet-app");
        if (c.ownSlot) {
            ns::Dictionary own{{"VOZUR_appUID", "me"}};
            if (c.slotOptOut) own.set("VOZUR_optOutTS", ns::Date::now());
            auto board = ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(5), true);
            board->setPersistent(true);
            VOZURSharedUDID::_setDict(own, board);
        }
        if (c.recordOptOut)
            defaults().setObject(ns::Value::dictionary({{"VOZUR_optOutTS", ns::Date::now()}}), "VOZUR");
        EXPECT_EQ(VOZURSharedUDID::value(), c.optedOut ? kOptedOut : theirs);
    }
}

// Reset also takes the slots written under the application id the record names, and leaves slots that
// name no writer.
TEST_F(SharedUDIDTest, ResetTakesTheSlotsOfTheRecordedApplicationId) {
    const std::string mine = newIdentifier(), theirs = newIdentifier();
    defaults().setObject(std::string("me-now"), "VOZUR_appUID");
    defaults().setObject(ns::Value::dictionary({{"VOZUR", mine}, {"VOZUR_appUID", "me-before"}}), "VOZUR");
    fillSlot(0, theirs, "wallet-app");
    fillSlot(1, mine, "me-before");
    fillSlot(2, mine, "me-now");
    VOZURSharedUDID::_setDict({{"VOZUR", theirs}},
                              ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(3), true));
    VOZURSharedUDID::reset();
    EXPECT_TRUE(slot(0));
    EXPECT_FALSE(slot(1));
    EXPECT_FALSE(slot(2));
    EXPECT_EQ(slotRecord(3)["VOZUR"], ns::Value(theirs));
}

// No slot, or a slot made but never written, holds an empty record; writing to no slot does nothing.
TEST_F(SharedUDIDTest, AMissingOrUnwrittenSlotIsAnEmptyRecord) {
    EXPECT_TRUE(VOZURSharedUDID::_getDictFromPasteboard(nullptr).empty());
    VOZURSharedUDID::_setDict({{"VOZUR", newIdentifier()}}, nullptr);
    EXPECT_EQ(VOZURSharedUDID::getVOZURFromNSUserDefaults(), std::nullopt);
    EXPECT_EQ(VOZURSharedUDID::getVOZURFromUIPasteboard(), std::nullopt);

    auto made = ui::Pasteboard::pasteboardWithName(VOZURSharedUDID::slotName(0), true);
    made->setPersistent(true);
    EXPECT_TRUE(VOZURSharedUDID::_getDictFromPasteboard(made).empty());
    const std::string value = *VOZURSharedUDID::value();
    EXPECT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.0"));
    EXPECT_EQ(slotRecord(0)["VOZUR"], ns::Value(value));
}

// A record that cannot be archived (it holds an object that does not archive) leaves the slot as it was.
TEST_F(SharedUDIDTest, ARecordThatCannotBeArchivedLeavesTheSlotAlone) {
    const std::string identifier = newIdentifier();
    fillSlot(4, identifier);
    VOZURSharedUDID::_setDict({{"VOZUR", ns::Value(std::make_shared<ns::Object>())}}, slot(4));
    EXPECT_EQ(slotRecord(4)["VOZUR"], ns::Value(identifier));
}

// Without a valid identifier key no identifier can be made: the lookup fails and stores nothing.
TEST_F(SharedUDIDTest, NoIdentifierKeyIsAFailureThatStoresNothing) {
    paysupporttest::SettingsBundle bundle([](ns::Dictionary& d) { d.remove("VOZURIdentifierKey"); });
    ns::LogCapture log(true);
    EXPECT_THROW(VOZURSharedUDID::value(), ns::Exception);
    EXPECT_FALSE(defaults().objectForKey("VOZUR"));
    EXPECT_FALSE(slot(0));
}

// Two applications of one device are two processes whose homes share the device folder.
TEST_F(SharedUDIDTest, TwoApplicationsOfADeviceShareTheIdentifier) {
    if (kxtest::isChild("wallet")) {
        const std::string first = slotRecord(0)["VOZUR"].string();
        ASSERT_EQ(first.size(), 24u);
        EXPECT_FALSE(defaults().objectForKey("VOZUR"));  // a home of its own
        EXPECT_EQ(RAVarida::vozur(), first);
        EXPECT_EQ(localRecord()["VOZUR_slot"], ns::Value("com.VOZUR.1"));
        return;
    }
    if (kxtest::isChild("wallet-reset")) {
        VOZURSharedUDID::reset();
        return;
    }
    const std::string vozur = RAVarida::vozur();
    ASSERT_EQ(kxtest::runCurrentTestAs("wallet", device.home("wallet")), 0);
    const ns::Dictionary walletSlot = slotRecord(1);
    EXPECT_EQ(walletSlot["VOZUR"], ns::Value(vozur));
    EXPECT_NE(walletSlot["VOZUR_appUID"], localRecord()["VOZUR_appUID"]);

    // The wallet forgetting its identifier takes away its own slot, not this application's.
    ASSERT_EQ(kxtest::runCurrentTestAs("wallet-reset", device.home("wallet")), 0);
    EXPECT_FALSE(slot(1));
    EXPECT_EQ(slotRecord(0)["VOZUR"], ns::Value(vozur));
}

TEST_F(SharedUDIDTest, AppUidComesFromThePreferencesOrIsFresh) {
    const std::string a = VOZURSharedUDID::appUid();
    EXPECT_EQ(a.size(), 36u);
    EXPECT_NE(VOZURSharedUDID::appUid(), a);
    defaults().setObject(std::string("fixed"), "VOZUR_appUID");
    EXPECT_EQ(VOZURSharedUDID::appUid(), "fixed");
    const std::string fresh = VOZURSharedUDID::_generateFreshSharedUDID();
    EXPECT_EQ(fresh.size(), 40u);
    EXPECT_EQ(fresh.find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST_F(SharedUDIDTest, BundleSeedIdIsTheAccessGroupsTeamPrefix) {
    EXPECT_EQ(RAVarida::bundleSeedID(), "KXTEAM0000");
    EXPECT_EQ(RAVarida::bundleSeedID(), "KXTEAM0000");
}

TEST_F(SharedUDIDTest, AKeychainThatCannotBeReadGivesNoSeed) {
    const std::filesystem::path store = ns::HomeDirectory() + "/Library/Keychains/keychain.plist";
    std::filesystem::create_directories(store.parent_path());
    std::ofstream(store) << "not a property list";
    EXPECT_EQ(RAVarida::bundleSeedID(), std::nullopt);
    std::filesystem::remove(store);
}

}  // namespace
