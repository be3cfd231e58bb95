#include "platform/storage/UserDefaults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/foundation/Error.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "testkit/Restore.h"
#include "testkit/TestDevice.h"

namespace ns {
namespace {

const Date kWhen{1700000000.5};

void writeEveryKind(UserDefaults& d) {
    d.setObject("text", "string");
    d.setInteger(42, "integer");
    d.setDouble(2.5, "double");
    d.setFloat(0.25f, "float");
    d.setBool(true, "bool");
    d.setObject(Data{0, 1, 2}, "data");
    d.setObject(kWhen, "date");
    d.setObject(Value::array({"a", "b"}), "array");
    d.setObject(Value::dictionary({{"when", kWhen}, {"n", 1}}), "dictionary");
}

void expectEveryKind(const UserDefaults& d) {
    EXPECT_EQ(d.stringForKey("string"), "text");
    EXPECT_EQ(d.integerForKey("integer"), 42);
    EXPECT_EQ(d.doubleForKey("double"), 2.5);
    EXPECT_EQ(d.floatForKey("float"), 0.25f);
    EXPECT_TRUE(d.boolForKey("bool"));
    EXPECT_EQ(d.dataForKey("data"), (Data{0, 1, 2}));
    ASSERT_TRUE(d.dateForKey("date"));
    EXPECT_NEAR(d.dateForKey("date")->secondsSince1970, kWhen.secondsSince1970, 1e-3);
    EXPECT_EQ(d.stringArrayForKey("array"), (std::vector<std::string>{"a", "b"}));
    auto dictionary = d.dictionaryForKey("dictionary");
    ASSERT_TRUE(dictionary);
    EXPECT_TRUE((*dictionary)["when"].isDate());
    EXPECT_EQ((*dictionary)["n"].intValue(), 1);
}

TEST(UserDefaults, TypedValuesRoundTripAndConvert) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    writeEveryKind(d);
    expectEveryKind(d);

    // Reads convert as the platform does; other kinds answer nil or zero.
    d.setObject("17", "numericText");
    EXPECT_EQ(d.integerForKey("numericText"), 17);
    EXPECT_TRUE(d.boolForKey("numericText"));
    EXPECT_EQ(d.stringForKey("integer"), "42");
    EXPECT_FALSE(d.stringForKey("array"));
    EXPECT_FALSE(d.arrayForKey("string"));
    EXPECT_FALSE(d.stringArrayForKey("dictionary"));
    EXPECT_EQ(d.integerForKey("array"), 0);
    EXPECT_FALSE(d.boolForKey("missing"));
    EXPECT_TRUE(d.objectForKey("missing").isNil());

    d.removeObjectForKey("string");
    EXPECT_FALSE(d.stringForKey("string"));
    d.setObject(Value(), "integer");  // nil removes
    EXPECT_TRUE(d.objectForKey("integer").isNil());
}

TEST(UserDefaults, RefusesValuesAPropertyListCannotHold) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    EXPECT_THROW(d.setObject(Value::null(), "k"), Exception);
    EXPECT_THROW(d.setObject(Value::array({Value::null()}), "k"), Exception);
    EXPECT_TRUE(d.objectForKey("k").isNil());
}

// Bytes that are not UTF-8 would make the whole file unreadable: such text is refused before
// anything is written, and what was stored stays readable.
TEST(UserDefaults, RefusesTextThatIsNotUtf8) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setObject("kept", "earlier");
    const std::string bad = "caf\xE9";
    EXPECT_THROW(d.setObject(bad, "k"), Exception);
    EXPECT_THROW(d.setObject(Value::array({bad}), "k"), Exception);
    EXPECT_THROW(d.setObject(Value::dictionary({{bad, 1}}), "k"), Exception);
    EXPECT_THROW(d.setPersistentDomain({{"k", bad}}, Bundle::main()->bundleIdentifier().value_or("kx")),
                 Exception);
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(d.stringForKey("earlier"), "kept");
    EXPECT_TRUE(d.objectForKey("k").isNil());
}

// Reads of another kind answer nothing, and only the app's own domain is ever written.
TEST(UserDefaults, OtherKindsAndOtherDomainsAnswerNothing) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.removeObjectForKey("absent");
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(d.preferencesFilePath()))
        << "removing what is not stored writes nothing";

    EXPECT_THROW(d.setObject(Value::dictionary({{"k", Value::null()}}), "k"), Exception);
    d.setObject("2.5", "text");
    d.setObject(Value::array({"a", 1}), "mixed");
    EXPECT_EQ(d.doubleForKey("text"), 2.5);
    EXPECT_FALSE(d.dictionaryForKey("text"));
    EXPECT_FALSE(d.dataForKey("text"));
    EXPECT_FALSE(d.dateForKey("text"));
    EXPECT_FALSE(d.stringArrayForKey("mixed"));

    d.registerDefaults({{"registered", 1}});
    EXPECT_EQ(d.volatileDomainForName(RegistrationDomain)["registered"], 1);
    EXPECT_TRUE(d.volatileDomainForName("other").empty());
    d.setPersistentDomain({{"text", "replaced"}}, "com.example.other");
    EXPECT_EQ(d.stringForKey("text"), "2.5");
    EXPECT_FALSE(d.persistentDomainForName("com.example.other"));
    UserDefaults::resetStandardUserDefaults();  // drop the registration
}

