// ns::Value: the platform's dynamic data (nil, null, numbers, strings, data, dates, arrays,
// dictionaries and object references) with the platform's conversions and description texts.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/foundation/Date.h"

namespace ns {

class Value;

// Raw bytes (the platform's data object).
using Data = std::vector<std::uint8_t>;
Data dataFromString(std::string_view text);
std::string stringFromData(const Data& data);

using Array = std::vector<Value>;

// A dictionary keyed by strings that keeps insertion order (the JSON writer and description walk it
// in that order).
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);

    // Absent keys answer nil.
    const Value& operator[](std::string_view key) const;
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // Sets (or replaces in place, keeping the key's position); a nil value removes the key, as
    // setting nil through key-value coding does.
    void set(std::string key, Value value);
    bool remove(std::string_view key);
    void clear();

    std::size_t size() const;  // defined below Value, which they need complete
    bool empty() const;
    std::vector<std::string> keys() const;
    std::vector<Value> values() const;

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const Dictionary& other) const;  // order-insensitive, like the platform

private:
    // Lets lookups by string_view find keys without making a string.
    struct KeyHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view key) const { return std::hash<std::string_view>{}(key); }
    };

    // Small dictionaries (most replies' rows) are searched in order: cheaper than hashing, and they
    // carry no index. Larger ones keep an index of their keys.
    static constexpr std::size_t kLinearLimit = 16;
    static constexpr std::size_t kAbsent = static_cast<std::size_t>(-1);
    std::size_t indexOf(std::string_view key) const;
    void reindex();
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t, KeyHash, std::equal_to<>> index_;  // past the limit
};

// Base of objects that a Value can refer to by identity (URLs, errors, model objects...).
class Object {
public:
    virtual ~Object() = default;
    virtual std::string description() const;
};

class Value {
public:
    enum class Kind { Nil, Null, Bool, Integer, Double, String, Data, Date, Array, Dictionary, Object };

