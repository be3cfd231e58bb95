/*
 * Keeps the process's registry of runtime classes and the lookups built on it. Registry maps C++
 * types to Class objects, made on first request, and maps names to classes once define or the
 * registry's constructor names them; the constructor seeds a fixed tree of platform classes. A
 * Class walks its superclass chain to find properties and operations, to test subclassing and to
 * upcast object pointers step by step. Instance uses those lookups to read, write and perform by
 * name on the object as its owning class sees it. Operation tables and attached values are guarded
 * by each class's own lock.
 */
#include "platform/runtime/Class.h"

#include "platform/base/Mutex.h"
#include "platform/runtime/Codec.h"

#include <cstdio>
#include <map>
#include <utility>

#include "platform/base/NoDestructor.h"
#include "platform/foundation/Error.h"

namespace rt {

// The process-wide table of classes, by C++ type and by name. Classes are never removed, so the
// references handed out stay valid for the life of the process.
struct Registry {
    ns::Lock mutex;
    // Looking up an unknown type inserts an empty slot that classFor fills, so each type gets
    // exactly one Class.
    std::unordered_map<std::type_index, std::unique_ptr<Class>> byType KX_GUARDED_BY(mutex);
    // Only named classes appear here: define and definePlatformClass add entries, classFor does
    // not.
    std::map<std::string, const Class*, std::less<>> byName KX_GUARDED_BY(mutex);

    static Registry& shared() {
        static kx::NoDestructor<Registry> registry;  // never destroyed: static objects may still ask
        return *registry;
    }

    Class& classFor(std::type_index type) {
        ns::Locker lock(mutex);
        auto& slot = byType[type];
        // Made without a name or superclass; define fills those in later.
        if (!slot) slot.reset(new Class(type));
        return *slot;
    }

    Registry();

    // Tags that give the platform's own classes a C++ identity.
    template <int N>
    struct PlatformClassTag {};

