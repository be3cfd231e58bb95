// The channel configuration file: the shipped enciphered file, the plain form, and how the start-up
// and the facade read it.
#include <gtest/gtest.h>

#include "aggregator/core/AggregatorSettings.h"
#include "aggregator/core/ChannelConfigFile.h"
#include "aggregator/core/DARIRedudERI.h"
#include "aggregator/core/NSData_Extend.h"
#include "aggregator/core/SDKCooperater.h"
#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/PropertyList.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/FileManager.h"
#include "platform/storage/Sandbox.h"
#include "testkit/OwnProcess.h"
#include "testkit/Process.h"
#include "tests/aggregator/AggregatorDoubles.h"
#include "tests/aggregator/TestPlugin.h"

TEST(AggregatorConfig, ShippedFileHoldsTheReadableSource) {
    std::optional<std::string> path = ChannelConfigFile::path();
    ASSERT_TRUE(path);
    ns::Value source = ns::readPlistFile(std::string(KX_SOURCE_DIR) + "/aggregator/tools/rararChannel.plist");
    ASSERT_TRUE(source.isDictionary());
    std::optional<ns::Dictionary> shipped =
        ChannelConfigFile::read(*path, ChannelConfigFile::PlainForm::AnyEntries);
    ASSERT_TRUE(shipped) << "regenerate it with the rararChannel_cfg target";
    EXPECT_EQ(*shipped, source.dictionary());
    EXPECT_FALSE(ns::PropertyListSerialization::propertyListWithData(*ns::dataWithContentsOfFile(*path))
                     .isDictionary())
        << "the shipped file is enciphered";
}

TEST(AggregatorConfig, StartUpTakesTheProductFromTheFile) {
    KX_TEST_IN_OWN_PROCESS();  // the facade takes its configuration once per process
    ns::LogCapture log(true);
    auto config = std::make_shared<DARIRedudERIInitConfigure>();
    config->productCode = "game-code";
    config->productKey = "game-key";
    EXPECT_EQ(DARIRedudERI::defaultInstance().initWithConfig(config, nullptr, ns::Value()), 0);
    SDKCooperater& state = SDKCooperater::shareCooperater();
    EXPECT_EQ(state.platformCfg, config);
    EXPECT_EQ(config->productCode, "71835204967318250496183720459361");
    EXPECT_EQ(config->productKey, "41852967");
    EXPECT_EQ(state.paramsDic["channel_type"], ns::Value("977"));
    EXPECT_FALSE(state.initing) << "the network watch has not found a network";

    DARIRedudERI& facade = DARIRedudERI::defaultInstance();
    log.clear();
    auto other = std::make_shared<DARIRedudERIInitConfigure>();
    EXPECT_EQ(facade.initWithConfig(other, nullptr, ns::Value()), 0);
    EXPECT_EQ(log.lines(), (std::vector<std::string>{"QKLog:开始初始化"}));
    EXPECT_EQ(state.platformCfg, config);
    EXPECT_FALSE(log.contains("41852967"));
}

TEST(AggregatorConfig, PlainFormsAndMissingFile) {
    KX_TEST_IN_OWN_PROCESS();  // the facade takes its configuration once per process
    ns::LogCapture log(true);
    // A plain file without product entries leaves the game's own product in force; a file without
    // "bundleID" or "version" is not taken as plain by the facade's own reading.
    useBundleWith({{"rararChannel.cfg", ns::Value::dictionary({{"channel_type", ns::Value("1052")}})}});
    std::string path = *ChannelConfigFile::path();
    EXPECT_EQ(ChannelConfigFile::read(path, ChannelConfigFile::PlainForm::AnyEntries),
              std::optional<ns::Dictionary>(ns::Dictionary{{"channel_type", ns::Value("1052")}}));
    EXPECT_FALSE(ChannelConfigFile::read(path, ChannelConfigFile::PlainForm::MarkerKeys));
    EXPECT_TRUE(log.contains("QKLog:参数配置文件读取失败"));
    EXPECT_EQ(DARIRedudERI::defaultInstance().getConfigValue("channel_type"), ns::Value());

    useBundleWith({{"rararChannel.cfg", ns::Value::dictionary({{"version", ns::Value("2")},
                                                               {"channel_type", ns::Value("1052")}})}});
    EXPECT_TRUE(
        ChannelConfigFile::read(*ChannelConfigFile::path(), ChannelConfigFile::PlainForm::MarkerKeys));

    useBundleWith({});
    log.clear();
    auto config = std::make_shared<DARIRedudERIInitConfigure>();
    config->productCode = "game-code";
    DARIRedudERI::defaultInstance().initWithConfig(config, nullptr, ns::Value());
    EXPECT_TRUE(log.contains("QKLog:没有找到渠道配置文件rararChannel.cfg"));
    EXPECT_EQ(config->productCode, "game-code");
}

