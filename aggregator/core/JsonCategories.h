// JSON helpers of the aggregator's server client: dictionaries to JSON text and data, and JSON data
// back to dictionaries and arrays, logging what fails.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

namespace NSDictionary_Json {

// Compact JSON; nothing (and a log line) when the dictionary holds what JSON cannot, so that no
// caller signs and sends an empty payload.
std::optional<std::string> jsonString(const ns::Dictionary& dictionary);
std::optional<ns::Data> jsonData(const ns::Dictionary& dictionary);

// The dictionary the data holds; nil (and log lines) when it is not JSON, nil when it holds another
// kind of object.
ns::Value dictionaryFromJsonData(const ns::Data& data);

}  // namespace NSDictionary_Json

namespace NSArray_Json {

// The array the data holds; nil (and log lines) when it is not JSON, nil for another kind of object.
ns::Value arrayFromJsonData(const ns::Data& data);

}  // namespace NSArray_Json
