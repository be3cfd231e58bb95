/*
 * Builds the SDK's bizcontext dictionary from settings, a stored preference and the main bundle,
 * serializes it to JSON, and splices it into order strings. appendBizContextIntoOrderStr either
 * appends a fresh context or does three things: it cuts the order's own bizcontext piece out, lays
 * that piece's first JSON object over the SDK's dictionary through getBizContextWithExBizContext,
 * and appends the merged text back. Orders joined by "\"&" are handled in quoted style: values
 * keep their double quotes and no percent coding is applied.
 */
#include "paysdk/gateway/BizContext.h"

#include <vector>

#include "paysdk/gateway/ZorPaySettings.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Json.h"
#include "platform/storage/Bundle.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Encodings.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Regex.h"
#include "platform/text/Strings.h"
#include "platform/text/Utf16.h"

namespace {

std::string quoted(const std::string& text, bool quotedStyle) {
    return quotedStyle ? "\"" + text + "\"" : text;
}

void removeAll(std::string& text, const std::string& piece) {
    if (piece.empty()) return;
    // Searches again from the start after each erase until no occurrence is left; the empty-piece
    // guard matters because find of an empty string always matches, which would loop forever.
    for (std::size_t at; (at = text.find(piece)) != std::string::npos;) text.erase(at, piece.size());
}

}  // namespace

ns::Value BizContext::getBizContextDict() const {
    ns::Dictionary dict;
    dict.set("appkey", ZorPaySettings::appKey());
    dict.set("ty", "ios_lite");
    dict.set("sv", ns::format("h.a.%@", "3.5.7"));
    // Only a stored "zor_type" of exactly "urlpay" adds "sc"; an absent key compares unequal.
    if (ns::UserDefaults::standardUserDefaults().stringForKey("zor_type") ==
        std::optional<std::string>("urlpay"))
        dict.set("sc", "h5tonative");
    const auto bundle = ns::Bundle::main();
    if (auto identifier = bundle->bundleIdentifier()) {
        const bool hasInfo = bundle->infoDictionary().isDictionary();
        const ns::Value version = bundle->objectForInfoDictionaryKey("CFBundleVersion");
        // Without an info dictionary, "an" and "av" are written as empty text; without a bundle
        // identifier neither key is written.
        dict.set("an", hasInfo ? *identifier : "");
        dict.set("av", hasInfo && version.isString() ? version.string() : "");
    }
    return ns::Value(dict);
}

std::string BizContext::description() const {
    return ns::JSONSerialization::stringWithJSONObject(getBizContextDict()).value_or("");
}

std::optional<std::string> BizContext::getBizContextWithExBizContext(const std::string& text) const {
    if (text.empty()) return std::nullopt;
    // Non-greedy, so the match runs from the first "{" to the first "}" after it; for example, in
    // a={"x":1}&b={} it takes {"x":1}.
    static const kx::NoDestructor<std::optional<ns::RegularExpression>> pattern(
        ns::RegularExpression::make("\\{.*?\\}"));
    const ns::Range range = (*pattern)->rangeOfFirstMatch(text);
    if (range == ns::Range::notFound()) return std::nullopt;
    const ns::Value theirs = ns::JSONSerialization::JSONObjectWithString(ns::str::substring(text, range),
                                                                         ns::JSONReadingMutableContainers);
    if (!theirs.isDictionary()) return std::nullopt;
    ns::Value merged = getBizContextDict();
    for (const auto& [key, value] : theirs.dictionary()) merged.mutableDictionary().set(key, value);
    return ns::JSONSerialization::stringWithJSONObject(merged);
}

std::string BizContext::getBizContext() {
    return BizContext().description();
}

std::string BizContext::appendBizContextIntoOrderStr(const std::string& order) {
    // For example, a="1"&b="2" contains "\"&" and is quoted style, while a=1&b=2 is not.
    const bool quotedStyle = order.find("\"&") != std::string::npos;
    if (order.find("bizcontext=") == std::string::npos)
        return ns::format("%@&bizcontext=%@", order, quoted(getBizContext(), quotedStyle));

    const std::vector<std::string> pieces = ns::str::componentsSeparatedBy(order, quotedStyle ? "\"&" : "&");
    if (pieces.size() < 2) return order;
    const std::string* found = nullptr;
    for (const auto& piece : pieces) {
        if (piece.find("bizcontext=") != std::string::npos) {
            found = &piece;
            break;
        }
    }
    if (!found) return order;

    // The piece is removed with its leading "&" unless it opens the order, and in quoted style the
    // quote lost by splitting is put back. For example, a="1"&bizcontext="X"&c="2" splits into
    // pieces that include bizcontext="X, so the removal becomes &bizcontext="X", which leaves
    // a="1"&c="2".
    std::string removal = order.starts_with(*found) ? *found : "&" + *found;
    if (quotedStyle && !removal.ends_with("\"")) removal += "\"";
    std::string rest = order;
    removeAll(rest, removal);
    if (rest.starts_with("&")) rest.erase(0, 1);
    if (rest.ends_with("&")) rest.pop_back();

    std::optional<std::string> context;
    // In plain style the removed piece is percent-decoded before the regex looks for its object,
    // and the merged JSON is percent-escaped again before it is appended.
    if (!quotedStyle && !removal.starts_with("{")) {
        auto decoded = ns::str::removingPercentEncoding(removal);
        if (decoded) context = BizContext().getBizContextWithExBizContext(*decoded);
        if (context) context = ns::str::addingPercentEscapes(*context, ns::StringEncoding::UTF8);
    } else {
        context = BizContext().getBizContextWithExBizContext(removal);
    }
    // When the order's piece held no usable JSON object, the order comes back with its bizcontext
    // removed and nothing appended.
    if (!context || context->empty()) return rest;
    return ns::format("%@&bizcontext=%@", rest, quoted(*context, quotedStyle));
}
