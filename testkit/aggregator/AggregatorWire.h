// The aggregator servers' side of the wire: form fields as a web server decodes them, the answer
// envelope ("result", "data", "error" with "id" and "message"), and the signed body
// json_data=J&product_code=C&sign=S, where J is the DES encipherment (product key) of the JSON
// payload in Base64 with "+" written "%2B", and S the MD5 of json_data=J&product_code=C&K.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "testkit/StandInServer.h"

namespace testkit {

// The error ids the stand-ins answer with in "error"."id".
namespace AggregatorErrors {
inline constexpr int kLoginDisabled =
    30001;                                  // the server has closed logins (device registration, login check)
inline constexpr int kOrderRefused = 1000;  // order creation refused, with a message for the player
inline constexpr int kBadRequest = 10001;   // a field missing or malformed
inline constexpr const char* kBadRequestMessage = "参数错误";  // the message with kBadRequest
inline constexpr int kUnknownProduct = 10002;
inline constexpr int kBadSign = 10003;
inline constexpr int kUndecipherable = 10004;  // json_data is not the product key's encipherment of JSON
inline constexpr int kLoginRejected = 20001;   // the channel does not know the user or token
inline constexpr int kNotLoggedIn = 20002;     // an order for a user without a verified login
}  // namespace AggregatorErrors

namespace AggregatorWire {

using Fields = std::vector<std::pair<std::string, std::string>>;

// "a=1&b=x+y%21" as a web server decodes a form or query: pairs split at "&" and at the first "=",
// "+" read as a blank, "%XX" as a byte. Nullopt when an escape is malformed or a value not UTF-8.
std::optional<Fields> parseForm(std::string_view text);
std::optional<std::string> field(const Fields& fields, std::string_view name);

// The text of a JSON value as a server reads a field: strings as they are, numbers in decimal,
// booleans as "true"/"false", null or absent as "".
std::string text(const nlohmann::json& value);
std::string text(const nlohmann::json& object, const char* key);

// {"result": true, "data": data} and {"result": false, "error": {"id": id, "message": message}}.
nlohmann::json success(nlohmann::json data = nlohmann::json::object());
nlohmann::json failure(int id, std::string message);

// A web server's HTML page for an error status (404 for a missing file, 500, ...).
Reply errorPage(int status);

struct SignedBody {
    std::string jsonData;  // Base64 text, decoded from the form
    std::string productCode;
    std::string sign;
};

// The three fields of a signed body; nullopt when one is missing or the form is malformed.
std::optional<SignedBody> readSignedBody(std::string_view body);
// The sign the body must carry under `productKey`.
std::string expectedSign(const SignedBody& body, std::string_view productKey);
// The JSON object that json_data enciphers under `productKey`; nullopt when it is not one.
std::optional<nlohmann::json> decipherPayload(const SignedBody& body, std::string_view productKey);

// A signed body for a payload, made with the aggregator's own codec, as its client makes one.
std::string makeSignedBody(const nlohmann::json& payload, std::string_view productCode,
                           std::string_view productKey);

}  // namespace AggregatorWire

}  // namespace testkit
