// ns::HTTPHeaderFields: HTTP header fields in their original order and spelling, looked up without
// regard to case.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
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
    // Appends a folded continuation line's text to an existing field's value, after one blank.
    void fold(std::string_view name, std::string_view continuation);
    bool remove(std::string_view name);
    void clear();

    const std::vector<Field>& fields() const { return fields_; }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }

    // As the platform's header dictionary: field name -> value string, in order.
    Dictionary dictionary() const;
    static HTTPHeaderFields fromDictionary(const Dictionary& dictionary);

    bool operator==(const HTTPHeaderFields& other) const { return fields_ == other.fields_; }

private:
    // Hashes and compares names without regard to ASCII case; looks up by string_view.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const;
    };
    struct NameEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    // A request's few fields are searched in order; an answer may bring many, which are found by
    // an index of their names so that reading them stays linear in their number.
    static constexpr std::size_t kLinearLimit = 16;
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    std::size_t indexOf(std::string_view name) const;
    void append(std::string_view name, std::string value);
    void reindex();

    std::vector<Field> fields_;
    std::unordered_map<std::string, std::size_t, NameHash, NameEqual> index_;  // past the limit
};

// ASCII helpers for protocol texts (header names and values, schemes, host names).
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);
std::string asciiLowercase(std::string_view text);
std::string_view trimmingASCIIWhitespace(std::string_view text);

}  // namespace ns
