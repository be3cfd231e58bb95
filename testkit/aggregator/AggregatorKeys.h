// What the aggregator's API server takes in a signed payload, from the server's side: the eighteen
// public keys every signed call carries, each with its type (and the fixed values of some), and the
// keys of each call (device registration, login check, order creation). A key it does not know, a
// missing key or one of the wrong type is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testkit::AggregatorKeys {

enum class Type {
    Text,           // a JSON string
    NonEmptyText,   // a JSON string with something in it
    Integer,        // a JSON integer
    Number,         // any JSON number
    Bool,           // a JSON boolean
    IntegerOrBool,  // a flag sent as 0/1 or false/true
    Milliseconds,   // an integer time in milliseconds (thirteen digits)
    Hex32,          // 32 lower-case hexadecimal digits
    Fixed2,         // a decimal text with two places ("12.50")
    DecimalText,    // a text of decimal digits, optionally signed
};

struct Rule {
    std::string key;
    Type type;
    bool required = true;
    std::optional<nlohmann::json> value = std::nullopt;  // the one value the server takes
};

// The public keys of every signed call.
const std::vector<Rule>& publicKeys();
// The keys of the calls, beside the public ones.
const std::vector<Rule>& registrationKeys();
const std::vector<Rule>& loginCheckKeys();
const std::vector<Rule>& orderKeys();
// The keys of an order's "game_role_info" (Base64 of a JSON object).
const std::vector<Rule>& roleInfoKeys();
// The fields of a role report to the report server (texts, as a query carries them).
const std::vector<Rule>& roleReportKeys();

// Why the object breaks the rules (the rules of all the lists given together); nullopt when it keeps them.
std::optional<std::string> check(const nlohmann::json& object,
                                 const std::vector<const std::vector<Rule>*>& lists);

}  // namespace testkit::AggregatorKeys