// A preferences file that holds no dictionary reads as empty and is replaced by the next change.
TEST(UserDefaults, AFileThatIsNoDictionaryReadsAsEmpty) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    const std::string path = d.preferencesFilePath();
    ASSERT_TRUE(FileManager::defaultManager().createDirectoryAtPath(path.substr(0, path.rfind('/')), true));
    ASSERT_TRUE(writePlistFile(Value::array({"k"}), path, PropertyListXMLFormat_v1_0));
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.objectForKey("k").isNil());
    d.setObject("v", "k");
    EXPECT_EQ(readPlistFile(path), Value::dictionary({{"k", "v"}}));
}

// A preferences file that does not parse is moved aside (and reported), so the app's later
// preferences are kept again instead of being refused forever.
TEST(UserDefaults, AnUnreadableFileIsKeptAsideAndReported) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    const std::string path = d.preferencesFilePath();
    ASSERT_TRUE(writeFileAtomically(dataFromString("bplist00 damaged"), path));
    UserDefaults::resetStandardUserDefaults();
    EXPECT_FALSE(d.synchronize());
    EXPECT_EQ(stringFromData(*dataWithContentsOfFile(path + ".unreadable-1")), "bplist00 damaged");

    d.setObject("v", "k");
    UserDefaults::resetStandardUserDefaults();
    EXPECT_TRUE(d.synchronize());
    EXPECT_EQ(d.stringForKey("k"), "v");
    EXPECT_EQ(readPlistFile(path)["k"].string(), "v");
}

TEST(UserDefaults, RegistrationDomainIsVisibleButNeverStored) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.registerDefaults({{"UserAgent", "Agent/1.0"}, {"flag", true}});
    EXPECT_EQ(d.stringForKey("UserAgent"), "Agent/1.0");
    d.setBool(false, "flag");
    EXPECT_FALSE(d.boolForKey("flag"));  // the app's own value wins
    d.removeObjectForKey("flag");
    EXPECT_TRUE(d.boolForKey("flag"));
    EXPECT_FALSE(readPlistFile(d.preferencesFilePath())["UserAgent"]);

    UserDefaults::resetStandardUserDefaults();  // a relaunch
    EXPECT_FALSE(d.stringForKey("UserAgent"));
}

TEST(UserDefaults, GlobalDomainCarriesTheLanguages) {
    testkit::RestoreDeviceSettings restore;
    UserDefaults& d = UserDefaults::standardUserDefaults();
    EXPECT_EQ(d.stringArrayForKey("AppleLanguages"), (std::vector<std::string>{"en-US"}));
    setGlobalDomainValue("AppleLanguages", Value::array({"zh-Hans-CN"}));
    EXPECT_EQ(d.stringArrayForKey("AppleLanguages"), (std::vector<std::string>{"zh-Hans-CN"}));
    EXPECT_EQ((*d.persistentDomainForName(GlobalDomain))["AppleLanguages"].count(), 1u);
    EXPECT_TRUE(d.dictionaryRepresentation().contains("AppleLocale"));
}

TEST(UserDefaults, StoredAtomicallyInTheHomesPreferencesFolder) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    d.setObject("v", "k");
    // The app's domain is its bundle identifier, "kx" for a bundle without one.
    const std::string app = Bundle::main()->bundleIdentifier().value_or("kx");
    EXPECT_EQ(d.preferencesFilePath(), HomeDirectory() + "/Library/Preferences/" + app + ".plist");
    EXPECT_EQ(readPlistFile(d.preferencesFilePath())["k"].string(), "v");
    auto domain = d.persistentDomainForName(app);
    ASSERT_TRUE(domain);
    EXPECT_EQ((*domain)["k"].string(), "v");
    d.removePersistentDomainForName(app);
    EXPECT_TRUE(d.objectForKey("k").isNil());
}

// A second process with the same home is the same app relaunched: it reads what the first wrote,
// and its changes are seen by the first. Another app of the device has its own preferences.
TEST(UserDefaults, SecondProcessWithTheSameHomeReadsThemBack) {
    if (kxtest::isChild("reader")) {
        expectEveryKind(UserDefaults::standardUserDefaults());
        UserDefaults::standardUserDefaults().setObject("from the child", "reply");
        return;
    }
    if (kxtest::isChild("other-app")) {
        EXPECT_TRUE(UserDefaults::standardUserDefaults().objectForKey("string").isNil());
        EXPECT_TRUE(UserDefaults::standardUserDefaults().dictionaryRepresentation().find("integer") ==
                    nullptr);
        return;
    }
    kxtest::TestDevice device;
    device.becomeApp("game");
    UserDefaults& d = UserDefaults::standardUserDefaults();
    writeEveryKind(d);
    ASSERT_EQ(kxtest::runCurrentTestAs("reader", device.home("game")), 0);
    EXPECT_EQ(d.stringForKey("reply"), "from the child");  // noticed without a restart
    ASSERT_EQ(kxtest::runCurrentTestAs("other-app", device.home("other")), 0);
}

