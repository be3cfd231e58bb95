/*
 * Implements the aggregator servers' wire helpers. parseForm and field read a form body, and
 * readSignedBody takes json_data, product_code and sign out of it. expectedSign and
 * decipherPayload check and open that body under a product key, while makeSignedBody builds the
 * same shape from a payload through the aggregator's own codec. Checking and making both hash
 * through signedText, so each side signs the identical string, except that expectedSign first
 * writes '+' in the decoded json_data back as "%2B".
 */
#include "testkit/aggregator/AggregatorWire.h"

#include <algorithm>

#include "aggregator/core/NSString_Extend.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Strings.h"

namespace testkit::AggregatorWire {

namespace {

// Each plus becomes a blank before percent-decoding, so a literal plus must arrive as %2B;
// decoding turns that into '+', which is why expectedSign escapes it again before hashing.
std::optional<std::string> decodeComponent(std::string_view text) {
    std::string spaced(text);
    std::replace(spaced.begin(), spaced.end(), '+', ' ');
    return ns::str::removingPercentEncoding(spaced);
}

// What the sign covers: json_data as sent (Base64 with "+" escaped), the product code and the key.
std::string signedText(std::string_view escapedJsonData, std::string_view productCode,
                       std::string_view productKey) {
    return "json_data=" + std::string(escapedJsonData) + "&product_code=" + std::string(productCode) + "&" +
           std::string(productKey);
}

}  // namespace

// Empty pairs from "&&" or a trailing '&' are skipped, and a pair without '=' gives its name with
// an empty value, so "a=1&&b" yields (a,"1") then (b,""); repeated names are all kept in order.
std::optional<Fields> parseForm(std::string_view text) {
    Fields fields;
    while (!text.empty()) {
        std::size_t end = std::min(text.find('&'), text.size());
        std::string_view pair = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (pair.empty()) continue;
        std::size_t eq = std::min(pair.find('='), pair.size());
        std::optional<std::string> name = decodeComponent(pair.substr(0, eq));
        std::optional<std::string> value = decodeComponent(pair.substr(std::min(eq + 1, pair.size())));
        if (!name || !value) return std::nullopt;
        fields.emplace_back(std::move(*name), std::move(*value));
    }
    return fields;
}

// The first match wins, so a repeated field answers its earliest value.
std::optional<std::string> field(const Fields& fields, std::string_view name) {
    for (const auto& [k, v] : fields)
        if (k == name) return v;
    return std::nullopt;
}

std::string text(const nlohmann::json& value) {
    if (value.is_string()) return value.get<std::string>();
    // A discarded value, as a non-throwing parse leaves for invalid text, reads as empty like
    // null.
    if (value.is_null() || value.is_discarded()) return "";
    return value.dump();
}

std::string text(const nlohmann::json& object, const char* key) {
    if (!object.is_object()) return "";
    auto it = object.find(key);
    return it == object.end() ? "" : text(*it);
}

nlohmann::json success(nlohmann::json data) {
    return {{"result", true}, {"data", std::move(data)}};
}

nlohmann::json failure(int id, std::string message) {
    return {{"result", false}, {"error", {{"id", id}, {"message", std::move(message)}}}};
}

Reply errorPage(int status) {
    const std::string title = std::to_string(status) + (status == 404 ? " Not Found" : " Error");
    return Reply::html(
        "<html><head><title>" + title + "</title></head><body><h1>" + title + "</h1></body></html>", status);
}

std::optional<SignedBody> readSignedBody(std::string_view body) {
    std::optional<Fields> fields = parseForm(body);
    if (!fields) return std::nullopt;
    std::optional<std::string> jsonData = field(*fields, "json_data");
    std::optional<std::string> productCode = field(*fields, "product_code");
    std::optional<std::string> sign = field(*fields, "sign");
    if (!jsonData || !productCode || !sign) return std::nullopt;
    return SignedBody{std::move(*jsonData), std::move(*productCode), std::move(*sign)};
}

std::string expectedSign(const SignedBody& body, std::string_view productKey) {
    return NSString_Extend::md5Stringg(
        signedText(ns::str::replacingOccurrences(body.jsonData, "+", "%2B"), body.productCode, productKey));
}

std::optional<nlohmann::json> decipherPayload(const SignedBody& body, std::string_view productKey) {
    std::optional<std::string> text =
        NSString_Extend::DES128DecryptBase64StrWithKey(body.jsonData, productKey);
    if (!text) return std::nullopt;
    // Exceptions are off, so invalid text parses to a discarded value; that and valid non-objects
    // such as arrays both fail the object test and give nullopt.
    nlohmann::json payload = nlohmann::json::parse(*text, nullptr, false);
    if (!payload.is_object()) return std::nullopt;
    return payload;
}

std::string makeSignedBody(const nlohmann::json& payload, std::string_view productCode,
                           std::string_view productKey) {
    std::optional<std::string> escaped =
        NSString_Extend::urlEncodeFromBase64StrOfDES128Encryptt(payload.dump(), productKey);
    // When the codec gives nothing, json_data goes out empty but is still signed and sent.
    const std::string jsonData = escaped.value_or("");
    const std::string sign = NSString_Extend::md5Stringg(signedText(jsonData, productCode, productKey));
    return "json_data=" + jsonData + "&product_code=" + std::string(productCode) + "&sign=" + sign;
}

}  // namespace testkit::AggregatorWire
