/*
 * Tests how Bundle finds a folder's resources, reads its Info.plist and picks a language folder
 * for resources and string tables, using an app folder that SetUp builds under the home directory.
 * Tests set the preferred languages through prefer(), which writes AppleLanguages in the global
 * defaults domain. The fixture's RestoreDeviceSettings member puts those settings back, and
 * TearDown forgets any main-bundle path a test set. Bundle::bundleWithPath gives one shared object
 * per folder, so the fixture's bundle is the same object that main() returns once its path is set.
 * Lookups are checked both for what they find and for refusing names, types, folders and languages
 * that would reach outside the bundle.
 */
#include "platform/storage/Bundle.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "platform/foundation/Environment.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Locale.h"
#include "platform/storage/Sandbox.h"
#include "platform/storage/UserDefaults.h"
#include "testkit/Restore.h"

namespace ns {
namespace {

// An app bundle with localized tables, top-level certificates and a resource bundle that nests
// another one with its own language folders, as the pull-to-refresh resources are shipped.
class BundleFixture : public ::testing::Test {
protected:
    // The whole tree is written before bundleWithPath runs, so the bundle opens over files that
    // already exist. The test bodies add files later only where they check how the bundle sees a
    // change.
    void SetUp() override {
        root = HomeDirectory() + "/tmp/Game.app";
        // put creates the root folder along with an empty Info.plist, so writePlistFile has a
        // folder to write into and replaces that file with the dictionary.
        put("Info.plist", "");
        ASSERT_TRUE(writePlistFile(Value::dictionary({{"CFBundleIdentifier", "com.example.game"},
                                                      {"CFBundleShortVersionString", "1.2"},
                                                      {"CFBundleVersion", "34"},
                                                      {"UISupportedInterfaceOrientations",
                                                       Value::array({"UIInterfaceOrientationPortrait"})}}),
                                   root + "/Info.plist", PropertyListXMLFormat_v1_0));
        put("QV.plist", "<plist/>");
        // b.cer is written before a.cer, so any check that expects a.cer first shows results
        // sorted by name, not by the order the files were made.
        put("b.cer", "B");
        put("a.cer", "A");
        put("readme.txt", "text");
        // A table at the bundle's top level, outside every .lproj folder, looked up later by its
        // table name.
        put("SDPNetworking.strings", "\"Request failed: %@\" = \"请求失败：%@\";");
        // The English table also carries QVRefreshHeaderIdleText, so the main bundle can override
        // the nested bundle's text for that key.
        put("en.lproj/Localizable.strings",
            "\"greeting\" = \"Hello\";\n\"only.en\" = \"English only\";\n"
            "\"QVRefreshHeaderIdleText\" = \"Pull to refresh (app)\";");
        put("zh-Hans.lproj/Localizable.strings", "\"greeting\" = \"你好\";");
        // local.png exists only in the Chinese folder, so it is found only while zh-Hans is the
        // chosen language.
        put("zh-Hans.lproj/local.png", "png");
        put("QVSDK.bundle/emoji_1@2x.png", "png");
        put("QVSDK.bundle/QVRefresh.bundle/arrow@2x.png", "png");
        // Only the nested English table has the footer key. The two Chinese tables lack it, which
        // shows that a lookup does not fall back to another language.
        put("QVSDK.bundle/QVRefresh.bundle/en.lproj/Localizable.strings",
            "\"QVRefreshHeaderIdleText\" = \"Pull down to refresh\";\n\"QVRefreshFooterIdleText\" = \"Tap or "
            "pull up\";");
        put("QVSDK.bundle/QVRefresh.bundle/zh-Hans.lproj/Localizable.strings",
            "\"QVRefreshHeaderIdleText\" = \"下拉可以刷新\";");
        put("QVSDK.bundle/QVRefresh.bundle/zh-Hant.lproj/Localizable.strings",
            "\"QVRefreshHeaderIdleText\" = \"下拉可以重新整理\";");
        bundle = Bundle::bundleWithPath(root);
        ASSERT_TRUE(bundle);
    }
    // Clears any main-bundle path a test set, so the next test reads the main bundle afresh.
    void TearDown() override { Bundle::setMainBundlePath(std::nullopt); }

