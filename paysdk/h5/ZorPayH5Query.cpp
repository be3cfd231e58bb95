/*
 * Parses the texts that cashier pages hand back in URLs, using only string splitting, percent
 * decoding, Base64 and the shared JSON helpers. resultDicWithQuery keeps pairs raw, while
 * dictionaryFromString decodes values and drops empty sides. nativeCall uses subStrInStr twice to
 * cut the name and the data out of one query. exitResult decodes the Base64 and JSON, then reads
 * the quoted arguments of each setResult command. None of these functions keeps state between
 * calls.
 */
#include "paysdk/h5/ZorPayH5Query.h"

#include "paysdk/support/MMPTools.h"
#include "platform/crypto/Base64.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Strings.h"

namespace ZorPayH5Query {

ns::Value resultDicWithQuery(std::string_view query) {
    ns::Dictionary pairs;
    for (const std::string& part : ns::str::componentsSeparatedBy(query, "&")) {
        const auto pieces = ns::str::componentsSeparatedBy(part, "=");
        // Only parts that split into exactly two pieces count: "a=" gives ("a", "") and is kept
        // with an empty value, while "a=1=2" gives three pieces and is dropped.
        if (pieces.size() == 2) pairs.set(pieces[0], pieces[1]);
    }
    return ns::Value(std::move(pairs));
}

ns::Value dictionaryFromString(std::string_view text) {
    // A one-character text gives a nil value, not an empty dictionary.
    if (text.size() < 2) return {};
    ns::Dictionary pairs;
    for (const std::string& part : ns::str::componentsSeparatedBy(text, "&")) {
        const auto equals = part.find('=');
        if (equals == std::string::npos) continue;
        const std::string key = part.substr(0, equals);
        const std::string value = part.substr(equals + 1);
        if (key.empty() || value.empty()) continue;
        // A value whose escapes are not UTF-8 has no text: the pair is left out.
        if (auto decoded = ns::str::removingPercentEncoding(value)) pairs.set(key, *decoded);
    }
    return ns::Value(std::move(pairs));
}

std::optional<std::string> subStrInStr(std::string_view text, std::string_view start, std::string_view end) {
    if (text.empty() || start.empty()) return std::nullopt;
    // A missing start marker keeps the whole text, so subStrInStr("x=1&y", "z=", "&") gives "x=1".
    if (const auto at = text.find(start); at != std::string_view::npos) text.remove_prefix(at + start.size());
    // When the end marker is absent, find gives npos and the substring runs to the end of the
    // text.
    if (!end.empty()) text = text.substr(0, text.find(end));
    return std::string(text);
}

NativeCall nativeCall(std::string_view query) {
    NativeCall call;
    // The name is the text between "func=" and "&cbId="; the callback id itself is never read.
    call.name = subStrInStr(query, "func=", "&cbId=").value_or("");
    // An empty end marker takes everything after "&data=", later parameters included.
    const std::string data = subStrInStr(query, "&data=", "").value_or("");
    if (!data.empty()) call.data = MMPTools::dictFromStr(ns::str::removingPercentEncoding(data));
    return call;
}

ns::Value exitResult(std::string_view base64) {
    const auto bytes = cc::base64Decode(base64);
    if (!bytes) return {};
    const ns::Value object = MMPTools::dictFromData(ns::Value(*bytes));
    if (!object.isDictionary() || !object["name"].isString()) return {};
    ns::Value result;
    for (const std::string& command : ns::str::componentsSeparatedBy(object["name"].string(), ";")) {
        if (!command.starts_with("loc:setResult")) continue;
        // Splitting at the quote puts the arguments at odd indexes: "loc:setResult('m','s','r')"
        // gives 7 pieces, so memo "m", status "s" and result "r"; with only two arguments there
        // are 5 pieces and result is "".
        const auto pieces = ns::str::componentsSeparatedBy(command, "'");
        if (pieces.size() < 5 || pieces[3].empty()) continue;
        // Each matching command overwrites the one before, so the last valid command decides.
        result = ns::Value::dictionary({{"memo", pieces[1]},
                                        {"result", pieces.size() >= 7 ? pieces[5] : ""},
                                        {"resultStatus", pieces[3]}});
    }
    return result;
}

}  // namespace ZorPayH5Query
