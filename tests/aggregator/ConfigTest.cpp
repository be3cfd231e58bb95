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
#include "platform/storage/FileManager.h"
#include "testkit/OwnProcess.h"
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
