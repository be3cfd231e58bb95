/*
 * Reads the user's locale identifier and preferred languages from the global preferences domain. A
 * value that is missing, not a string or empty falls back to "en_US" for the locale. The language
 * list keeps only non-empty strings and becomes just "en" when none remain. Each code accessor
 * works on fields(), which splits the identifier at "_" or "-" after cutting off any "@" keywords.
 */
#include "platform/storage/Locale.h"

#include <cctype>

#include "platform/storage/UserDefaults.h"

namespace ns {

Locale Locale::currentLocale() {
    Value identifier = globalDomain()["AppleLocale"];
    return Locale(identifier.isString() && !identifier.string().empty() ? identifier.string() : "en_US");
}

std::vector<std::string> Locale::preferredLanguages() {
    std::vector<std::string> out;
    const Dictionary global = globalDomain();
    for (const Value& language : global["AppleLanguages"].array())
        if (language.isString() && !language.string().empty()) out.push_back(language.string());
    if (out.empty()) out.push_back("en");
    return out;
}

std::vector<std::string> Locale::fields() const {
    std::vector<std::string> out;
    std::string current;
    // "@calendar=..." and other keywords are not part of the identifier's fields.
    std::string base = identifier_.substr(0, identifier_.find('@'));
    // A trailing separator leaves an empty last field ("en_" gives {"en", ""}). An empty
    // identifier gives one empty field, so languageCode's front() always has an element.
    for (char c : base) {
        if (c == '_' || c == '-') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(current);
    return out;
}

std::string Locale::languageCode() const {
    return fields().front();
}

std::optional<std::string> Locale::scriptCode() const {
    auto p = fields();
    // Only the second field can be a script: "zh_Hans_CN" answers "Hans", while "en_US" answers
    // nullopt because "US" has two characters.
    if (p.size() > 1 && p[1].size() == 4 && std::isalpha(static_cast<unsigned char>(p[1][0]))) return p[1];
    return std::nullopt;
}

std::optional<std::string> Locale::countryCode() const {
    auto p = fields();
    // Answers the first field after the language that fits: "zh_Hans_CN" skips "Hans" and answers
    // "CN"; "es_419" answers "419".
    for (std::size_t i = 1; i < p.size(); ++i) {
        const std::string& field = p[i];
        if (field.size() == 2 || (field.size() == 3 && std::isdigit(static_cast<unsigned char>(field[0]))))
            return field;
    }
    return std::nullopt;
}

}  // namespace ns
