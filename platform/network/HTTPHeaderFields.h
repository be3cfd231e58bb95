// ns::HTTPHeaderFields: HTTP header fields in their original order and spelling, looked up without
// regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/foundation/Value.h"

namespace ns {

class HTTPHeaderFields {
public:
    using Field = std::pair<std::string, std::string>;

    HTTPHeaderFields() = default;
    HTTPHeaderFields(std::initializer_list<Field> fields);

    std::optional<std::string> value(std::string_view name) const;
    bool contains(std::string_view name) const { return value(name).has_value(); }
    // Replaces the value of an existing field in place (keeping its spelling), or appends the
    // field; an absent value removes it.
    void set(std::string_view name, std::optional<std::string> value);
    // Appends to an existing field's value after ", ", or adds the field.
    void add(std::string_view name, std::string_view value);
    bool remove(std::string_view name);
    void clear() { fields_.clear(); }

    const std::vector<Field>& fields() const { return fields_; }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    // As the platform's header dictionary: field name -> value string, in order.
    Dictionary dictionary() const;
    static HTTPHeaderFields fromDictionary(const Dictionary& dictionary);

    bool operator==(const HTTPHeaderFields& other) const = default;

private:
    std::vector<Field> fields_;
};

// ASCII helpers for protocol texts (header names and values, schemes, host names).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
std::string asciiLowercase(std::string_view text);
std::string_view trimmingASCIIWhitespace(std::string_view text);

}  // namespace ns
