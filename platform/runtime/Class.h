// rt::Class, rt::Property and rt::Instance: the object runtime that the plug-in loader, the model
// mappers and the RPC codec read. Classes are kept by name with their superclass; each declares its
// properties in order with the platform's type codes, answers "responds to" for named operations, and
// carries values attached to it. Registration happens through the macros of Registration.h, while
// static objects are initialised; lookups come later.
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/base/Mutex.h"
#include "platform/foundation/Value.h"

namespace rt {

class Class;
class Instance;

// How one declared property is read and written on an object of its declaring class.
class PropertyAccess {
public:
    virtual ~PropertyAccess() = default;
    virtual ns::Value get(const void* object) const = 0;
    // Converts and stores; false (with the reason) when the value does not fit the property.
    virtual bool set(void* object, const ns::Value& value, std::string& reason) const = 0;
    // The type code: "i", "B", "@", "@\"NSString\"", ...
    virtual std::string encoding() const = 0;
    // The element class of a typed collection (std::vector<T>), else none.
    virtual const Class* elementClass() const = 0;
};

// A declared property: its name, its type code and by-name access.
class Property {
public:
    Property(std::string name, const Class& owner, std::shared_ptr<const PropertyAccess> access)
        : name_(std::move(name)), owner_(&owner), access_(std::move(access)) {}

    const std::string& name() const { return name_; }
    const Class& owner() const { return *owner_; }  // the class that declares it
    // The type code as the platform writes it: `@"NSString"`, `@`, `i`, `B`, `q`, ...
    const std::string& typeEncoding() const;
    // The platform's attribute text: "T<code>,N,V_<name>".
    std::string attributes() const { return "T" + typeEncoding() + ",N,V_" + name_; }
    const Class* elementClass() const { return access_->elementClass(); }

    // On an object of the declaring class (or a pointer already moved to it with Class::upcast).
    ns::Value get(const void* object) const { return access_->get(object); }
    bool set(void* object, const ns::Value& value, std::string* reason = nullptr) const;

private:
    std::string name_;
    const Class* owner_;
    std::shared_ptr<const PropertyAccess> access_;
    mutable std::once_flag encodingOnce_;
    mutable std::string encoding_;
};

// A named operation: class-side operations ignore the object; instance-side ones receive a pointer
// to an object of the declaring class. Arguments and results travel as values.
using Operation = std::function<ns::Value(void* object, const ns::Array& arguments)>;

class Class {
public:
    Class(const Class&) = delete;
    Class& operator=(const Class&) = delete;

    // The registered class of that name, or none.
    static const Class* named(std::string_view name);
    // The class of a C++ type; created empty on first request and filled by its registration.
    template <class T>
    static Class& of() {
        static Class& cls = forType(typeid(T));
        return cls;
    }
    static Class& forType(std::type_index type);
    // The class of a value: NSString for strings, NSNumber for numbers, NSArray, NSDictionary, NSData,
    // NSDate, NSNull, NSError, a model's own class for a model object; none for nil.
    static const Class* ofValue(const ns::Value& value);
    // The root class "NSObject".
    static const Class& root();

    const std::string& name() const { return name_; }
    bool isRegistered() const { return !name_.empty(); }
    const Class* superclass() const { return superclass_; }
    // This class or one of its descendants.
    bool isSubclassOf(const Class& other) const;
    // Moves a pointer to an object of this class to the part that `target` describes (a superclass);
    // null when target is not this class or one of its superclasses.
    void* upcast(void* object, const Class& target) const;

    // A new default-made object, or none for abstract and platform classes.
    std::shared_ptr<Instance> create() const;
    bool canCreate() const { return static_cast<bool>(factory_); }

    // The properties this class itself declares, in declaration order.
    const std::vector<std::shared_ptr<const Property>>& properties() const { return properties_; }
    // A property declared by this class or the nearest superclass that declares it.
    const Property* property(std::string_view name) const;

    // Class-side and instance-side operations by name; both are inherited.
    bool respondsTo(std::string_view operation) const;
    bool instancesRespondTo(std::string_view operation) const;
    // Runs a class-side operation; nil when the class does not respond or the arguments do not fit.
    ns::Value perform(std::string_view operation, const ns::Array& arguments = {}) const;
    // Adds or replaces an operation of this class (later lookups on the class and its subclasses that
    // lack their own see it).
    void addClassOperation(std::string name, Operation operation);
    void addInstanceOperation(std::string name, Operation operation);

