// ns::Locale: the user's locale and preferred languages. The platform keeps both in the global
// preferences domain ("AppleLocale", "AppleLanguages"), where the device profile puts them.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ns {

class Locale {
public:
    explicit Locale(std::string identifier) : identifier_(std::move(identifier)) {}

    static Locale currentLocale();
    // Language tags, most preferred first ("en-US", "zh-Hans-CN").
    static std::vector<std::string> preferredLanguages();

    // "zh_Hans_CN" style identifiers; "-" is read as "_".
    const std::string& localeIdentifier() const { return identifier_; }
    std::string languageCode() const;
    std::optional<std::string> scriptCode() const;   // four letters ("Hans")
    std::optional<std::string> countryCode() const;  // two letters or three digits ("CN", "419")

    // The identifier's fields split at "_" or "-", without "@" keywords ("zh", "Hans", "CN").
    std::vector<std::string> fields() const;

private:
    std::string identifier_;
};

}  // namespace ns
