#include "platform/network/HTTPHeaderFields.h"

#include <algorithm>
#include <cctype>

namespace ns {

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string asciiLowercase(std::string_view text) {
    std::string out(text);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trimmingASCIIWhitespace(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) add(name, value);
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    for (const auto& [n, v] : fields_)
        if (equalsIgnoringASCIICase(n, name)) return v;
    return std::nullopt;
}

void HTTPHeaderFields::set(std::string_view name, std::optional<std::string> value) {
    auto it = std::find_if(fields_.begin(), fields_.end(),
                           [&](const Field& f) { return equalsIgnoringASCIICase(f.first, name); });
    if (!value) {
        if (it != fields_.end()) fields_.erase(it);
        return;
    }
    if (it != fields_.end()) {
        it->second = std::move(*value);
    } else {
        fields_.emplace_back(std::string(name), std::move(*value));
    }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    auto it = std::find_if(fields_.begin(), fields_.end(),
                           [&](const Field& f) { return equalsIgnoringASCIICase(f.first, name); });
    if (it != fields_.end()) {
        it->second += ", ";
        it->second += value;
    } else {
        fields_.emplace_back(std::string(name), std::string(value));
    }
}

bool HTTPHeaderFields::remove(std::string_view name) {
    auto before = fields_.size();
    std::erase_if(fields_, [&](const Field& f) { return equalsIgnoringASCIICase(f.first, name); });
    return fields_.size() != before;
}

Dictionary HTTPHeaderFields::dictionary() const {
    Dictionary d;
    for (const auto& [n, v] : fields_) d.set(n, Value(v));
    return d;
}

HTTPHeaderFields HTTPHeaderFields::fromDictionary(const Dictionary& dictionary) {
    HTTPHeaderFields h;
    for (const auto& [n, v] : dictionary) h.set(n, v.stringValue());
    return h;
}

}  // namespace ns
