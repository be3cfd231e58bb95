// ns::format: the platform's string formats ("%@", "%d", "%.2f", "%0.1g", "%1$@" ...) over typed
// C++ arguments. Arguments may be ns::Value, strings, integers of any width, floating point, bool,
// pointers, optionals, or anything with a description(). A conversion given an argument of another
// kind converts it sensibly (a number Value to "%d" gives its intValue, an integer to "%@" prints
// it) and a missing argument prints as "(null)" or 0: never undefined behaviour.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/Value.h"

namespace ns {

namespace format_detail {

// One argument, erased to what the formatter can print.
struct Arg {
    enum class Kind { Nil, Value, Text, CString, Signed, Unsigned, Double, Bool, Pointer };
    Kind kind = Kind::Nil;
    const ns::Value* value = nullptr;  // Kind::Value (points at the caller's value or at `owned`)
    ns::Value owned;
    std::string_view view;  // Kind::Text unless `ownsText`
    std::string ownedText;
    bool ownsText = false;
    const char* cstring = nullptr;
    long long i = 0;
    unsigned long long u = 0;
    double d = 0;
    const void* pointer = nullptr;
    int bytes = 8;  // width of an integer argument, for "%u" / "%x" of negative values

    std::string_view text() const { return ownsText ? std::string_view(ownedText) : view; }
    const ns::Value& valueRef() const { return value ? *value : owned; }
};

template <class T>
concept Describable = requires(const T& t) {
    { t.description() } -> std::convertible_to<std::string>;
};

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};

template <class T>
concept DescribableShared = IsSharedPtr<T>::value && Describable<typename T::element_type>;

template <class T>
Arg makeArg(const T& v) {
    using D = std::remove_cvref_t<T>;
    Arg a;
    if constexpr (std::is_same_v<D, ns::Value>) {
        a.kind = Arg::Kind::Value;
        a.value = &v;
    } else if constexpr (std::is_same_v<D, bool>) {
        a.kind = Arg::Kind::Bool;
        a.i = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<D>) {
        a.bytes = static_cast<int>(sizeof(D));
        if constexpr (std::is_signed_v<D>) {
            a.kind = Arg::Kind::Signed;
            a.i = static_cast<long long>(v);
        } else {
            a.kind = Arg::Kind::Unsigned;
            a.u = static_cast<unsigned long long>(v);
        }
    } else if constexpr (std::is_enum_v<D>) {
        return makeArg(static_cast<std::underlying_type_t<D>>(v));
    } else if constexpr (std::is_floating_point_v<D>) {
        a.kind = Arg::Kind::Double;
        a.d = static_cast<double>(v);
    } else if constexpr (std::is_same_v<std::decay_t<D>, const char*> ||
                         std::is_same_v<std::decay_t<D>, char*>) {
        a.kind = Arg::Kind::CString;
        a.cstring = v;
    } else if constexpr (std::is_same_v<D, std::string> || std::is_same_v<D, std::string_view>) {
        a.kind = Arg::Kind::Text;
        a.view = v;
    } else if constexpr (std::is_same_v<D, std::nullptr_t>) {
        a.kind = Arg::Kind::Nil;
    } else if constexpr (IsOptional<D>::value) {
        if (v) return makeArg(*v);
    } else if constexpr (DescribableShared<D>) {
        if (v) return makeArg(*v);
    } else if constexpr (Describable<D>) {
        a.kind = Arg::Kind::Text;
        a.ownedText = v.description();
        a.ownsText = true;
    } else if constexpr (std::is_pointer_v<D>) {
        a.kind = Arg::Kind::Pointer;
        a.pointer = static_cast<const void*>(v);
    } else if constexpr (std::is_constructible_v<ns::Value, const D&>) {
        a.kind = Arg::Kind::Value;
        a.owned = ns::Value(v);
    } else {
        static_assert(sizeof(D) == 0, "ns::format cannot print this argument type");
    }
    return a;
}

std::string formatArgs(std::string_view fmt, const Arg* args, std::size_t count);

}  // namespace format_detail

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
    const std::array<format_detail::Arg, sizeof...(Args)> erased{format_detail::makeArg(args)...};
    return format_detail::formatArgs(fmt, erased.data(), erased.size());
}

}  // namespace ns