// Two processes writing different keys at once lose none of each other's writes.
TEST(UserDefaults, ConcurrentWritersMergeTheirChanges) {
    constexpr int kWrites = 40;
    if (kxtest::isChild("writer")) {
        for (int i = 0; i < kWrites; ++i)
            UserDefaults::standardUserDefaults().setInteger(i, "child" + std::to_string(i));
        return;
    }
    kxtest::TestDevice device;
    device.becomeApp("game");
    pid_t child = kxtest::startCurrentTestAs("writer", device.home("game"));
    ASSERT_GT(child, 0);
    UserDefaults& d = UserDefaults::standardUserDefaults();
    for (int i = 0; i < kWrites; ++i) d.setInteger(i, "parent" + std::to_string(i));
    ASSERT_EQ(kxtest::waitForChild(child), 0);
    ASSERT_TRUE(d.synchronize());
    for (int i = 0; i < kWrites; ++i) {
        EXPECT_EQ(d.integerForKey("parent" + std::to_string(i)), i);
        EXPECT_EQ(d.integerForKey("child" + std::to_string(i)), i);
    }
}

// The bundle identifier names the preferences file: one that would leave the preferences folder is
// not used, and nothing is ever written outside that folder.
TEST(UserDefaults, ABundleIdentifierThatWouldLeaveThePreferencesFolderIsRefused) {
    const std::string preferences = HomeDirectory() + "/Library/Preferences/";
    const struct {
        const char* identifier;
        const char* file;
    } cases[] = {
        {"com.example.game", "com.example.game.plist"},
        {"../escaped", "kx.plist"},
        {"..", "kx.plist"},
        {"com/../../escaped", "kx.plist"},
        {"a/b", "kx.plist"},
        {".hidden", "kx.plist"},
        {"", "kx.plist"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.identifier);
        // A bundle folder per case: a bundle reads its Info.plist once.
        const std::string bundle = HomeDirectory() + "/tmp/" + std::to_string(&c - cases) + ".bundle";
        ASSERT_TRUE(FileManager::defaultManager().createDirectoryAtPath(bundle, true));
        ASSERT_TRUE(writePlistFile(Value::dictionary({{"CFBundleIdentifier", c.identifier}}),
                                   bundle + "/Info.plist", PropertyListXMLFormat_v1_0));
        Bundle::setMainBundlePath(bundle);
        UserDefaults& d = UserDefaults::standardUserDefaults();
        EXPECT_EQ(d.preferencesFilePath(), preferences + c.file);
        d.setObject("v", "k");
        EXPECT_EQ(readPlistFile(preferences + c.file)["k"].string(), "v");
    }
    Bundle::setMainBundlePath(std::nullopt);
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(HomeDirectory() + "/Library/escaped.plist"));
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(HomeDirectory() + "/escaped.plist"));
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(preferences + "a/b.plist"));
}

// A change that could not be written is not shown as stored: a file where the preferences folder
// belongs stops every write, whoever runs the test.
TEST(UserDefaults, AChangeThatWasNotWrittenIsNotShown) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    const std::string preferences = HomeDirectory() + "/Library/Preferences";
    FileManager::defaultManager().removeItemAtPath(preferences);
    ASSERT_TRUE(FileManager::defaultManager().createDirectoryAtPath(HomeDirectory() + "/Library", true));
    ASSERT_TRUE(writeToFile(dataFromString("in the way"), preferences, false));
    UserDefaults::resetStandardUserDefaults();
    d.setObject("v", "k");
    EXPECT_TRUE(d.objectForKey("k").isNil());
    EXPECT_FALSE(d.dictionaryRepresentation().contains("k"));
    UserDefaults::resetStandardUserDefaults();
}

// The global domain is replaced and removed as a whole; every app's defaults see it, and the app's
// own file is not written for it.
TEST(UserDefaults, TheGlobalDomainIsReplacedAsAWhole) {
    UserDefaults& d = UserDefaults::standardUserDefaults();
    struct Restore {
        Dictionary before = globalDomain();
        ~Restore() { UserDefaults::standardUserDefaults().setPersistentDomain(before, GlobalDomain); }
    } restore;
    const Dictionary replaced{{"AppleLanguages", Value::array({"fr-FR"})}, {"Shared", "every app"}};
    d.setPersistentDomain(replaced, GlobalDomain);
    EXPECT_EQ(*d.persistentDomainForName(GlobalDomain), replaced);
    EXPECT_EQ(d.stringForKey("Shared"), "every app");
    EXPECT_EQ(d.stringArrayForKey("AppleLanguages"), std::vector<std::string>{"fr-FR"});
    EXPECT_FALSE(FileManager::defaultManager().fileExistsAtPath(d.preferencesFilePath()));
    d.removePersistentDomainForName(GlobalDomain);
    EXPECT_TRUE(d.persistentDomainForName(GlobalDomain)->empty());
    EXPECT_FALSE(d.stringForKey("Shared"));
}

}  // namespace
}  // namespace ns
