// rt::Codec<T>: how a C++ member type appears to the runtime: its type code, the class of its values
// and its conversions to and from ns::Value (the platform's number-to-scalar conversions included).
//
//   bool "B"; char, signed char "c"; unsigned char "C"; short "s"; unsigned short "S"; int "i";
//   unsigned "I"; long, long long "q"; unsigned long, unsigned long long "Q"; float "f"; double "d";
//   std::string @"NSString"; ns::Value @ (any object); ns::Array @"NSArray"; ns::Dictionary
//   @"NSDictionary"; ns::Data @"NSData"; ns::Date @"NSDate"; std::vector<E> @"NSArray" with E's class
//   as element class; std::optional<number> @"NSNumber" (nil when empty); std::optional<T> as T but
//   nil when empty; a registered class M (by value, or std::shared_ptr<M> by identity) @"M".
#pragma once

#include <cfloat>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/runtime/Class.h"

namespace rt {

namespace detail {
const Class& platformClass(const char* name);
// "a string", "an array", "an object of class X", ... for refusal reasons.
std::string kindText(const ns::Value& value);
inline bool refuse(std::string& reason, const ns::Value& value, const char* expected) {
    reason = kindText(value) + " where " + expected + " is expected";
    return false;
}
}  // namespace detail

// Registered classes, held by value (models): boxed by copy; accepts an object of the class or of a
// subclass (its part of this class is copied); nil or null resets to a default-made value.
template <class T>
struct Codec {
    static_assert(std::is_class_v<T>, "this member type has no runtime type code");
    static constexpr char scalar = 0;
    static const Class* valueClass() { return &Class::of<T>(); }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(const T& v) { return ns::Value(std::shared_ptr<ns::Object>(Instance::make(v))); }
    static bool set(T& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull()) {
            slot = T{};
            return true;
        }
        if (auto instance = Instance::from(v)) {
            if (void* p = instance->selfAs(Class::of<T>())) {
                slot = *static_cast<const T*>(p);
                return true;
            }
        }
        reason = detail::kindText(v) + " where an object of class " + Class::of<T>().name() + " is expected";
        return false;
    }
};

template <class T>
requires std::is_arithmetic_v<T>
struct Codec<T> {
    static constexpr char scalar = [] {
        if constexpr (std::is_same_v<T, bool>)
            return 'B';
        else if constexpr (std::is_same_v<T, float>)
            return 'f';
        else if constexpr (std::is_floating_point_v<T>)
            return 'd';
        else if constexpr (sizeof(T) == 1)
            return std::is_unsigned_v<T> ? 'C' : 'c';
        else if constexpr (sizeof(T) == 2)
            return std::is_unsigned_v<T> ? 'S' : 's';
        else if constexpr (sizeof(T) == 4)
            return std::is_unsigned_v<T> ? 'I' : 'i';
        else
            return std::is_unsigned_v<T> ? 'Q' : 'q';
    }();
    static const Class* valueClass() { return nullptr; }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(T v) {
        if constexpr (std::is_same_v<T, bool> || std::is_floating_point_v<T>)
            return ns::Value(v);
        else if constexpr (std::is_unsigned_v<T>)
            return ns::Value(static_cast<unsigned long long>(v));
        else
            return ns::Value(static_cast<long long>(v));
    }
    // Numbers and strings convert as the platform's number and string accessors do; a narrower integer
    // keeps the low bits, as the platform's truncating accessors do.
    static bool set(T& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull()) {
            reason = "could not set nil as the value of a scalar";
            return false;
        }
        if (!v.isNumber() && !v.isString()) return detail::refuse(reason, v, "a number");
        if constexpr (std::is_same_v<T, bool>) {
            slot = v.boolValue();
        } else if constexpr (std::is_same_v<T, float>) {
            double d = v.doubleValue();
            if (std::isfinite(d) && std::fabs(d) > FLT_MAX) d = d > 0 ? INFINITY : -INFINITY;
            slot = static_cast<float>(d);
        } else if constexpr (std::is_floating_point_v<T>) {
            slot = static_cast<T>(v.doubleValue());
        } else if constexpr (std::is_same_v<T, int>) {
            slot = v.intValue();
        } else if constexpr (std::is_unsigned_v<T> && sizeof(T) == 8) {
            slot = static_cast<T>(v.unsignedLongLongValue());
        } else {
            slot = static_cast<T>(v.longLongValue());
        }
        return true;
    }
};

template <>
struct Codec<std::string> {
    static constexpr char scalar = 0;
    static const Class* valueClass() { return &detail::platformClass("NSString"); }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(const std::string& v) { return ns::Value(v); }
    static bool set(std::string& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull())
            slot.clear();
        else if (v.isString())
            slot = v.string();
        else
            return detail::refuse(reason, v, "a string");
        return true;
    }
};

// The untyped object ("@"): holds whatever it is given.
template <>
struct Codec<ns::Value> {
    static constexpr char scalar = 0;
    static const Class* valueClass() { return nullptr; }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(const ns::Value& v) { return v; }
    static bool set(ns::Value& slot, const ns::Value& v, std::string&) {
        slot = v;
        return true;
    }
};