    template <int N>
    const Class& definePlatformClass(Registry& r, const char* name, const Class* superclass)
        KX_REQUIRES(r.mutex) {
        // Each tag N is a distinct type, so each platform class gets its own byType slot, apart
        // from any user type.
        auto& slot = r.byType[typeid(PlatformClassTag<N>)];
        slot.reset(new Class(typeid(PlatformClassTag<N>)));
        slot->name_ = name;
        slot->superclass_ = superclass;
        r.byName[name] = slot.get();
        return *slot;
    }
};

Registry::Registry() {
    Registry& r = *this;
    ns::Locker lock(r.mutex);  // nobody else sees the registry yet, but the analysis cannot know
    // Each class is defined after its superclass, so the superclass pointer passed in is already
    // valid; the first class has no parent and roots the tree.
    const Class& object = definePlatformClass<0>(r, "NSObject", nullptr);
    const Class& value = definePlatformClass<1>(r, "NSValue", &object);
    const Class& number = definePlatformClass<2>(r, "NSNumber", &value);
    definePlatformClass<3>(r, "NSDecimalNumber", &number);
    const Class& string = definePlatformClass<4>(r, "NSString", &object);
    definePlatformClass<5>(r, "NSMutableString", &string);
    const Class& attributed = definePlatformClass<6>(r, "NSAttributedString", &object);
    definePlatformClass<7>(r, "NSMutableAttributedString", &attributed);
    const Class& array = definePlatformClass<8>(r, "NSArray", &object);
    definePlatformClass<9>(r, "NSMutableArray", &array);
    const Class& dictionary = definePlatformClass<10>(r, "NSDictionary", &object);
    definePlatformClass<11>(r, "NSMutableDictionary", &dictionary);
    const Class& data = definePlatformClass<12>(r, "NSData", &object);
    definePlatformClass<13>(r, "NSMutableData", &data);
    definePlatformClass<14>(r, "NSDate", &object);
    definePlatformClass<15>(r, "NSURL", &object);
    definePlatformClass<16>(r, "NSError", &object);
    definePlatformClass<17>(r, "NSNull", &object);
}

// Property

const std::string& Property::typeEncoding() const {
    // Computed on first use: a property's type may name a class registered after it.
    std::call_once(encodingOnce_, [this] { encoding_ = access_->encoding(); });
    return encoding_;
}

bool Property::set(void* object, const ns::Value& value, std::string* reason) const {
    // The access explains a refusal in why; the message naming the class and key is built only
    // when the caller asked for a reason.
    std::string why;
    if (access_->set(object, value, why)) return true;
    if (reason)
        *reason = "[<" + owner_->name() + "> setValue:forKey:]: the value for the key " + name_ +
                  " is not accepted: " + why;
    return false;
}

// Class

const Class* Class::named(std::string_view name) {
    // Unknown names give null; the lock is needed because define may add names from other threads.
    Registry& r = Registry::shared();
    ns::Locker lock(r.mutex);
    auto it = r.byName.find(name);
    return it == r.byName.end() ? nullptr : it->second;
}

Class& Class::forType(std::type_index type) {
    return Registry::shared().classFor(type);
}

const Class& Class::root() {
    // Cached after the first call; Registry::shared constructs the registry, which defines this
    // class, before the lookup runs.
    static const Class* object = named("NSObject");
    return *object;
}

const Class* Class::ofValue(const ns::Value& value) {
    auto platform = [](const char* name) { return named(name); };
    using Kind = ns::Value::Kind;
    // Plain kinds map to fixed platform classes, each looked up once and cached in a
    // function-local static; nil has no class.
    switch (value.kind()) {
        case Kind::Nil:
            return nullptr;
        case Kind::Null: {
            static const Class* c = platform("NSNull");
            return c;
        }
        case Kind::Bool:
        case Kind::Integer:
        case Kind::Double: {
            static const Class* c = platform("NSNumber");
            return c;
        }
        case Kind::String: {
            static const Class* c = platform("NSString");
            return c;
        }
        case Kind::Data: {
            static const Class* c = platform("NSData");
            return c;
        }
        case Kind::Date: {
            static const Class* c = platform("NSDate");
            return c;
        }
        case Kind::Array: {
            static const Class* c = platform("NSArray");
            return c;
        }
        case Kind::Dictionary: {
            static const Class* c = platform("NSDictionary");
            return c;
        }
        case Kind::Object: {
            auto object = value.object();
            // A runtime Instance reports its own class, an error object the error class, and any
            // other object the class of its dynamic C++ type, or the root class when that type was
            // never defined. forType adds an unnamed entry for a type it has not seen.
            if (auto instance = std::dynamic_pointer_cast<Instance>(object)) return &instance->isa();
            if (std::dynamic_pointer_cast<ns::ErrorObject>(object)) {
                static const Class* c = platform("NSError");
                return c;
            }
            const ns::Object& o = *object;
            const Class& dynamic = forType(typeid(o));
            return dynamic.isRegistered() ? &dynamic : &root();
        }
    }
    // Reached only for a kind outside the listed enumerators.
    return nullptr;
}

bool Class::isSubclassOf(const Class& other) const {
    // A class counts as a subclass of itself.
    for (const Class* c = this; c; c = c->superclass_)
        if (c == &other) return true;
    return false;
}

// Applies each class's toSuperclass_ on the way up: from C, whose parent is B and grandparent A,
// targeting A applies C's adjustment and then B's. The result is null when the target is not an
// ancestor, or when the pointer becomes null before the target is reached.
void* Class::upcast(void* object, const Class& target) const {
    for (const Class* c = this; c; c = c->superclass_) {
        if (c == &target) return object;
        if (!object) return nullptr;
        // Platform classes and models without a C++ base need no adjustment.
        if (c->toSuperclass_) object = c->toSuperclass_(object);
    }
    return nullptr;
}

std::shared_ptr<Instance> Class::create() const {
    // A class defined without a factory cannot make instances.
    if (!factory_) return nullptr;
    return std::make_shared<Instance>(*this, factory_());
}

const Property* Class::property(std::string_view name) const {
    for (const Class* c = this; c; c = c->superclass_)
        for (const auto& p : c->properties_)
            if (p->name() == name) return p.get();
    return nullptr;
}

std::shared_ptr<const Operation> Class::findOperation(std::string_view name, bool classSide,
                                                      const Class** owner) const {
    for (const Class* c = this; c; c = c->superclass_) {
        // Each class's table is read under that class's own reader lock, one class at a time. The
        // first match up the chain wins, so a subclass's operation hides its superclass's.
        ns::ReaderLocker lock(c->mutex_);
        const auto& table = classSide ? c->classOperations_ : c->instanceOperations_;
        auto it = table.find(name);
        if (it != table.end()) {
            if (owner) *owner = c;
            // Handing out the shared pointer keeps the operation alive even if it is replaced
            // while it runs.
            return it->second;
        }
    }
    return nullptr;
}

bool Class::respondsTo(std::string_view operation) const {
    return findOperation(operation, true) != nullptr;
}

bool Class::instancesRespondTo(std::string_view operation) const {
    return findOperation(operation, false) != nullptr;
}

ns::Value Class::perform(std::string_view operation, const ns::Array& arguments) const {
    auto op = findOperation(operation, true);
    // Class-side operations are called with a null object; an unknown name gives an empty Value.
    return op ? (*op)(nullptr, arguments) : ns::Value();
}

void Class::addClassOperation(std::string name, Operation operation) {
    ns::Locker lock(mutex_);
    // Adding under an existing name replaces the entry; holders of the old pointer keep using it.
    classOperations_[std::move(name)] = std::make_shared<const Operation>(std::move(operation));
}

void Class::addInstanceOperation(std::string name, Operation operation) {
    ns::Locker lock(mutex_);
    instanceOperations_[std::move(name)] = std::make_shared<const Operation>(std::move(operation));
}

void Class::attachAny(const std::string& key, std::shared_ptr<void> value, std::type_index type) const {
    std::shared_ptr<void> replaced;  // let go after the lock: its destructor may use this class
    ns::Locker lock(mutex_);
    if (auto it = attached_.find(key); it != attached_.end()) {
        replaced = std::move(it->second.first);
        attached_.erase(it);
    }
    // A null value only removes the old entry, so attaching null acts like detach.
    if (value) attached_.emplace(key, std::make_pair(std::move(value), type));
}

std::pair<std::shared_ptr<void>, std::type_index> Class::attachedAny(std::string_view key) const {
    ns::ReaderLocker lock(mutex_);
    auto it = attached_.find(key);
    // A missing key gives a null pointer typed as void.
    if (it == attached_.end()) return {nullptr, typeid(void)};
    return it->second;
}

void Class::detach(std::string_view key) const {
    std::shared_ptr<void> detached;  // let go after the lock, as in attachAny
    ns::Locker lock(mutex_);
    if (auto it = attached_.find(key); it != attached_.end()) {
        detached = std::move(it->second.first);
        attached_.erase(it);
    }
}

void Class::define(std::string name, const Class* superclass, Upcast toSuperclass, Factory factory) {
    // Once a class is registered, later definitions are ignored, so the first one wins.
    if (isRegistered()) return;  // registered again from another translation unit
    name_ = std::move(name);
    superclass_ = superclass;
    toSuperclass_ = toSuperclass;
    factory_ = std::move(factory);
    Registry& r = Registry::shared();
    ns::Locker lock(r.mutex);
    // emplace keeps an existing entry, so a second class with a name already taken cannot be found
    // by that name.
    r.byName.emplace(name_, this);
}

void Class::addProperty(std::string name, std::shared_ptr<const PropertyAccess> access) {
    // Recorded with this class as owner; property lookup searches each class's list in insertion
    // order.
    properties_.push_back(std::make_shared<const Property>(std::move(name), *this, std::move(access)));
}

// Instance

ns::Value Instance::valueForKey(std::string_view key) const {
    const Property* p = isa_->property(key);
    if (!p) return {};
    // The object is passed as the property's owning class sees it, not as isa_ does, so inherited
    // properties get the pointer their class expects.
    return p->get(selfAs(p->owner()));
}

bool Instance::setValueForKey(std::string_view key, const ns::Value& value, std::string* reason) {
    const Property* p = isa_->property(key);
    if (!p) {
        if (reason)
            *reason = "[<" + isa_->name() +
                      "> setValue:forUndefinedKey:]: this class is not key value "
                      "coding-compliant for the key " +
                      std::string(key) + ".";
        return false;
    }
    return p->set(selfAs(p->owner()), value, reason);
}

ns::Value Instance::perform(std::string_view operation, const ns::Array& arguments) {
    const Class* owner = nullptr;
    auto op = isa_->findOperation(operation, false, &owner);
    // findOperation sets owner whenever it returns an operation, so owner is dereferenced only
    // then.
    return op ? (*op)(selfAs(*owner), arguments) : ns::Value();
}

std::string Instance::description() const {
    char address[32];
    std::snprintf(address, sizeof address, "%p", self_.get());
    return "<" + isa_->name() + ": " + address + ">";
}

namespace detail {

const Class& platformClass(const char* name) {
    // Dereferenced without a check, so the name must be one the registry defines.
    return *Class::named(name);
}

std::string kindText(const ns::Value& value) {
    using Kind = ns::Value::Kind;
    switch (value.kind()) {
        case Kind::Nil:
            return "nil";
        case Kind::Null:
            return "null";
        case Kind::Bool:
        case Kind::Integer:
        case Kind::Double:
            return "a number";
        case Kind::String:
            return "a string";
        case Kind::Data:
            return "data";
        case Kind::Date:
            return "a date";
        case Kind::Array:
            return "an array";
        case Kind::Dictionary:
            return "a dictionary";
        case Kind::Object:
            break;
    }
    // Only objects reach here; when ofValue finds no class, the root class's name is used.
    const Class* c = Class::ofValue(value);
    return "an object of class " + (c ? c->name() : std::string("NSObject"));
}

}  // namespace detail

bool isKindOf(const ns::Value& value, const Class& cls) {
    // Nil has no class, so it is a kind of no class.
    const Class* c = Class::ofValue(value);
    return c && c->isSubclassOf(cls);
}

}  // namespace rt