// The file's product entries stand in for the game's only when the file names a product code; a code
// without a key leaves no key.
TEST(AggregatorConfig, TheFilesProductCodeBringsItsKeyWithIt) {
    KX_TEST_IN_OWN_PROCESS();  // the facade takes its configuration once per process
    const struct {
        const char* what;
        ns::Dictionary file;
        const char* code;
        const char* key;
    } cases[] = {
        {"code and key",
         {{"product_code", ns::Value("pc-1")}, {"product_key", ns::Value("12345678")}},
         "pc-1",
         "12345678"},
        {"code alone", {{"product_code", ns::Value("pc-2")}}, "pc-2", ""},
        {"key alone", {{"product_key", ns::Value("99")}}, "game-code", "game-key"},
    };
    SDKCooperater& state = SDKCooperater::shareCooperater();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        useBundleWith({{"rararChannel.cfg", ns::Value(c.file)}});
        state.hasCallInit = false;  // each case is the process's first start
        auto config = std::make_shared<DARIRedudERIInitConfigure>();
        config->productCode = "game-code";
        config->productKey = "game-key";
        DARIRedudERI::defaultInstance().initWithConfig(config, nullptr, ns::Value());
        EXPECT_EQ(config->productCode, c.code);
        EXPECT_EQ(config->productKey, c.key);
    }
}

// The facade reads its configuration once and keeps it, whatever the file later holds.
TEST(AggregatorConfig, TheFacadeReadsItsConfigurationOnce) {
    KX_TEST_IN_OWN_PROCESS();
    SDKCooperater::shareCooperater().channelCfg = ns::Value();
    useBundleWith({{"rararChannel.cfg", ns::Value::dictionary({{"version", ns::Value("2")},
                                                               {"channel_type", ns::Value("1052")}})}});
    DARIRedudERI& facade = DARIRedudERI::defaultInstance();
    EXPECT_EQ(facade.getConfigValue("channel_type"), ns::Value("1052"));
    useBundleWith({{"rararChannel.cfg", ns::Value::dictionary({{"version", ns::Value("3")},
                                                               {"channel_type", ns::Value("2000")}})}});
    EXPECT_EQ(facade.getConfigValue("channel_type"), ns::Value("1052"));
}

