// The registration macros and typed helpers of the object runtime.
//
//   struct QVBaseResponse { ns::Value code; std::string mesage; };
//   RT_PROPERTIES(QVBaseResponse, code, mesage)          // a model: its properties in order
//   struct QVUser : QVBaseResponse { int age = 0; };
//   RT_PROPERTIES_DERIVED(QVUser, QVBaseResponse, age)   // the base's properties come first
//   RT_CLASS(RararLoginDisablePlugin, RararSDKPlugNodes)  // a named class with a superclass
//   RT_OPERATIONS(QVUser, mm_replacedKeyFromPropertyName) // static members: class-side operations,
//                                                         // member functions: instance-side ones
//
// Write them at namespace scope beside the declaration (in the header, so that every user registers
// the class: a class registered only in a .cpp of a static library that nothing else references is
// left out by the linker). A root class names rt::NSObject as its superclass.
#pragma once

#include <tuple>
#include <utility>

#include "platform/runtime/Codec.h"

namespace rt {

// The C++ stand-in for the root class, for RT_CLASS(Name, rt::NSObject).
struct NSObject {};

namespace detail {

template <class C, class M>
class MemberAccess final : public PropertyAccess {
public:
    explicit MemberAccess(M C::*member) : member_(member) {}
    ns::Value get(const void* object) const override {
        return Codec<M>::get(static_cast<const C*>(object)->*member_);
    }
    bool set(void* object, const ns::Value& value, std::string& reason) const override {
        return Codec<M>::set(static_cast<C*>(object)->*member_, value, reason);
    }
    std::string encoding() const override { return encodingOf<M>(); }
    const Class* elementClass() const override { return Codec<M>::elementClass(); }

private:
    M C::*member_;
};

struct PropertySpec {
    const char* name;
    std::shared_ptr<const PropertyAccess> access;
};

template <class T, class C, class M>
PropertySpec property(const char* name, M C::*member) {
    static_assert(std::is_same_v<C, T>, "list only the properties that the class itself declares");
    return {name, std::make_shared<MemberAccess<C, M>>(member)};
}

template <class T, class Base>
bool registerClass(const char* name, std::initializer_list<PropertySpec> properties) {
    Class& cls = Class::of<T>();
    if (cls.isRegistered()) return true;
    const Class* superclass = &Class::of<Base>();
    Class::Upcast toSuperclass = nullptr;
    if constexpr (std::is_same_v<Base, NSObject>) {
        superclass = &Class::root();
    } else {
        static_assert(std::is_base_of_v<Base, T>, "the superclass must be a base of the class");
        toSuperclass = [](void* p) -> void* { return static_cast<Base*>(static_cast<T*>(p)); };
    }
    Class::Factory factory;
    if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
        factory = [] { return std::shared_ptr<void>(std::make_shared<T>()); };
    cls.define(name, superclass, toSuperclass, std::move(factory));
    for (const auto& p : properties) cls.addProperty(p.name, p.access);
    return true;
}

// Arguments arrive as values and convert as properties do; missing ones are nil.
template <class... A, std::size_t... I>
bool convertArguments(std::tuple<std::decay_t<A>...>& out, const ns::Array& in, std::index_sequence<I...>) {
    std::string reason;
    return (Codec<std::decay_t<A>>::set(std::get<I>(out), I < in.size() ? in[I] : ns::Value(), reason) &&
            ...);
}

template <class R>
ns::Value resultValue(R&& result) {
    using D = std::remove_cvref_t<R>;
    if constexpr (std::is_lvalue_reference_v<R> && std::is_class_v<D> &&
                  !std::is_const_v<std::remove_reference_t<R>>)
        // A reference to a long-lived object (a shared instance) is shared by identity, not copied.
        return ns::Value(std::shared_ptr<ns::Object>(
            Instance::share(std::shared_ptr<D>(std::shared_ptr<void>(), &result))));
    else
        return Codec<D>::get(result);
}

template <class F, class... A>
ns::Value call(const F& f, const ns::Array& arguments) {
    std::tuple<std::decay_t<A>...> values;
    if (!convertArguments<A...>(values, arguments, std::index_sequence_for<A...>{})) return {};
    using R = std::invoke_result_t<F, A...>;
    if constexpr (std::is_void_v<R>) {
        std::apply(f, values);
        return {};
    } else {
        return resultValue<R>(std::apply(f, values));
    }
}

struct OperationEntry {
    const char* name;
    bool classSide;
    Operation operation;
};

template <class T, class R, class... A>
OperationEntry operation(const char* name, R (*f)(A...)) {
    return {name, true, [f](void*, const ns::Array& args) { return call<R (*)(A...), A...>(f, args); }};
}

template <class T, class C, class R, class... A>
OperationEntry operation(const char* name, R (C::*f)(A...)) {
    static_assert(std::is_base_of_v<C, T>);
    return {name, false, [f](void* self, const ns::Array& args) {
                C* object = static_cast<C*>(static_cast<T*>(self));
                auto bound = [object, f](A... a) -> R { return (object->*f)(std::forward<A>(a)...); };
                return call<decltype(bound), A...>(bound, args);
            }};
}

template <class T, class C, class R, class... A>
OperationEntry operation(const char* name, R (C::*f)(A...) const) {
    static_assert(std::is_base_of_v<C, T>);
    return {name, false, [f](void* self, const ns::Array& args) {
                const C* object = static_cast<const C*>(static_cast<T*>(self));
                auto bound = [object, f](A... a) -> R { return (object->*f)(std::forward<A>(a)...); };
                return call<decltype(bound), A...>(bound, args);
            }};
}

template <class T, class... S>
bool registerOperations(S... entries) {
    Class& cls = Class::of<T>();
    for (const OperationEntry& entry : std::initializer_list<OperationEntry>{std::move(entries)...}) {
        if (!entry.name) continue;  // the macro's leading placeholder
        if (entry.classSide)
            cls.addClassOperation(entry.name, entry.operation);
        else
            cls.addInstanceOperation(entry.name, entry.operation);
    }
    return true;
}

// A variadic for-each over macro arguments (up to 256).
#define RT_DETAIL_PARENS ()
#define RT_DETAIL_EXPAND(...) \
    RT_DETAIL_EXPAND3(RT_DETAIL_EXPAND3(RT_DETAIL_EXPAND3(RT_DETAIL_EXPAND3(__VA_ARGS__))))
#define RT_DETAIL_EXPAND3(...) \
    RT_DETAIL_EXPAND2(RT_DETAIL_EXPAND2(RT_DETAIL_EXPAND2(RT_DETAIL_EXPAND2(__VA_ARGS__))))
#define RT_DETAIL_EXPAND2(...) \
    RT_DETAIL_EXPAND1(RT_DETAIL_EXPAND1(RT_DETAIL_EXPAND1(RT_DETAIL_EXPAND1(__VA_ARGS__))))
#define RT_DETAIL_EXPAND1(...) __VA_ARGS__
#define RT_DETAIL_FOR_EACH(macro, T, ...) \
    __VA_OPT__(RT_DETAIL_EXPAND(RT_DETAIL_FOR_EACH_STEP(macro, T, __VA_ARGS__)))
#define RT_DETAIL_FOR_EACH_STEP(macro, T, a, ...) \
    macro(T, a) __VA_OPT__(RT_DETAIL_FOR_EACH_AGAIN RT_DETAIL_PARENS(macro, T, __VA_ARGS__))
#define RT_DETAIL_FOR_EACH_AGAIN() RT_DETAIL_FOR_EACH_STEP
#define RT_DETAIL_CONCAT2(a, b) a##b
#define RT_DETAIL_CONCAT(a, b) RT_DETAIL_CONCAT2(a, b)
#define RT_DETAIL_UNIQUE RT_DETAIL_CONCAT(rtRegistration_, __COUNTER__)

#define RT_DETAIL_PROPERTY(T, name) ::rt::detail::property<T>(#name, &T::name),
#define RT_DETAIL_OPERATION(T, name) , ::rt::detail::operation<T>(#name, &T::name)

}  // namespace detail

// Typed by-name access on a registered class's object (own or inherited properties).
template <class T>
ns::Value valueForKey(const T& object, std::string_view key) {
    const Class& cls = Class::of<T>();
    const Property* p = cls.property(key);
    return p ? p->get(cls.upcast(const_cast<T*>(&object), p->owner())) : ns::Value();
}
template <class T>
bool setValueForKey(T& object, std::string_view key, const ns::Value& value, std::string* reason = nullptr) {
    const Class& cls = Class::of<T>();
    const Property* p = cls.property(key);
    if (!p) {
        if (reason)
            *reason = "this class is not key value coding-compliant for the key " + std::string(key) + ".";
        return false;
    }
    return p->set(cls.upcast(&object, p->owner()), value, reason);
}

}  // namespace rt

#define RT_PROPERTIES_DERIVED(T, Base, ...)               \
    [[maybe_unused]] static const bool RT_DETAIL_UNIQUE = \
        ::rt::detail::registerClass<T, Base>(#T, {RT_DETAIL_FOR_EACH(RT_DETAIL_PROPERTY, T, __VA_ARGS__)});
#define RT_PROPERTIES(T, ...) RT_PROPERTIES_DERIVED(T, ::rt::NSObject, __VA_ARGS__)
#define RT_CLASS(T, Base) \
    [[maybe_unused]] static const bool RT_DETAIL_UNIQUE = ::rt::detail::registerClass<T, Base>(#T, {});
#define RT_OPERATIONS(T, ...)                                                                  \
    [[maybe_unused]] static const bool RT_DETAIL_UNIQUE = ::rt::detail::registerOperations<T>( \
        ::rt::detail::OperationEntry {} RT_DETAIL_FOR_EACH(RT_DETAIL_OPERATION, T, __VA_ARGS__));