    Value() = default;  // nil
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned u) : v_(std::int64_t{u}) {}
    Value(unsigned long u) : v_(static_cast<std::int64_t>(u)) {}
    Value(unsigned long long u) : v_(static_cast<std::int64_t>(u)) {}
    Value(double d) : v_(d) {}
    Value(float f) : v_(static_cast<double>(f)) {}
    Value(const char* s) {  // a null pointer is nil
        if (s) v_ = std::string(s);
    }
    Value(std::string s) : v_(std::move(s)) {}
    Value(std::string_view s) : v_(std::string(s)) {}
    Value(ns::Data d) : v_(std::make_shared<const ns::Data>(std::move(d))) {}
    Value(ns::Date d) : v_(d) {}
    Value(ns::Array a) : v_(std::make_shared<ns::Array>(std::move(a))) {}
    Value(ns::Dictionary d) : v_(std::make_shared<ns::Dictionary>(std::move(d))) {}
    Value(std::shared_ptr<ns::Object> o);

    static Value null();  // the platform's null object, distinct from nil
    static Value array(std::initializer_list<Value> items) { return Value(ns::Array(items)); }
    static Value dictionary(std::initializer_list<ns::Dictionary::Entry> entries) {
        return Value(ns::Dictionary(entries));
    }

    // Inline: mapping and decoding code asks these once per value.
    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool isNil() const { return kind() == Kind::Nil; }
    bool isNull() const { return kind() == Kind::Null; }
    bool isNilOrNull() const { return isNil() || isNull(); }
    bool isNumber() const {  // Bool, Integer or Double
        Kind k = kind();
        return k == Kind::Bool || k == Kind::Integer || k == Kind::Double;
    }
    bool isBool() const { return kind() == Kind::Bool; }
    bool isInteger() const { return kind() == Kind::Integer; }
    bool isDouble() const { return kind() == Kind::Double; }
    bool isString() const { return kind() == Kind::String; }
    bool isData() const { return kind() == Kind::Data; }
    bool isDate() const { return kind() == Kind::Date; }
    bool isArray() const { return kind() == Kind::Array; }
    bool isDictionary() const { return kind() == Kind::Dictionary; }
    bool isObject() const { return kind() == Kind::Object; }
    explicit operator bool() const { return !isNil(); }

    // Direct access; the wrong kind answers an empty value (messaging the wrong kind is a caller bug
    // that the platform would also survive silently for nil).
    const std::string& string() const {
        const auto* s = std::get_if<std::string>(&v_);
        return s ? *s : emptyString();
    }
    const ns::Data& data() const;
    ns::Date date() const;
    const ns::Array& array() const {
        const auto* a = std::get_if<std::shared_ptr<ns::Array>>(&v_);
        return a ? **a : emptyArray();
    }
    const ns::Dictionary& dictionary() const {
        const auto* d = std::get_if<std::shared_ptr<ns::Dictionary>>(&v_);
        return d ? **d : emptyDictionary();
    }
    std::shared_ptr<ns::Object> object() const;
    template <class T>
    std::shared_ptr<T> objectAs() const {
        return std::dynamic_pointer_cast<T>(object());
    }

    // Mutable access; turns nil into an empty container first and copies a shared container on
    // write. Other kinds are replaced by an empty container.
    ns::Array& mutableArray();
    ns::Dictionary& mutableDictionary();

    // Dictionary and array lookups that answer nil when absent or of another kind.
    const Value& operator[](std::string_view key) const;
    const Value& operator[](std::size_t index) const;
    const Value& operator[](int index) const { return (*this)[static_cast<std::size_t>(index)]; }
    std::size_t count() const;  // elements of an array or dictionary, else 0

    // The platform's conversions. Strings: boolValue is YES for "true"/"yes" (any case) or a leading
    // non-zero digit after optional spaces and sign; intValue and longLongValue read the leading
    // integer and clamp; doubleValue reads the leading number. nil and null answer 0 / NO.
    bool boolValue() const;
    int intValue() const;
    long long longLongValue() const;
    long integerValue() const { return static_cast<long>(longLongValue()); }
    unsigned long long unsignedLongLongValue() const;
    double doubleValue() const;
    float floatValue() const { return static_cast<float>(doubleValue()); }
    // A number's stringValue; a string answers itself; other kinds their description.
    std::string stringValue() const;

    // The "%@" text of the value: numbers as the platform prints them ("1", "0.9"), null as
    // "<null>", nil as "(null)", arrays and dictionaries in the platform's multi-line form.
    std::string description() const;

    bool operator==(const Value& other) const;  // numbers compare by value across kinds
    bool operator!=(const Value& other) const { return !(*this == other); }

private:
    static const std::string& emptyString();
    static const ns::Array& emptyArray();
    static const ns::Dictionary& emptyDictionary();

    struct NullTag {
        bool operator==(const NullTag&) const { return true; }
    };
    std::variant<std::monostate, NullTag, bool, std::int64_t, double, std::string,
                 std::shared_ptr<const ns::Data>, ns::Date, std::shared_ptr<ns::Array>,
                 std::shared_ptr<ns::Dictionary>, std::shared_ptr<ns::Object>>
        v_;
};

inline std::size_t Dictionary::size() const {
    return entries_.size();
}
inline bool Dictionary::empty() const {
    return entries_.empty();
}

// The platform's number parsing helpers, shared by Value and the scanners.
namespace number {
bool boolFromString(std::string_view s);
long long longLongFromString(std::string_view s);  // leading integer, clamped
int intFromString(std::string_view s);             // leading integer, clamped to int
double doubleFromString(std::string_view s);       // leading number, 0 when none
// The text a number object prints: integers in decimal, doubles in the shortest form that reads
// back ("0.9", "1", "1e+20" as the platform does).
std::string describeDouble(double d);
}  // namespace number

}  // namespace ns