    // Makes the parent folders and then writes the file atomically. An ASSERT failing here only
    // leaves put, so SetUp marks the test failed but goes on.
    void put(const std::string& relative, const std::string& text) {
        std::string path = root + "/" + relative;
        ASSERT_TRUE(
            FileManager::defaultManager().createDirectoryAtPath(path.substr(0, path.rfind('/')), true));
        ASSERT_TRUE(writeToFile(dataFromString(text), path, true));
    }
    // The languages are stored in the order given, which is the order of preference the bundle
    // reads back.
    static void prefer(std::initializer_list<Value> languages) {
        setGlobalDomainValue("AppleLanguages", Value::array(languages));
    }

    std::string root;
    std::shared_ptr<Bundle> bundle;
    testkit::RestoreDeviceSettings restoreLanguages;  // prefer() changes them
};

// The values come from the Info.plist written in SetUp. A key that the file lacks gives a nil
// value, not an error.
TEST_F(BundleFixture, InfoDictionaryKeys) {
    EXPECT_EQ(bundle->bundleIdentifier(), "com.example.game");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleShortVersionString").string(), "1.2");
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("CFBundleVersion").string(), "34");
    // The orientations entry is an array holding one string, so its count is 1.
    EXPECT_EQ(bundle->objectForInfoDictionaryKey("UISupportedInterfaceOrientations").count(), 1u);
    EXPECT_TRUE(bundle->objectForInfoDictionaryKey("CFBundleExecutable").isNil());

    auto nested = Bundle::bundleWithPath(root + "/QVSDK.bundle");
    ASSERT_TRUE(nested);
    EXPECT_TRUE(nested->infoDictionary().isNil());  // no Info.plist
    // With no info dictionary there is no identifier at all, not an empty one.
    EXPECT_FALSE(nested->bundleIdentifier());