    // Values attached to this class under a key (this class only; a walk up the hierarchy is the
    // caller's choice). They are side data, so a const class takes them. Safe from any thread; a value
    // is let go outside the class's lock, so its destructor may use the class's attached values too.
    template <class T>
    void attach(const std::string& key, std::shared_ptr<T> value) const {
        attachAny(key, std::move(value), typeid(T));
    }
    template <class T>
    std::shared_ptr<T> attached(std::string_view key) const {
        auto [value, type] = attachedAny(key);
        if (!value || type != std::type_index(typeid(T))) return nullptr;
        return std::static_pointer_cast<T>(value);
    }
    void detach(std::string_view key) const;

    // Registration (used by the macros of Registration.h).
    using Factory = std::function<std::shared_ptr<void>()>;
    using Upcast = void* (*)(void*);
    void define(std::string name, const Class* superclass, Upcast toSuperclass, Factory factory);
    void addProperty(std::string name, std::shared_ptr<const PropertyAccess> access);

private:
    friend class Instance;
    explicit Class(std::type_index type) : type_(type) {}
    friend struct Registry;
    std::shared_ptr<const Operation> findOperation(std::string_view name, bool classSide,
                                                   const Class** owner = nullptr) const;
    void attachAny(const std::string& key, std::shared_ptr<void> value, std::type_index type) const;
    std::pair<std::shared_ptr<void>, std::type_index> attachedAny(std::string_view key) const;

    std::type_index type_;
    std::string name_;
    const Class* superclass_ = nullptr;
    Upcast toSuperclass_ = nullptr;
    Factory factory_;
    std::vector<std::shared_ptr<const Property>> properties_;

    mutable ns::SharedLock mutex_;  // guards the operations and the attached values
    // Looked up by string_view without making a string.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    template <class V>
    using ByName = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;
    ByName<std::shared_ptr<const Operation>> classOperations_ KX_GUARDED_BY(mutex_);
    ByName<std::shared_ptr<const Operation>> instanceOperations_ KX_GUARDED_BY(mutex_);
    mutable ByName<std::pair<std::shared_ptr<void>, std::type_index>> attached_ KX_GUARDED_BY(mutex_);
};

// An object of a registered class held in a value: a model boxed by copy, or an object shared by
// identity (plug-ins, singletons).
class Instance : public ns::Object {
public:
    Instance(const Class& isa, std::shared_ptr<void> self) : isa_(&isa), self_(std::move(self)) {}

    // Boxes a copy of a model.
    template <class T>
    static std::shared_ptr<Instance> make(T value) {
        return std::make_shared<Instance>(Class::of<T>(), std::make_shared<T>(std::move(value)));
    }
    // Shares an object by identity; a polymorphic object answers its most derived registered class.
    template <class T>
    static std::shared_ptr<Instance> share(std::shared_ptr<T> object) {
        if (!object) return nullptr;
        if constexpr (std::is_polymorphic_v<T>) {
            Class& dynamic = Class::forType(typeid(*object));
            if (dynamic.isRegistered() && dynamic.isSubclassOf(Class::of<T>()))
                return std::make_shared<Instance>(
                    dynamic, std::shared_ptr<void>(object, dynamic_cast<void*>(object.get())));
        }
        return std::make_shared<Instance>(Class::of<T>(), std::shared_ptr<void>(std::move(object)));
    }
    static std::shared_ptr<Instance> from(const ns::Value& value) { return value.objectAs<Instance>(); }

    const Class& isa() const { return *isa_; }
    bool isKindOf(const Class& cls) const { return isa_->isSubclassOf(cls); }
    bool respondsTo(std::string_view operation) const { return isa_->instancesRespondTo(operation); }

    // The object seen as T (its class or a registered superclass); none otherwise.
    template <class T>
    std::shared_ptr<T> as() const {
        void* p = isa_->upcast(self_.get(), Class::of<T>());
        return p ? std::shared_ptr<T>(self_, static_cast<T*>(p)) : nullptr;
    }
    // The part of the object that `cls` (this class or a superclass) describes; null otherwise.
    void* selfAs(const Class& cls) const { return isa_->upcast(self_.get(), cls); }

    // By-name access to declared properties (own or inherited): nil for an unknown name.
    ns::Value valueForKey(std::string_view key) const;
    bool setValueForKey(std::string_view key, const ns::Value& value, std::string* reason = nullptr);
    // Runs an instance-side operation; nil when the object does not respond or the arguments do not fit.
    ns::Value perform(std::string_view operation, const ns::Array& arguments = {});

    std::string description() const override;

private:
    const Class* isa_;
    std::shared_ptr<void> self_;
};

// Kind-of on values: NO for nil.
bool isKindOf(const ns::Value& value, const Class& cls);

}  // namespace rt
