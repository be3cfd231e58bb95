/*
 * Holds the key rules of the signed payloads and role reports, plus the check that applies them.
 * Each list is built once, on first call, and kept for the program's life. check merges the lists
 * it is given and looks up each key of the object by name, with later lists shadowing earlier
 * ones. It collects every unknown key, wrong type, wrong fixed value and missing required key into
 * one "; "-joined reason.
 */
#include "testkit/aggregator/AggregatorKeys.h"

#include <algorithm>
#include <regex>

#include "platform/base/NoDestructor.h"

namespace testkit::AggregatorKeys {

namespace {

constexpr const char* kSdkVersion = "2.5.3";

bool matches(const nlohmann::json& v, const char* pattern) {
    // regex_match must cover the whole text, so "ab" does not pass "[0-9a-f]{32}" by containing
    // hex digits; a non-string never matches.
    return v.is_string() && std::regex_match(v.get<std::string>(), std::regex(pattern));
}

bool hasType(const nlohmann::json& v, Type type) {
    switch (type) {
        case Type::Text:
            return v.is_string();
        case Type::NonEmptyText:
            return v.is_string() && !v.get<std::string>().empty();
        case Type::Integer:
            return v.is_number_integer();
        case Type::Number:
            return v.is_number();
        case Type::Bool:
            return v.is_boolean();
        case Type::IntegerOrBool:
            return v.is_number_integer() || v.is_boolean();
        // The range is [1'000'000'000'000, 10'000'000'000'000), so 1'234'567'890'123 passes and
        // 1'234'567'890 fails.
        case Type::Milliseconds:
            // Thirteen digits: milliseconds (seconds would have ten), whatever the device's clock says.
            return v.is_number_integer() && v.get<long long>() >= 1'000'000'000'000LL &&
                   v.get<long long>() < 10'000'000'000'000LL;
        case Type::Hex32:
            // Upper-case digits fail, since the class holds only a to f.
            return matches(v, "[0-9a-f]{32}");
        case Type::Fixed2:
            // "12.50" and "-3.00" pass, while "12.5" and "12" fail because exactly two places are
            // required.
            return matches(v, "-?[0-9]+\\.[0-9]{2}");
        case Type::DecimalText:
            // "-42" passes; "4.2" and "" fail, because at least one digit is required and nothing
            // else is allowed.
            return matches(v, "-?[0-9]+");
    }
    return false;
}

// The phrases finish check's "not ..." messages, e.g. "\"dpi\" is \"x\", not a number".
const char* typeName(Type type) {
    switch (type) {
        case Type::Text:
            return "a text";
        case Type::NonEmptyText:
            return "a non-empty text";
        case Type::Integer:
            return "an integer";
        case Type::Number:
            return "a number";
        case Type::Bool:
            return "a boolean";
        case Type::IntegerOrBool:
            return "a flag";
        case Type::Milliseconds:
            return "the time in milliseconds";
        case Type::Hex32:
            return "32 hexadecimal digits";
        case Type::Fixed2:
            return "a decimal text with two places";
        case Type::DecimalText:
            return "a decimal text";
    }
    return "";
}

Rule fixed(std::string key, nlohmann::json value) {
    // The type follows the value: a string gives Text, a boolean gives Bool and anything else
    // gives Integer. So fixed("platform", 1) refuses 1.0 as the wrong type before the value is
    // compared.
    Type type = value.is_string() ? Type::Text : value.is_boolean() ? Type::Bool : Type::Integer;
    return {std::move(key), type, true, std::move(value)};
}

}  // namespace

const std::vector<Rule>& publicKeys() {
    // Eighteen rules; the fixed ones accept only their one value, e.g. "debug" must be true and
    // "net_type" must be 1.
    static const kx::NoDestructor<std::vector<Rule>> rules(std::vector<Rule>{
        {"channel_code", Type::Integer},
        fixed("platform", 1),
        {"device_id", Type::NonEmptyText},
        {"idfa", Type::Text},
        {"session_id", Type::Hex32},
        fixed("sdk_v", kSdkVersion),
        {"sdk_sub_v", Type::Text},
        {"channel_sdk_v", Type::Text},
        fixed("product_v", ""),
        {"device_os", Type::Text},
        {"device_os_v", Type::Text},
        {"device_name", Type::Text},
        fixed("debug", true),
        {"screen_height", Type::Number},
        {"screen_width", Type::Number},
        {"dpi", Type::Number},
        fixed("net_type", 1),
        {"time", Type::Milliseconds},
    });
    return *rules;
}

const std::vector<Rule>& registrationKeys() {
    static const kx::NoDestructor<std::vector<Rule>> rules(std::vector<Rule>{
        {"deviceCustomeName", Type::Text},
        {"mobileProviderCode", Type::Text},
        {"wifiName", Type::Text},
        {"wifiIP", Type::Text},
        {"capacityAll", Type::Fixed2},
        {"capacityLast", Type::Fixed2},
        {"powerLast", Type::DecimalText},
        {"os_language", Type::Text},
        {"country_code", Type::Text},
        {"ismobiledevice", Type::IntegerOrBool},
        fixed("imei", ""),
        fixed("imsi", ""),
        fixed("wifimac", ""),
        fixed("bluetooth_mac", ""),
        {"push_token", Type::Text},
        {"is_jailbroken", Type::IntegerOrBool},
    });
    return *rules;
}

const std::vector<Rule>& loginCheckKeys() {
    static const auto& rules =
        *new std::vector<Rule>{{"uid", Type::Text}, {"user_name", Type::Text}, {"token", Type::Text}};
    return rules;
}

const std::vector<Rule>& orderKeys() {
    // callback_url, extras_params and pay_params may be absent. game_role_info must be a non-empty
    // text, which the API server decodes and checks against roleInfoKeys.
    static const kx::NoDestructor<std::vector<Rule>> rules(std::vector<Rule>{
        {"uid", Type::Text},
        {"user_name", Type::Text},
        {"token", Type::Text},
        {"goods_id", Type::Text},
        {"goods_name", Type::Text},
        {"goods_desc", Type::Text},
        {"cp_order_id", Type::Text},
        {"price", Type::Number},
        {"count", Type::Integer},
        {"amount", Type::Number},
        {"callback_url", Type::Text, false},
        {"extras_params", Type::Text, false},
        {"game_role_info", Type::NonEmptyText},
        {"pay_params", Type::Text, false},
    });
    return *rules;
}

const std::vector<Rule>& roleInfoKeys() {
    // A role field the game did not give is left out.
    static const kx::NoDestructor<std::vector<Rule>> rules(std::vector<Rule>{
        {"server_name", Type::Text, false},
        {"server_id", Type::Text, false},
        {"game_role_name", Type::Text, false},
        {"game_role_id", Type::Text, false},
        {"game_role_balance", Type::Text, false},
        {"vip_level", Type::Text, false},
        {"game_role_level", Type::Text, false},
        {"party_name", Type::Text, false},
    });
    return *rules;
}

const std::vector<Rule>& roleReportKeys() {
    // The ten report fields come first, then sixteen optional role fields, 26 in all. "time" and
    // "channelCode" are decimal texts because a query carries only text.
    static const auto& rules = []() -> const std::vector<Rule>& {
        auto* list = new std::vector<Rule>{
            {"uid", Type::Text},
            {"username", Type::Text},
            {"time", Type::DecimalText},
            {"channelCode", Type::DecimalText},
            {"productCode", Type::NonEmptyText},
            fixed("action", "role"),
            fixed("sdkVersion", kSdkVersion),
            {"gameVersion", Type::NonEmptyText},
            {"deviceId", Type::NonEmptyText},
            {"channelVersion", Type::Text, false},
        };
        // The role's own fields, each left out when the game did not give it.
        for (const char* key :
             {"serverID", "serverName", "gameRoleName", "gameRoleID", "gameRoleBalance", "vipLevel",
              "gameRoleLevel", "partyName", "partyId", "roleCreateTime", "gameRoleGender", "gameRolePower",
              "partyRoleId", "partyRoleName", "profession", "professionId"})
            list->push_back({key, Type::Text, false});
        return *list;
    }();
    return rules;
}

std::optional<std::string> check(const nlohmann::json& object,
                                 const std::vector<const std::vector<Rule>*>& lists) {
    if (!object.is_object()) return "not a JSON object";
    std::vector<std::string> problems;
    auto find = [&](const std::string& key) -> const Rule* {
        // Later lists win: a call's key replaces a public one of the same name.
        for (auto list = lists.rbegin(); list != lists.rend(); ++list) {
            auto at =
                std::find_if((*list)->begin(), (*list)->end(), [&](const Rule& r) { return r.key == key; });
            if (at != (*list)->end()) return &*at;
        }
        return nullptr;
    };
    // For each key the chain reports only the first failure: unknown, then wrong type, then wrong
    // fixed value.
    for (const auto& [key, value] : object.items()) {
        const Rule* rule = find(key);
        if (!rule) {
            problems.push_back("unknown key \"" + key + "\"");
        } else if (!hasType(value, rule->type)) {
            problems.push_back("\"" + key + "\" is " + value.dump() + ", not " + typeName(rule->type));
        } else if (rule->value && value != *rule->value) {
            problems.push_back("\"" + key + "\" is " + value.dump() + ", not " + rule->value->dump());
        }
    }
    for (const auto* list : lists) {
        for (const Rule& rule : *list) {
            // A required rule counts only when find picks that very rule. So a public key that a
            // call list redefines is judged once, by the call list's required flag, and a missing
            // key is not reported twice.
            if (rule.required && !object.contains(rule.key) && find(rule.key) == &rule)
                problems.push_back("missing key \"" + rule.key + "\"");
        }
    }
    if (problems.empty()) return std::nullopt;
    // Problems are joined with "; " in the order found, e.g. "unknown key \"x\"; missing key
    // \"uid\"".
    std::string reason;
    for (const std::string& p : problems) reason += (reason.empty() ? "" : "; ") + p;
    return reason;
}

}  // namespace testkit::AggregatorKeys