namespace detail {
// Platform containers and plain values, held in a value of one kind.
template <class T, class Traits>
struct KindCodec {
    static constexpr char scalar = 0;
    static const Class* valueClass() { return &platformClass(Traits::name); }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(const T& v) { return ns::Value(v); }
    static bool set(T& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull())
            slot = T{};
        else if (v.kind() == Traits::kind)
            slot = Traits::read(v);
        else
            return refuse(reason, v, Traits::expected);
        return true;
    }
};
#define RT_DETAIL_KIND_TRAITS(Type, K, Name, Expected, Read)                \
    struct Type##Traits {                                                   \
        static constexpr ns::Value::Kind kind = ns::Value::Kind::K;         \
        static constexpr const char* name = Name;                           \
        static constexpr const char* expected = Expected;                   \
        static decltype(auto) read(const ns::Value& v) { return v.Read(); } \
    };
RT_DETAIL_KIND_TRAITS(Array, Array, "NSArray", "an array", array)
RT_DETAIL_KIND_TRAITS(Dictionary, Dictionary, "NSDictionary", "a dictionary", dictionary)
RT_DETAIL_KIND_TRAITS(Data, Data, "NSData", "data", data)
RT_DETAIL_KIND_TRAITS(Date, Date, "NSDate", "a date", date)
#undef RT_DETAIL_KIND_TRAITS
}  // namespace detail

template <>
struct Codec<ns::Array> : detail::KindCodec<ns::Array, detail::ArrayTraits> {};
template <>
struct Codec<ns::Dictionary> : detail::KindCodec<ns::Dictionary, detail::DictionaryTraits> {};
template <>
struct Codec<ns::Data> : detail::KindCodec<ns::Data, detail::DataTraits> {};
template <>
struct Codec<ns::Date> : detail::KindCodec<ns::Date, detail::DateTraits> {};

// A typed array: every element must convert, or the whole value is refused.
template <class E>
struct Codec<std::vector<E>> {
    static constexpr char scalar = 0;
    static const Class* valueClass() { return &detail::platformClass("NSArray"); }
    static const Class* elementClass() {
        if constexpr (Codec<E>::scalar != 0)
            return &detail::platformClass("NSNumber");
        else
            return Codec<E>::valueClass();
    }
    static ns::Value get(const std::vector<E>& v) {
        ns::Array out;
        out.reserve(v.size());
        for (const auto& e : v) out.push_back(Codec<E>::get(e));
        return ns::Value(std::move(out));
    }
    static bool set(std::vector<E>& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull()) {
            slot.clear();
            return true;
        }
        if (!v.isArray()) return detail::refuse(reason, v, "an array");
        std::vector<E> out;
        out.reserve(v.count());
        for (std::size_t i = 0; i < v.count(); ++i) {
            E e{};
            if (!Codec<E>::set(e, v[i], reason)) {
                reason = "element " + std::to_string(i) + ": " + reason;
                return false;
            }
            out.push_back(std::move(e));
        }
        slot = std::move(out);
        return true;
    }
};

// nil where it matters: empty is nil. A number in an optional is a number object (@"NSNumber") and
// takes numbers only.
template <class T>
struct Codec<std::optional<T>> {
    static constexpr char scalar = 0;
    static const Class* valueClass() {
        if constexpr (std::is_arithmetic_v<T>)
            return &detail::platformClass("NSNumber");
        else
            return Codec<T>::valueClass();
    }
    static const Class* elementClass() { return Codec<T>::elementClass(); }
    static ns::Value get(const std::optional<T>& v) { return v ? Codec<T>::get(*v) : ns::Value(); }
    static bool set(std::optional<T>& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull()) {
            slot.reset();
            return true;
        }
        if constexpr (std::is_arithmetic_v<T>)
            if (!v.isNumber()) return detail::refuse(reason, v, "a number");
        T value{};
        if (!Codec<T>::set(value, v, reason)) return false;
        slot = std::move(value);
        return true;
    }
};

// An object of a registered class shared by identity.
template <class T>
struct Codec<std::shared_ptr<T>> {
    static constexpr char scalar = 0;
    static const Class* valueClass() { return &Class::of<T>(); }
    static const Class* elementClass() { return nullptr; }
    static ns::Value get(const std::shared_ptr<T>& v) {
        return v ? ns::Value(std::shared_ptr<ns::Object>(Instance::share(v))) : ns::Value();
    }
    static bool set(std::shared_ptr<T>& slot, const ns::Value& v, std::string& reason) {
        if (v.isNilOrNull()) {
            slot.reset();
            return true;
        }
        if (auto instance = Instance::from(v)) {
            if (auto object = instance->as<T>()) {
                slot = std::move(object);
                return true;
            }
        }
        reason = detail::kindText(v) + " where an object of class " + Class::of<T>().name() + " is expected";
        return false;
    }
};

// The type code of a member type.
template <class T>
std::string encodingOf() {
    if constexpr (Codec<T>::scalar != 0) {
        return std::string(1, Codec<T>::scalar);
    } else {
        const Class* c = Codec<T>::valueClass();
        return c ? "@\"" + c->name() + "\"" : "@";
    }
}

}  // namespace rt