// A settings file the key cannot come from yields no key, and the log names the cause a deployer can
// act on: no file, a file that is no dictionary, or a dictionary without a usable key.
TEST(AggregatorConfig, AnUnusableSettingsFileIsLoggedWithItsCause) {
    const std::string noFile = "QKLog:the bundle has no settings file KXSettings.plist";
    const std::string unreadable = "QKLog:the settings file KXSettings.plist cannot be read";
    const std::string lacking = "QKLog:KXSettings.plist lacks \"RararChannelConfigKey\"";
    auto plist = [](const ns::Value& value) {
        return std::optional<ns::Data>(
            *ns::PropertyListSerialization::dataWithPropertyList(value, ns::PropertyListXMLFormat_v1_0));
    };
    auto keyed = [&](const ns::Value& key) {
        return plist(ns::Value::dictionary({{"RararChannelConfigKey", key}}));
    };
    struct Case {
        const char* what;
        std::optional<ns::Data> file;
        std::string logged;
    };
    const Case cases[] = {
        {"no file", std::nullopt, noFile},
        {"not a property list", ns::dataFromString("RararChannelConfigKey=k"), unreadable},
        {"a list", plist(ns::Value::array({ns::Value("RararChannelConfigKey")})), unreadable},
        {"no key", plist(ns::Value::dictionary({{"Other", ns::Value("k")}})), lacking},
        {"an empty key", keyed(ns::Value("")), lacking},
        {"a number", keyed(ns::Value(12345678)), lacking},
    };
    struct RestoreBundle {
        ~RestoreBundle() { ns::Bundle::setMainBundlePath(std::nullopt); }
    } restore;
    int made = 0;
    for (const Case& c : cases) {
        const std::string folder = std::string(std::getenv("KX_HOME")) + "/Settings" + std::to_string(++made);
        ASSERT_TRUE(ns::FileManager::defaultManager().createDirectoryAtPath(folder, true)) << c.what;
        if (c.file) ASSERT_TRUE(ns::writeToFile(*c.file, folder + "/KXSettings.plist", true)) << c.what;
        ns::Bundle::setMainBundlePath(folder);
        ns::LogCapture log(true);
        EXPECT_EQ(AggregatorSettings::channelConfigKey(), "") << c.what;
        EXPECT_EQ(log.lines(), std::vector<std::string>{c.logged}) << c.what;
    }
}

// What a configuration file may hold: a plain dictionary (for the facade's own reading one that names
// "bundleID" or "version"), or the encipherment of an archived dictionary; nothing else is a
// configuration.
TEST(AggregatorConfig, OnlyAPlainOrEncipheredDictionaryIsAConfiguration) {
    using Form = ChannelConfigFile::PlainForm;
    auto plain = [](const ns::Value& value) {
        return *ns::PropertyListSerialization::dataWithPropertyList(value, ns::PropertyListXMLFormat_v1_0);
    };
    auto sealed = [](const ns::Value& value) {
        return *NSData_Extend::des128Encryptt(ns::KeyedArchiver::archivedDataWithRootObject(value),
                                              AggregatorSettings::channelConfigKey());
    };
    const ns::Dictionary marked{{"bundleID", ns::Value("kx.game")}};
    const ns::Dictionary entries{{"channel_type", ns::Value("977")}};
    struct Case {
        const char* what;
        ns::Data file;
        Form form;
        std::optional<ns::Dictionary> read;
    };
    const Case cases[] = {
        {"plain, marked by its bundle", plain(ns::Value(marked)), Form::MarkerKeys, marked},
        {"plain and empty", plain(ns::Value(ns::Dictionary{})), Form::AnyEntries, std::nullopt},
        {"enciphered dictionary", sealed(ns::Value(entries)), Form::MarkerKeys, entries},
        {"enciphered array", sealed(ns::Value::array({ns::Value("977")})), Form::AnyEntries, std::nullopt},
        {"neither", ns::dataFromString("channel_type=977"), Form::AnyEntries, std::nullopt},
    };
    const std::string path = std::string(std::getenv("KX_HOME")) + "/probe.cfg";
    for (const Case& c : cases) {
        ASSERT_TRUE(ns::writeToFile(c.file, path, true)) << c.what;
        EXPECT_EQ(ChannelConfigFile::read(path, c.form), c.read) << c.what;
    }
}

namespace {

// What the configuration tool printed and how it ended.
struct ToolRun {
    int status = -1;
    std::string out;
};

ToolRun runConfigTool(const std::vector<std::string>& args) {
    std::vector<std::string> argv{KX_RARARCFG};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::Child tool = testkit::Child::spawn(argv, kxtest::childTestEnvironment(), STDOUT_FILENO);
    ToolRun run;
    if (!tool.started()) {
        ADD_FAILURE() << "cannot start the configuration tool";
        return run;
    }
    const testkit::Deadline deadline = testkit::deadlineIn(std::chrono::seconds(60));
    run.out = tool.readAll(deadline);
    EXPECT_TRUE(tool.wait(deadline, &run.status));
    return run;
}

}  // namespace

