/*
 * Implements the header list: fields stay in a vector in arrival order, and once their count
 * passes kLinearLimit a case-blind hash index maps each name to its position, so lookups scan at
 * most 16 fields and hash beyond that. indexOf chooses between the two paths. append keeps the
 * index current as fields are added, and remove rebuilds it because erasing shifts later
 * positions. set replaces a value in place, add joins a repeated field with ", ", and fold extends
 * a field after one blank.
 */
#include "platform/network/HTTPHeaderFields.h"

#include <algorithm>
#include <cctype>

namespace ns {

// Lengths must match first; std::equal then compares byte by byte after std::tolower, with each
// char cast to unsigned char so that bytes above 127 never reach tolower as negative values.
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

// Strips std::isspace characters (blank, tab, CR, LF and the like) from both ends; an all-blank
// input yields an empty view into the same text.
std::string_view trimmingASCIIWhitespace(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Goes through add, so a name given twice becomes one field with both values:
// {{"A","1"},{"a","2"}} yields one field A with value "1, 2".
HTTPHeaderFields::HTTPHeaderFields(std::initializer_list<Field> fields) {
    for (const auto& [name, value] : fields) add(name, value);
}

std::size_t HTTPHeaderFields::NameHash::operator()(std::string_view name) const {
    // Lower-casing before mixing gives names that differ only in case the same hash, which
    // NameEqual's case-blind equality requires.
    std::size_t h = 14695981039346656037ull;  // FNV-1a over the lower-cased bytes
    for (char c : name) {
        h ^= static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(c)));
        h *= 1099511628211ull;
    }
    return h;
}

bool HTTPHeaderFields::NameEqual::operator()(std::string_view a, std::string_view b) const {
    return equalsIgnoringASCIICase(a, b);
}

std::size_t HTTPHeaderFields::indexOf(std::string_view name) const {
    // At 16 fields or fewer, index_ is empty and the vector is scanned in order; the first match
    // wins.
    if (fields_.size() <= kLinearLimit) {
        for (std::size_t i = 0; i < fields_.size(); ++i)
            if (equalsIgnoringASCIICase(fields_[i].first, name)) return i;
        return kAbsent;
    }
    auto it = index_.find(name);
    return it == index_.end() ? kAbsent : it->second;
}

void HTTPHeaderFields::append(std::string_view name, std::string value) {
    fields_.emplace_back(std::string(name), std::move(value));
    // The 17th field (kLinearLimit + 1) builds the whole index at once through reindex, and each
    // field after it is indexed alone; set and add call append only for names indexOf did not
    // find.
    if (fields_.size() > kLinearLimit + 1)
        index_.emplace(fields_.back().first, fields_.size() - 1);
    else if (fields_.size() == kLinearLimit + 1)
        reindex();
}

void HTTPHeaderFields::reindex() {
    index_.clear();
    // Below the limit the index is left empty, which indexOf's linear path relies on.
    if (fields_.size() <= kLinearLimit) return;
    for (std::size_t i = 0; i < fields_.size(); ++i) index_.emplace(fields_[i].first, i);
}

std::optional<std::string> HTTPHeaderFields::value(std::string_view name) const {
    std::size_t i = indexOf(name);
    if (i == kAbsent) return std::nullopt;
    return fields_[i].second;
}

void HTTPHeaderFields::set(std::string_view name, std::optional<std::string> value) {
    if (!value) {
        remove(name);
        return;
    }
    std::size_t i = indexOf(name);
    if (i != kAbsent) {
        fields_[i].second = std::move(*value);
    } else {
        append(name, std::move(*value));
    }
}

void HTTPHeaderFields::add(std::string_view name, std::string_view value) {
    std::size_t i = indexOf(name);
    if (i != kAbsent) {
        fields_[i].second += ", ";
        fields_[i].second += value;
    } else {
        append(name, std::string(value));
    }
}

// A continuation for a name with no earlier field is dropped.
void HTTPHeaderFields::fold(std::string_view name, std::string_view continuation) {
    std::size_t i = indexOf(name);
    if (i == kAbsent) return;
    fields_[i].second += ' ';
    fields_[i].second += continuation;
}

bool HTTPHeaderFields::remove(std::string_view name) {
    std::size_t i = indexOf(name);
    if (i == kAbsent) return false;
    fields_.erase(fields_.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing shifts every later field down by one, so the stored positions would point one past
    // their fields; rebuilding also empties the index when the count falls back to 16.
    reindex();
    return true;
}

void HTTPHeaderFields::clear() {
    fields_.clear();
    index_.clear();
}

Dictionary HTTPHeaderFields::dictionary() const {
    Dictionary d;
    for (const auto& [n, v] : fields_) d.set(n, Value(v));
    return d;
}

HTTPHeaderFields HTTPHeaderFields::fromDictionary(const Dictionary& dictionary) {
    HTTPHeaderFields h;
    // Goes through set, so dictionary keys that differ only in case collapse into one field, and
    // the value met later replaces the earlier one.
    for (const auto& [n, v] : dictionary) h.set(n, v.stringValue());
    return h;
}

}  // namespace ns
