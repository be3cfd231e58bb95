// ASSJsonWrapper: the security SDK's compact JSON text and its parsing.
#pragma once

#include <optional>
#include <string>

#include "platform/foundation/Value.h"

class ASSJsonWrapper {
public:
    // nullopt for an object that is not a valid JSON object.
    static std::optional<ns::Data> convertToJsonDataWithDictionary(const ns::Value& object);
    static std::optional<std::string> convertToJsonStringWithDictionary(const ns::Value& object);
    // nil for missing data or a parse error.
    static ns::Value convertoDictionaryWithJsonData(const std::optional<ns::Data>& data);
    // Parses the text up to its first NUL.
    static ns::Value convertoDictionaryWithJsonString(const std::optional<std::string>& text);

    ASSJsonWrapper() = delete;
};