// The tool that makes the shipped file: what it writes reads back as its source, and every input it
// cannot use ends it with a failure instead of a file.
TEST(AggregatorConfigTool, EnciphersWhatTheStartUpReadsAndRefusesWhatItCannotUse) {
    const std::string settings = std::string(KX_SOURCE_DIR) + "/resources/KXSettings.plist";
    const std::string source = std::string(KX_SOURCE_DIR) + "/aggregator/tools/rararChannel.plist";
    const std::string folder = ns::TemporaryDirectory();
    const std::string made = folder + "made.cfg";
    ASSERT_EQ(runConfigTool({"encode", settings, source, made}).status, 0);
    std::optional<ns::Dictionary> read =
        ChannelConfigFile::read(made, ChannelConfigFile::PlainForm::AnyEntries);
    ASSERT_TRUE(read);
    EXPECT_EQ(ns::Value(*read), ns::readPlistFile(source));
    ToolRun shown = runConfigTool({"decode", settings, made});
    EXPECT_EQ(shown.status, 0);
    EXPECT_EQ(ns::PropertyListSerialization::propertyListWithData(ns::dataFromString(shown.out)),
              ns::readPlistFile(source));

    // Inputs of the wrong kind: a settings file without the key, a source that is no dictionary, a
    // file that does not decipher, one that holds no dictionary, and calls of the wrong shape.
    const std::string noKey = folder + "nokey.plist";
    ASSERT_TRUE(ns::writeToFile(
        *ns::PropertyListSerialization::dataWithPropertyList(
            ns::Value::dictionary({{"Other", ns::Value("x")}}), ns::PropertyListXMLFormat_v1_0),
        noKey, true));
    const std::string list = folder + "list.plist";
    ASSERT_TRUE(ns::writeToFile(*ns::PropertyListSerialization::dataWithPropertyList(
                                    ns::Value::array({ns::Value("a")}), ns::PropertyListXMLFormat_v1_0),
                                list, true));
    const std::string garbage = folder + "garbage.cfg";
    ASSERT_TRUE(ns::writeToFile(ns::dataFromString("not enciphered at all"), garbage, true));
    const std::string listCfg = folder + "list.cfg";
    {
        // An enciphered archive of a list, not of a dictionary.
        const std::string key = AggregatorSettings::channelConfigKey();
        ASSERT_FALSE(key.empty());
        std::optional<ns::Data> archive = ns::KeyedArchiver::archivedDataWithRootObject(ns::Value::array({}));
        ASSERT_TRUE(archive);
        std::optional<ns::Data> sealed = NSData_Extend::des128Encryptt(*archive, key);
        ASSERT_TRUE(sealed);
        ASSERT_TRUE(ns::writeToFile(*sealed, listCfg, true));
    }
    const std::vector<std::vector<std::string>> refused = {
        {},
        {"encode", settings, source},
        {"encode", settings, source, folder + "w.cfg", "extra"},
        {"decode", settings, made, "extra"},
        {"show", settings, made},
        {"encode", noKey, source, folder + "x.cfg"},
        {"encode", settings, list, folder + "y.cfg"},
        {"encode", settings, source, folder + "no/such/folder/z.cfg"},
        {"decode", settings, folder + "missing.cfg"},
        {"decode", settings, garbage},
        {"decode", settings, listCfg},
    };
    for (const auto& args : refused) {
        std::string call;
        for (const auto& a : args) call += a.substr(a.rfind('/') + 1) + " ";
        ToolRun run = runConfigTool(args);
        EXPECT_EQ(run.status, 1) << call;
        EXPECT_EQ(run.out, "") << call;
    }
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(folder + "x.cfg"));
    EXPECT_FALSE(ns::FileManager::defaultManager().fileExistsAtPath(folder + "y.cfg"));
}
