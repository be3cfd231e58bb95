#include "testkit/paygateway/PayGatewayLogRecord.h"

#include <regex>
#include <vector>

namespace testkit {
namespace {

using Fields = std::vector<std::string>;

Fields split(const std::string& text, char separator) {
    Fields out;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string::npos; start = at + 1)
        out.push_back(text.substr(start, at - start));
    out.push_back(text.substr(start));
    return out;
}

// The parenthesised groups of the line between "[" and "]"; nullopt when it is not a list of them.
std::optional<Fields> groupsOf(const std::string& inner) {
    Fields groups;
    std::size_t at = 0;
    while (at < inner.size()) {
        if (inner[at] != '(') return std::nullopt;
        const std::size_t close = inner.find(')', at);
        if (close == std::string::npos) return std::nullopt;
        const std::string group = inner.substr(at + 1, close - at - 1);
        if (group.find('(') != std::string::npos) return std::nullopt;
        groups.push_back(group);
        at = close + 1;
        if (at == inner.size()) break;
        if (inner[at] != ',' || at + 1 == inner.size()) return std::nullopt;
        ++at;
    }
    return groups;
}

// A time as the SDK writes it ("yyyy-MM-dd HH:mm:ss:SSS"), or "-" for none.
bool isTime(const std::string& text) {
    static const std::regex time(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}:\d{3})");
    return text == "-" || std::regex_match(text, time);
}

// A value that went through the safe-string rule: never empty, none of the characters it replaces.
bool isSafe(const std::string& value) {
    return !value.empty() && value.find_first_of(",^#[]()") == std::string::npos;
}

// A group's fields by position: a fixed text, or any safe value ("" in the pattern).
std::optional<std::string> checkGroup(const char* name, const std::string& group, const Fields& pattern) {
    if (group == "-") return std::nullopt;  // a group the SDK could not make
    const Fields fields = split(group, ',');
    if (fields.size() != pattern.size())
        return std::string(name) + " group has " + std::to_string(fields.size()) + " fields, not " +
               std::to_string(pattern.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (!isSafe(fields[i])) return std::string(name) + " field " + std::to_string(i + 1) + " is not safe";
        if (!pattern[i].empty() && fields[i] != pattern[i])
            return std::string(name) + " field " + std::to_string(i + 1) + " is \"" + fields[i] +
                   "\", not \"" + pattern[i] + "\"";
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> checkLogHead(const nlohmann::json& head) {
    const nlohmann::json expected = {
        {"data", {{"api_name", "/sdk/log"}, {"api_version", "1.0.0"}, {"params", {{"log_v", "1.0"}}}}}};
    if (head != expected) return "log head";
    return std::nullopt;
}

std::optional<std::string> checkLogRecord(const std::string& text) {
    // A value may hold a line break (a list's description in a cashier page's error): the safe-string
    // rule leaves it, so the record is bracketed, not always one line.
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') return "log record is not bracketed";
    const auto groups = groupsOf(text.substr(1, text.size() - 2));
    if (!groups || groups->size() != 11) return "log record does not hold its eleven groups";
    const Fields& g = *groups;
    const Fields opened = split(g[0], ',');
    if (opened.size() != 2 || opened[0] != "-" || !isTime(opened[1])) return "log record's opening time";
    const std::pair<const char*, Fields> parts[] = {
        {"order", {"", "", "", "", "-", "", "-"}},
        {"application", {"", "", "-", "-", "-"}},
        {"SDK", {"", "3", "", "-", "com.zorare.mcpay", "5.0.0", "-", "-", "-"}},
        {"identity", {"", "", "-", "-", "-"}},
        {"device", {"", "ios", "", "", "false", "-", "", "-", "-", "-"}},
    };
    for (std::size_t i = 0; i < std::size(parts); ++i)
        if (auto problem = checkGroup(parts[i].first, g[i + 1], parts[i].second)) return problem;
    if (g[3] != "-") {
        const std::string idiom = split(g[3], ',')[0];
        if (idiom != "iphone" && idiom != "ipad") return "SDK group's idiom is \"" + idiom + "\"";
    }
    if (g[6] != "-" || g[7] != "-" || g[9] != "-") return "log record's unused groups are not \"-\"";
    // Only a record that met an error is sent: each error is "<kind>,<code>,<detail>,-".
    for (const std::string& error : split(g[8], '^')) {
        const Fields fields = split(error, ',');
        if (fields.size() != 4 || fields[3] != "-")
            return "error \"" + error + "\" is not kind, code, detail, -";
        if (fields[0] != "ex" && fields[0] != "ne" && fields[0] != "cs" && fields[0] != "wr")
            return "error kind \"" + fields[0] + "\"";
        for (const std::string& field : fields)
            if (!isSafe(field)) return "error \"" + error + "\" has a value that is not safe";
    }
    if (!isTime(g[10])) return "log record's closing time";
    return std::nullopt;
}

}  // namespace testkit