    // Setting an empty value leaves no dictionary, so infoDictionary reads nil rather than an
    // empty dictionary.
    bundle->setInfoDictionary({});
    EXPECT_TRUE(bundle->infoDictionary().isNil());
    bundle->setInfoDictionary(Value::dictionary({{"CFBundleIdentifier", "set.by.test"}}));
    EXPECT_EQ(bundle->bundleIdentifier(), "set.by.test");
    // A trailing slash names the same folder, so bundleWithPath hands back the fixture's object,
    // which still holds the dictionary set just above.
    EXPECT_EQ(Bundle::bundleWithPath(root + "/"), bundle);  // one object per folder
    // A path to a file gives no bundle.
    EXPECT_FALSE(Bundle::bundleWithPath(root + "/readme.txt"));
}

TEST_F(BundleFixture, FindsResourcesByNameTypeAndFolder) {
    // en-US picks en.lproj as the language folder for every lookup in this test.
    prefer({"en-US"});
    EXPECT_EQ(bundle->pathForResource("QV", "plist"), root + "/QV.plist");
    // A name that already carries its extension, with an empty type, finds the same file as the
    // name and type given apart.
    EXPECT_EQ(bundle->pathForResource("QV.plist", ""), root + "/QV.plist");
    // A leading dot on the type is accepted and means the same as the bare type.
    EXPECT_EQ(bundle->pathForResource("a", ".cer"), root + "/a.cer");
    EXPECT_EQ(bundle->pathForResource("", "cer"), root + "/a.cer");  // first of its type
    // The third argument is a folder inside the bundle to search. Putting that folder at the front
    // of the name instead finds the same file.
    EXPECT_EQ(bundle->pathForResource("emoji_1@2x", "png", "QVSDK.bundle"),
              root + "/QVSDK.bundle/emoji_1@2x.png");
    EXPECT_EQ(bundle->pathForResource("QVSDK.bundle/emoji_1@2x", "png"),
              root + "/QVSDK.bundle/emoji_1@2x.png");
    EXPECT_FALSE(bundle->pathForResource("missing", "png"));
    // With neither a name nor a type there is nothing to match.
    EXPECT_FALSE(bundle->pathForResource("", ""));

    // Names from outside never leave the bundle.
    for (const char* escape : {"../Game.app/QV", "/etc/passwd", "/QV", "QVSDK.bundle/../../x"})
        EXPECT_FALSE(bundle->pathForResource(escape, "plist")) << escape;
    // The folder argument is held to the same rule as the name.
    EXPECT_FALSE(bundle->pathForResource("QV", "plist", "../Game.app"));

    // All top-level files of the type are returned, sorted by name.
    EXPECT_EQ(bundle->pathsForResourcesOfType("cer"),
              (std::vector<std::string>{root + "/a.cer", root + "/b.cer"}));
    EXPECT_TRUE(bundle->pathsForResourcesOfType("der").empty());
    EXPECT_TRUE(bundle->pathsForResourcesOfType("png", "NoSuchFolder").empty());

    // A bundle whose folder has gone since lists nothing.
    put("Gone.bundle/x.png", "png");
    put("Gone.bundle/en.lproj/Localizable.strings", "\"a\" = \"b\";");
    // The bundle object is made while its folder still exists. Once the folder is removed,
    // listings come back empty rather than failing.
    auto gone = Bundle::bundleWithPath(root + "/Gone.bundle");
    ASSERT_TRUE(gone);
    ASSERT_TRUE(FileManager::defaultManager().removeItemAtPath(root + "/Gone.bundle"));
    EXPECT_TRUE(gone->pathsForResourcesOfType("png").empty());
    EXPECT_TRUE(gone->localizations().empty());
}

// Types, language names and folders from outside are parts of a name, never a way out of the bundle.
TEST_F(BundleFixture, TypesLanguagesAndFoldersNeverLeaveTheBundle) {
    prefer({"en-US"});
    // A type made of parent steps that would lead back to QV.plist if it were joined onto the name
    // as a path.
    const char* escapingType = "bundle/../../Game.app/QV.plist";
    EXPECT_FALSE(bundle->pathForResource("QVSDK", escapingType));
    // The fourth argument names a localization. Choosing one still refuses the escaping type.
    EXPECT_FALSE(bundle->pathForResource("QVSDK", escapingType, "", "en"));
    // The allowed form of an explicit language lookup, kept next to the refused ones for contrast.
    EXPECT_EQ(bundle->pathForResource("Localizable", "strings", "", "en"),
              root + "/en.lproj/Localizable.strings");
    EXPECT_FALSE(bundle->pathForResource("Localizable", "strings", "", "../Game.app/en"));
    // The folder argument cannot reach out and back into the bundle's own language folder.
    EXPECT_FALSE(bundle->pathForResource("Localizable", "strings", "../Game.app/en.lproj", "zh-Hans"));
    EXPECT_TRUE(bundle->pathsForResourcesOfType("plist", "../Game.app").empty());
    // A parent step is refused as a type too, even where a file name would end in it.
    put("notes..", "dots");
    EXPECT_TRUE(bundle->pathsForResourcesOfType("..").empty());
    // A folder listing covers only the files directly in that folder. The nested QVRefresh.bundle
    // and its arrow image are not included.
    EXPECT_EQ(bundle->pathsForResourcesOfType("png", "QVSDK.bundle"),
              (std::vector<std::string>{root + "/QVSDK.bundle/emoji_1@2x.png"}));

    // A file named only by the extension has no name: it is not of that type.
    put(".cer", "hidden");
    EXPECT_EQ(bundle->pathsForResourcesOfType("cer"),
              (std::vector<std::string>{root + "/a.cer", root + "/b.cer"}));
    // The hidden .cer file is passed over here too, so a.cer is still the first file of the type.
    EXPECT_EQ(bundle->pathForResource("", "cer"), root + "/a.cer");
}

TEST_F(BundleFixture, NestedBundlesAndTheirLanguageFolders) {
    // zh-Hant-TW comes first. No folder has that exact name, so it has to resolve to zh-Hant, and
    // en comes second.
    prefer({"zh-Hant-TW", "en"});
    // A nested bundle is found as a resource of type "bundle", and its path opens a bundle of its
    // own. Here QVSDK.bundle is found inside the app, and QVRefresh.bundle inside QVSDK.bundle.
    auto sdk = Bundle::bundleWithPath(*bundle->pathForResource("QVSDK", "bundle"));
    ASSERT_TRUE(sdk);
    auto refresh = Bundle::bundleWithPath(*sdk->pathForResource("QVRefresh", "bundle"));
    ASSERT_TRUE(refresh);
    // The localizations are the names of the .lproj folders, sorted.
    EXPECT_EQ(refresh->localizations(), (std::vector<std::string>{"en", "zh-Hans", "zh-Hant"}));
    // zh-Hans is left out because neither preferred language matches it. en is listed once, as the
    // second preference.
    EXPECT_EQ(refresh->preferredLocalizations(), (std::vector<std::string>{"zh-Hant", "en"}));
    // Top-level files of a nested bundle are found without any language folder.
    EXPECT_EQ(refresh->pathForResource("arrow@2x", "png"), refresh->bundlePath() + "/arrow@2x.png");

    // A language folder opened as a bundle of its own reads the table that sits at its top level.
    // It does not depend on the preferred languages.
    auto language = Bundle::bundleWithPath(*refresh->pathForResource("zh-Hans", "lproj"));
    ASSERT_TRUE(language);
    EXPECT_EQ(language->localizedStringForKey("QVRefreshHeaderIdleText"), "下拉可以刷新");
    EXPECT_EQ(refresh->localizedStringForKey("QVRefreshHeaderIdleText"), "下拉可以重新整理");
    // Only the chosen language's table counts: a key it lacks is not taken from English.
    EXPECT_EQ(refresh->localizedStringForKey("QVRefreshFooterIdleText"), "QVRefreshFooterIdleText");
    prefer({"en"});
    // With en preferred, the English table of the nested bundle supplies the key.
    EXPECT_EQ(refresh->localizedStringForKey("QVRefreshFooterIdleText"), "Tap or pull up");
}

TEST_F(BundleFixture, LanguageFolderFollowsThePreferredLanguages) {
    struct Case {
        std::initializer_list<Value> languages;
        const char* greeting;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {{"zh-Hans-CN", "en"}, "你好", {"zh-Hans", "en"}},
        {{"zh-CN"}, "你好", {"zh-Hans", "en"}},
        {{"en-GB"}, "Hello", {"en"}},
        {{"fr-FR", "zh-Hans"}, "你好", {"zh-Hans", "en"}},
        {{"de"}, "Hello", {"en"}},  // no German: the development localization
    };
    for (const auto& c : cases) {
        prefer(c.languages);
        // Names the first preferred language in any failure message, so a failing case can be told
        // apart.
        SCOPED_TRACE(Locale::preferredLanguages().front());
        EXPECT_EQ(bundle->preferredLocalizations(), c.order);
        EXPECT_EQ(bundle->localizedStringForKey("greeting"), c.greeting);
    }
    prefer({"zh-Hans"});
    // local.png lives only in zh-Hans.lproj, which the preferred language selects.
    EXPECT_EQ(bundle->pathForResource("local", "png"), root + "/zh-Hans.lproj/local.png");
    // Naming en explicitly searches only the English folder, which has no local.png.
    EXPECT_EQ(bundle->pathForResource("local", "png", "", "en"), std::nullopt);
    prefer({"en"});
    // With en chosen there is neither a top-level local.png nor one in the English folder.
    EXPECT_FALSE(bundle->pathForResource("local", "png"));
}

TEST_F(BundleFixture, StringsFallBackToTheValueThenTheKey) {
    prefer({"en"});
    EXPECT_EQ(bundle->localizedStringForKey("only.en"), "English only");
    // The third argument is a table name without .strings, so the table at the bundle's top level
    // is read even though en is the chosen language.
    EXPECT_EQ(bundle->localizedStringForKey("Request failed: %@", "", "SDPNetworking"),
              "请求失败：%@");  // top level
    // A key that is missing comes back as the key itself, unless a value is given, which is then
    // returned instead.
    EXPECT_EQ(bundle->localizedStringForKey("missing"), "missing");
    EXPECT_EQ(bundle->localizedStringForKey("missing", "default"), "default");
    // A table that does not exist acts like a missing key.
    EXPECT_EQ(bundle->localizedStringForKey("greeting", "", "NoSuchTable"), "greeting");
    // A table name that steps outside the bundle is refused in the same way.
    EXPECT_EQ(bundle->localizedStringForKey("x", "", "../escape"), "x");
    // A table is read once: a file changed after its first lookup keeps the text it gave.
    put("en.lproj/Localizable.strings", "\"only.en\" = \"Changed\";");
    // The lookup still returns the text read before the file was rewritten.
    EXPECT_EQ(bundle->localizedStringForKey("only.en"), "English only");
}

TEST_F(BundleFixture, MainBundleOverridesANestedTableThroughTheDefault) {
    // Setting the main path to the fixture's folder makes main() return the same shared object as
    // the fixture's bundle.
    Bundle::setMainBundlePath(root);
    ASSERT_EQ(Bundle::main(), bundle);
    auto refresh = Bundle::bundleWithPath(root + "/QVSDK.bundle/QVRefresh.bundle");
    ASSERT_TRUE(refresh);
    // The nested language table's text becomes the default of the main bundle's lookup.
    auto lookUp = [&](const char* key) {
        // The nested lookup gives its own text, or the key when its table lacks the key. That
        // result becomes the default for the main bundle.
        std::string nested = refresh->localizedStringForKey(key);
        return Bundle::main()->localizedStringForKey(key, nested);
    };
    prefer({"en"});
    // The app's English table has this key, so its text wins over the nested bundle's.
    EXPECT_EQ(lookUp("QVRefreshHeaderIdleText"), "Pull to refresh (app)");  // the app's override
    EXPECT_EQ(lookUp("QVRefreshFooterIdleText"), "Tap or pull up");         // no override
    prefer({"zh-Hans"});
    // The app's Chinese table lacks the key: the nested bundle's text stands.
    EXPECT_EQ(lookUp("QVRefreshHeaderIdleText"), "下拉可以刷新");
}

TEST_F(BundleFixture, LanguageFoldersByRegionScriptAndSpelling) {
    // Adds a bare language folder, one with an underscore region, a script folder and Base, each
    // with its own greeting.
    for (const char* folder : {"fr", "fr_CA", "zh-Hant", "Base"})
        put(std::string(folder) + ".lproj/Localizable.strings",
            std::string("\"greeting\" = \"") + folder + "\";");
    // A plain file named like a language folder is not counted as a localization.
    put("fake.lproj", "a file, not a language folder");
    // Names are sorted byte by byte, so the upper-case Base comes before the lower-case names.
    EXPECT_EQ(bundle->localizations(),
              (std::vector<std::string>{"Base", "en", "fr", "fr_CA", "zh-Hans", "zh-Hant"}));
    struct Case {
        std::initializer_list<Value> languages;
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {{"fr-CA", "en"}, {"fr_CA", "en", "Base"}},  // one folder per language, spelled either way
        {{"fr-BE"}, {"fr", "Base", "en"}},           // the language alone
        {{"zh-TW"}, {"zh-Hant", "Base", "en"}},     {{"zh-HK"}, {"zh-Hant", "Base", "en"}},
        {{"zh-MO"}, {"zh-Hant", "Base", "en"}},     {{"zh-SG"}, {"zh-Hans", "Base", "en"}},
    };
    for (const auto& c : cases) {
        prefer(c.languages);
        SCOPED_TRACE(Locale::preferredLanguages().front());
        EXPECT_EQ(bundle->preferredLocalizations(), c.order);
    }
}

TEST_F(BundleFixture, ResourcesOfATypeComeFromTheFirstLanguageThatHasThem) {
    // A file whose name ends in "cer" without a dot before it, so a match by type must need the
    // dot.
    put("plaincer", "ends like the type without being of it");
    prefer({"en"});
    const std::vector<std::string> certificates{root + "/a.cer", root + "/b.cer"};
    EXPECT_EQ(bundle->pathsForResourcesOfType(".cer"), certificates);
    EXPECT_EQ(bundle->pathsForResourcesOfType("cer"), certificates);
    // An empty type lists every top-level file, sorted by name, and then the files of the chosen
    // language folder. Folders such as en.lproj and QVSDK.bundle are not listed, and plaincer
    // appears only here.
    EXPECT_EQ(
        bundle->pathsForResourcesOfType(""),
        (std::vector<std::string>{root + "/Info.plist", root + "/QV.plist", root + "/SDPNetworking.strings",
                                  root + "/a.cer", root + "/b.cer", root + "/plaincer", root + "/readme.txt",
                                  root + "/en.lproj/Localizable.strings"}));
    prefer({"en", "zh-Hans"});
    // The English folder has no png, so the files of the next preferred language, zh-Hans, are the
    // ones listed.
    EXPECT_EQ(bundle->pathsForResourcesOfType("png"),
              (std::vector<std::string>{root + "/zh-Hans.lproj/local.png"}));
    prefer({"zh-Hans", "en"});
    // Top-level files are listed first. Only the first language's folder follows, so the English
    // Localizable.strings is absent.
    EXPECT_EQ(bundle->pathsForResourcesOfType("strings"),
              (std::vector<std::string>{root + "/SDPNetworking.strings",
                                        root + "/zh-Hans.lproj/Localizable.strings"}));

    // An escaping name is refused even when a localization is named.
    EXPECT_FALSE(bundle->pathForResource("../Game.app/QV", "plist", "", "en"));
    EXPECT_FALSE(bundle->pathForResource("", "", "", "en"));
}

TEST_F(BundleFixture, InfoValuesOfTheWrongKindAreNone) {
    // An Info.plist whose top level is an array, not a dictionary, written into a nested bundle.
    ASSERT_TRUE(writePlistFile(Value::array({"not", "a", "dictionary"}), root + "/QVSDK.bundle/Info.plist",
                               PropertyListXMLFormat_v1_0));
    EXPECT_TRUE(Bundle::bundleWithPath(root + "/QVSDK.bundle")->infoDictionary().isNil());
    // A non-dictionary value given through setInfoDictionary is dropped in the same way.
    bundle->setInfoDictionary(Value::array({"x"}));
    EXPECT_TRUE(bundle->infoDictionary().isNil());
    bundle->setInfoDictionary(
        Value::dictionary({{"CFBundleIdentifier", 5}, {"CFBundleDevelopmentRegion", ""}}));
    EXPECT_FALSE(bundle->bundleIdentifier());
    EXPECT_EQ(bundle->developmentLocalization(), "en");
    bundle->setInfoDictionary(Value::dictionary({{"CFBundleDevelopmentRegion", "zh-Hans"}}));
    EXPECT_EQ(bundle->developmentLocalization(), "zh-Hans");

    // A table entry that is no text falls back like a missing one.
    ASSERT_TRUE(writePlistFile(Value::dictionary({{"n", 5}, {"t", "text"}}),
                               root + "/en.lproj/Numbers.strings", PropertyListXMLFormat_v1_0));
    prefer({"en"});
    // The number entry is not text, so the given value is returned.
    EXPECT_EQ(bundle->localizedStringForKey("n", "fallback", "Numbers"), "fallback");
    EXPECT_EQ(bundle->localizedStringForKey("t", "fallback", "Numbers"), "text");
}

TEST(Bundle, MainBundleComesFromTheEnvironment) {
    std::string folder = HomeDirectory() + "/Library";
    // Saves any KX_BUNDLE already set, so the end of the test can put the run's environment back.
    const char* given = std::getenv("KX_BUNDLE");
    const std::optional<std::string> saved = given ? std::optional<std::string>(given) : std::nullopt;
    // KX_BUNDLE names the folder that main() opens.
    ns::setEnvironmentValue("KX_BUNDLE", folder);
    Bundle::setMainBundlePath(std::nullopt);  // forget the main bundle read so far
    EXPECT_EQ(Bundle::main()->bundlePath(), folder);
    // For this folder the resource path is the bundle path itself.
    EXPECT_EQ(Bundle::main()->resourcePath(), folder);
    // Repeated calls return the same shared object.
    EXPECT_EQ(Bundle::main(), Bundle::main());
    // The main bundle is read once: a later change of the environment does not move it.
    ns::setEnvironmentValue("KX_BUNDLE", HomeDirectory());
    EXPECT_EQ(Bundle::main()->bundlePath(), folder);
    // Removing KX_BUNDLE and forgetting the main bundle makes the next main() open its built-in
    // folder.
    ns::unsetEnvironmentValue("KX_BUNDLE");
    Bundle::setMainBundlePath(std::nullopt);
    EXPECT_NE(Bundle::main()->bundlePath(), folder);  // the built-in resources folder
    // The built-in folder must hold this resource, and a failure prints the folder's path.
    EXPECT_TRUE(Bundle::main()->pathForResource("rararChannel", "cfg")) << Bundle::main()->bundlePath();
    if (saved) ns::setEnvironmentValue("KX_BUNDLE", *saved);  // as the run was started
    // Forgets the main bundle once more, so later code reads it from the restored environment.
    Bundle::setMainBundlePath(std::nullopt);
}

}  // namespace
}  // namespace ns
