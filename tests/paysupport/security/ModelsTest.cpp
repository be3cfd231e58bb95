// The token record model and the two switch models: defaults, stored records, clearing, and the
// record and switches kept across a restart of the process.
#include <gtest/gtest.h>

#include <cstdlib>

#include "paysupport/security/ASSApplistModel.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"
#include "paysupport/security/ASSSealedRecord.h"
#include "paysupport/security/ASSSettingAccesser.h"
#include "paysupport/security/ASSSettingModel.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/RazUzoRLocalStorage.h"
#include "testkit/TestDevice.h"

namespace {

void storeSettings(const std::string& json) {
    RazUzoRLocalStorage::saveStringToKeychain(std::string("com.zorare.asssecuresdk.config"),
                                              ASSCommonUtils::encryptWithAESandBASE64(json));
}

std::array<bool, 4> switches() {
    return {ASSSettingModel::getVkeySwitchInTokenMode(), ASSSettingModel::getVkeySwitchInDataMode(),
            ASSSettingModel::getLogUploadSwitch(), ASSSettingModel::getGidSwitch()};
}

TEST(ASSStorageModel, FreshModelDescribesFourEmptyStrings) {
    ASSStorageModel model;
    const ns::Dictionary expected{{"apdid", ""}, {"statichash", ""}, {"token", ""}, {"time", ""}};
    EXPECT_EQ(model.dictionaryDescription(), expected);
    EXPECT_EQ(ASSJsonWrapper::convertoDictionaryWithJsonString(model.jsonDescription()), ns::Value(expected));
}

TEST(ASSStorageModel, TakesTheReplyMembersAndTheHash) {
    auto model = ASSStorageModel::storageModelWithResponse(
        ns::Value::dictionary({{"apdid", "a"}, {"token", "t"}, {"success", 1}}), "h");
    EXPECT_EQ(model.apdid, "a");
    EXPECT_EQ(model.localToken, "t");
    EXPECT_EQ(model.timeStamp, std::nullopt);
    EXPECT_EQ(model.staticInfoHash, "h");
}

// A member the reply holds as a number (the server's time) is kept as its digits; a null member is
// unset, never the text of a null.
TEST(ASSStorageModel, NumbersKeepTheirDigitsAndNullIsUnset) {
    auto model = ASSStorageModel::storageModelWithResponse(
        ns::Value::dictionary({{"apdid", ns::Value::null()}, {"token", "t"}, {"time", 1700000000}}), "h");
    EXPECT_EQ(model.apdid, std::nullopt);
    EXPECT_EQ(model.localToken, "t");
    EXPECT_EQ(model.timeStamp, "1700000000");
}

// The switches are the process's: a switch test starts from the initial ones with nothing stored, and
// leaves them so.
struct InitialSwitches {
    InitialSwitches() { ASSSettingModel::clearSetting(); }
    ~InitialSwitches() { ASSSettingModel::clearSetting(); }
};

TEST(ASSSettingModel, StartsWithTheInitialSwitches) {
    const InitialSwitches initial;
    EXPECT_EQ(switches(), (std::array<bool, 4>{true, false, true, false}));
}

TEST(ASSSettingModel, AStoredMemberChangesOnlyItsSwitch) {
    const InitialSwitches initial;
    storeSettings("{\"loguploadon\":0}");
    ASSSettingModel::initializeSettings();
    EXPECT_EQ(switches(), (std::array<bool, 4>{true, false, false, false}));
}

TEST(ASSSettingModel, OnlyTheNumberOneTurnsASwitchOn) {
    const InitialSwitches initial;
    storeSettings("{\"vkeytokenon\":2,\"vkeydataon\":true,\"loguploadon\":\"1\",\"gidon\":1}");
    ASSSettingModel::initializeSettings();
    EXPECT_EQ(switches(), (std::array<bool, 4>{false, true, false, true}));
}

TEST(ASSSettingModel, AnUnreadableRecordKeepsTheCurrentValues) {
    const InitialSwitches initial;
    RazUzoRLocalStorage::saveStringToKeychain(std::string("com.zorare.asssecuresdk.config"),
                                              std::string("xx"));
    ASSSettingModel::setGidSwitch(true);
    ASSSettingModel::initializeSettings();
    EXPECT_TRUE(ASSSettingModel::getGidSwitch());
}

TEST(ASSSettingModel, ClearingThenInitializingRestoresTheStoredValues) {
    const InitialSwitches initial;
    ASSSettingModel::setVkeySwitchInTokenMode(false);
    ASSSettingModel::setGidSwitch(true);
    ASSSettingModel::saveSetting();
    EXPECT_EQ(ASSCommonUtils::decryptStringWithBASE64andAES(
                  RazUzoRLocalStorage::loadStringFromKeychain(std::string("com.zorare.asssecuresdk.config"))),
              "{\"vkeytokenon\":0,\"vkeydataon\":0,\"loguploadon\":1,\"gidon\":1}");
    ASSSettingModel::clearSetting();
    EXPECT_EQ(switches(), (std::array<bool, 4>{true, false, true, false}));
    ASSSettingModel::initializeSettings();
    EXPECT_EQ(switches(), (std::array<bool, 4>{false, false, true, true}));
}

TEST(ASSApplistModel, KeepsVersionAndListButNotTheRequestFlag) {
    ASSApplistModel::setAppSchemeVersion("v2");
    ASSApplistModel::setAppSchemeList(ns::Value::array({"a", "b"}));
    ASSApplistModel::setInRequest(true);
    ASSApplistModel::saveSetting();
    ASSApplistModel::clearSetting();
    EXPECT_EQ(ASSApplistModel::getAppSchemeVersion(), ns::Value(""));
    EXPECT_FALSE(ASSApplistModel::isInRequest());
    ASSApplistModel::initializeSettings();
    EXPECT_EQ(ASSApplistModel::getAppSchemeVersion(), ns::Value("v2"));
    EXPECT_EQ(ASSApplistModel::getAppSchemeList(), ns::Value::array({"a", "b"}));
    EXPECT_FALSE(ASSApplistModel::isInRequest());
}

// A sealed record loads only as a dictionary: a JSON array stored under the account loads as nil.
TEST(ASSSealedRecord, OnlyAJsonObjectLoads) {
    const std::string account = "com.zorare.asssecuresdk.list";
    ASSSealedRecord::save(account, ns::Value::array({"a"}));
    EXPECT_TRUE(ASSSealedRecord::load(account).isNil());
    ASSSealedRecord::save(account, ns::Value::dictionary({{"a", 1}}));
    EXPECT_EQ(ASSSealedRecord::load(account), ns::Value::dictionary({{"a", 1}}));
}

// A stored record that lacks a member leaves what is held for that member as it was.
TEST(ASSApplistModel, AMemberTheRecordLacksKeepsItsHeldValue) {
    const struct {
        const char* name;
        ns::Value record;
        ns::Value version;
        ns::Value list;
    } cases[] = {
        {"no version", ns::Value::dictionary({{"appschemelist", ns::Value::array({"s"})}}), "held",
         ns::Value::array({"s"})},
        {"no list", ns::Value::dictionary({{"appschemeversion", "v3"}}), "v3", ns::Value::array({"held"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSSealedRecord::save("com.zorare.asssecuresdk.list", c.record);
        ASSApplistModel::setAppSchemeVersion("held");
        ASSApplistModel::setAppSchemeList(ns::Value::array({"held"}));
        ASSApplistModel::initializeSettings();
        EXPECT_EQ(ASSApplistModel::getAppSchemeVersion(), c.version);
        EXPECT_EQ(ASSApplistModel::getAppSchemeList(), c.list);
    }
    ASSApplistModel::clearSetting();
    ASSApplistModel::saveSetting();
}

// A reply's switch letters: exactly the first three of "vkeyon" set the token, data and gid switches,
// "logon" of one letter the log switch, and only "1" turns one on.
TEST(ASSSettingAccesser, AppliesTheSwitchLettersOfAReply) {
    const struct {
        const char* vkeyon;
        const char* logon;
        std::array<bool, 4> switches;  // token, data, log, gid
    } cases[] = {
        {"011", "0", {false, true, false, true}},
        {"2x1", "2", {false, false, false, true}},
        {"11", "", {true, false, true, false}},  // too short: the initial switches stay
    };
    for (const auto& c : cases) {
        const InitialSwitches initial;
        ASSSettingAccesser::updateSettingModel(
            ns::Value::dictionary({{"vkeyon", c.vkeyon}, {"logon", c.logon}}));
        EXPECT_EQ(switches(), c.switches) << c.vkeyon << "/" << c.logon;
    }
}

// An update of the app-scheme list is due only for a version other than the kept one, and not while a
// list request is under way.
TEST(ASSSettingAccesser, AsksForAnUpdateOnlyForANewVersion) {
    const struct {
        ns::Value version;
        bool inRequest;
        bool due;
    } cases[] = {
        {ns::Value(), false, false},
        {ns::Value("v1"), false, false},
        {ns::Value("v2"), false, true},
        {ns::Value("v2"), true, false},
    };
    for (const auto& c : cases) {
        ASSApplistModel::setAppSchemeVersion("v1");
        ASSApplistModel::setInRequest(c.inRequest);
        const ns::Value reply =
            c.version.isNil() ? ns::Value::dictionary({}) : ns::Value::dictionary({{"appver", c.version}});
        EXPECT_EQ(ASSSettingAccesser::verifyVersionUpdated(reply), c.due)
            << c.version.stringValue() << (c.inRequest ? " in request" : "");
    }
    ASSApplistModel::clearSetting();
}

// The second process of this test is the same app after a restart: it reads what the first stored.
TEST(ASSSecurityRecords, TheTokenRecordAndTheSwitchesSurviveARestart) {
    if (kxtest::isChild("restarted")) {
        ASSSettingModel::initializeSettings();
        EXPECT_EQ(switches(), (std::array<bool, 4>{false, true, false, true}));
        auto model = ASSStorageAccesser::loadStorageModelFromKeychain();
        ASSERT_TRUE(model);
        EXPECT_EQ(model->apdid, "apdid-r");
        EXPECT_EQ(model->localToken, "token-r");
        return;
    }
    ASSStorageModel model;
    model.apdid = "apdid-r";
    model.localToken = "token-r";
    ASSStorageAccesser::saveStorageModel(model);
    ASSSettingModel::setVkeySwitchInTokenMode(false);
    ASSSettingModel::setVkeySwitchInDataMode(true);
    ASSSettingModel::setLogUploadSwitch(false);
    ASSSettingModel::setGidSwitch(true);
    ASSSettingModel::saveSetting();
    EXPECT_EQ(kxtest::runCurrentTestAs("restarted", std::getenv("KX_HOME")), 0);
}

}  // namespace
