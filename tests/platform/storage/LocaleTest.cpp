/*
 * Checks how Locale splits an identifier into language, script and country codes, and how the
 * current locale and preferred languages are read from values set in the global defaults domain.
 * The second test holds a RestoreDeviceSettings for its whole run, so the values it sets are put
 * back afterwards. Its expectations depend on the order of its set calls, since each one changes
 * what the following lookups return.
 */
#include "platform/storage/Locale.h"

#include <gtest/gtest.h>

#include "platform/storage/UserDefaults.h"
#include "testkit/Restore.h"

namespace ns {
namespace {

TEST(Locale, FieldsOfAnIdentifier) {
    struct Case {
        const char* identifier;
        const char* language;
        std::optional<std::string> script;
        std::optional<std::string> country;
    };
    // Cases use both '_' and '-' as separators and one has a keyword part after '@' that does not
    // change the fields. One has a three-digit region, and three have trailing parts (POSIX, four
    // digits, three letters) that yield no country.
    const Case cases[] = {
        {"en_US", "en", std::nullopt, "US"},
        {"zh-Hans-CN", "zh", "Hans", "CN"},
        {"zh_Hant_TW@calendar=chinese", "zh", "Hant", "TW"},
        {"es_419", "es", std::nullopt, "419"},
        {"fr", "fr", std::nullopt, std::nullopt},
        {"en_POSIX", "en", std::nullopt, std::nullopt},
        {"sr_1234", "sr", std::nullopt, std::nullopt},
        {"xx_ABC", "xx", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        Locale locale(c.identifier);
        EXPECT_EQ(locale.languageCode(), c.language) << c.identifier;
        EXPECT_EQ(locale.scriptCode(), c.script) << c.identifier;
        EXPECT_EQ(locale.countryCode(), c.country) << c.identifier;
    }
}

TEST(Locale, CurrentAndPreferredComeFromTheGlobalDomain) {
    testkit::RestoreDeviceSettings restore;
    EXPECT_EQ(Locale::currentLocale().localeIdentifier(), "en_US");
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en-US"});
    setGlobalDomainValue("AppleLocale", "zh_CN");
    setGlobalDomainValue("AppleLanguages", Value::array({"zh-Hans-CN", "en-CN"}));
    EXPECT_EQ(Locale::currentLocale().countryCode(), "CN");
    EXPECT_EQ(Locale::preferredLanguages(), (std::vector<std::string>{"zh-Hans-CN", "en-CN"}));
    // An empty list falls back to the single entry en, not to the en-US seen before anything was
    // set.
    setGlobalDomainValue("AppleLanguages", Value::array({}));
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"en"});
    // Empty and non-text entries are no setting.
    setGlobalDomainValue("AppleLocale", "");
    setGlobalDomainValue("AppleLanguages", Value::array({"", 5, "fr"}));
    EXPECT_EQ(Locale::currentLocale().localeIdentifier(), "en_US");
    EXPECT_EQ(Locale::preferredLanguages(), std::vector<std::string>{"fr"});
}

}  // namespace
}  // namespace ns
