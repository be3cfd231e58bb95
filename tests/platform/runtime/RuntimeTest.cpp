/*
 * Tests a reflection runtime in which registration macros record each model's class, its
 * properties in declared order and its class-side and instance-side operations, looked up by name
 * through `rt::Class::named` or by type through `rt::Class::of`. `rt::setValueForKey` converts an
 * `ns::Value` into the matching field or refuses it with a reason, and `rt::valueForKey` converts
 * the field back. `rt::Instance` wraps a model as an `ns::Object`, so nested models travel as
 * objects of their class. Classes also hold attached values keyed by name and type, while a
 * separate table associates values with owners held by `shared_ptr`.
 */
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cfloat>
#include <chrono>
#include <future>
#include <thread>

#include "platform/foundation/Error.h"
#include "platform/runtime/Associated.h"
#include "platform/runtime/Registration.h"

namespace {

// A nested model, used below as a property type, as an array element type and as a registered base
// that is not the first base.
struct RtAddress {
    std::string city;
    int zip = 0;
};
// The registration order, city then zip, is the order `properties()` reports.
RT_PROPERTIES(RtAddress, city, zip)

struct RtUser {
    // An untyped value field: its type code is a bare "@", and nil or null is stored as given.
    ns::Value code;
    std::string mesage;
    bool vip = false;
    char c = 0;
    unsigned char uc = 0;
    short s = 0;
    unsigned short us = 0;
    int i = 0;
    unsigned u = 0;
    long l = 0;
    unsigned long long ull = 0;
    float f = 0;
    double d = 0;
    std::optional<int> count;
    std::optional<std::string> nick;
    RtAddress address;
    std::vector<RtAddress> addresses;
    std::vector<std::string> tags;
    ns::Array list;
    ns::Dictionary info;
};
// The property list fixes the order checked by the expected table in the next test.
RT_PROPERTIES(RtUser, code, mesage, vip, c, uc, s, us, i, u, l, ull, f, d, count, nick, address, addresses,
              tags, list, info)

struct RtVipUser : RtUser {
    // The only property `RtVipUser` registers itself; the base's properties are reached through
    // its superclass.
    int level = 0;
    // Registered as a class-side operation, so only the class, not its instances, answers
    // "replaced".
    static ns::Dictionary replaced() { return {{"level", "lv"}}; }
    // Registered as an instance-side operation; `perform` converts its `ns::Array` arguments to
    // `std::string` and returns the result as a value.
    std::string greet(const std::string& who) const { return mesage + ", " + who; }
};
RT_PROPERTIES_DERIVED(RtVipUser, RtUser, level)
RT_OPERATIONS(RtVipUser, replaced, greet)

// A model whose registered base is not its first part: the base's members lie further in.
struct RtLabel {
    std::string label = "kept";
    double weight = 1;
};
// `RtLabel` comes first, so the `RtAddress` part starts at a nonzero offset inside the object.
struct RtLabelledAddress : RtLabel, RtAddress {
    int floor = 0;
};
// Only `RtAddress` is named as the base, so label and weight are not properties; access must be
// adjusted to the base part.
RT_PROPERTIES_DERIVED(RtLabelledAddress, RtAddress, floor)

TEST(RtProperties, ListsDeclaredPropertiesInOrderWithTypeCodes) {
    // Pairs each name with its encoding: scalars use single letters, and objects use "@" followed
    // by the quoted class, so `optional<int>` is NSNumber and every container is NSArray or
    // NSDictionary.
    const std::pair<const char*, const char*> expected[] = {
        {"code", "@"},
        {"mesage", "@\"NSString\""},
        {"vip", "B"},
        {"c", "c"},
        {"uc", "C"},
        {"s", "s"},
        {"us", "S"},
        {"i", "i"},
        {"u", "I"},
        {"l", "q"},
        {"ull", "Q"},
        {"f", "f"},
        {"d", "d"},
        {"count", "@\"NSNumber\""},
        {"nick", "@\"NSString\""},
        {"address", "@\"RtAddress\""},
        {"addresses", "@\"NSArray\""},
        {"tags", "@\"NSArray\""},
        {"list", "@\"NSArray\""},
        {"info", "@\"NSDictionary\""},
    };
    const rt::Class* cls = rt::Class::named("RtUser");
    ASSERT_NE(cls, nullptr);
    const auto& props = cls->properties();
    // The size is checked first, so the loop can index `expected` without reading past its end.
    ASSERT_EQ(props.size(), std::size(expected));
    for (std::size_t k = 0; k < props.size(); ++k) {
        EXPECT_EQ(props[k]->name(), expected[k].first);
        EXPECT_EQ(props[k]->typeEncoding(), expected[k].second) << expected[k].first;
        EXPECT_EQ(&props[k]->owner(), cls);
    }
    // The attribute string joins the type code, "N" and a backing name made of "V_" plus the
    // property name.
    EXPECT_EQ(cls->property("mesage")->attributes(), "T@\"NSString\",N,V_mesage");
    // The element class comes from the vector's element type; `ns::Array` has no fixed element
    // type, so "list" answers nullptr.
    EXPECT_EQ(cls->property("addresses")->elementClass(), rt::Class::named("RtAddress"));
    EXPECT_EQ(cls->property("tags")->elementClass(), rt::Class::named("NSString"));
    EXPECT_EQ(cls->property("list")->elementClass(), nullptr);
    // A class registered without a derived base hangs directly under the root class.
    EXPECT_EQ(cls->superclass(), &rt::Class::root());
}

TEST(RtProperties, SetsByNameFromNumbersAndStrings) {
    struct Case {
        const char* key;
        ns::Value in;
        ns::Value out;
    };
    // Integers from numbers or strings wrap, so 300 in a char gives 300-256=44, -1 in an unsigned
    // char gives 255, and "70000" in a short gives 70000-65536=4464. Doubles that are too large
    // saturate instead: 1e10 becomes 2147483647 in an int and ±infinity in a float. Strings parse
    // a leading number (" -7abc" gives -7, "abc" gives 0), and 3.9 truncates to 3.
    const Case cases[] = {
        {"i", "12", 12},
        {"i", " -7abc", -7},
        {"i", 3.9, 3},
        {"i", true, 1},
        {"i", "abc", 0},
        {"vip", "true", true},
        {"vip", "YES", true},
        {"vip", "0", false},
        {"vip", 2, true},
        {"c", 300, 44},
        {"uc", -1, 255},
        {"s", "70000", 4464},
        {"u", -1, 4294967295ll},
        {"l", "9223372036854775807", 9223372036854775807ll},
        {"f", "1.5", 1.5},
        {"f", 1e300, std::numeric_limits<double>::infinity()},
        {"f", -1e300, -std::numeric_limits<double>::infinity()},
        {"f", double(FLT_MAX), double(FLT_MAX)},
        {"i", 1e10, 2147483647},
        {"d", "2.25e2", 225.0},
        {"count", 5, 5},
        {"count", ns::Value::null(), ns::Value()},
        {"mesage", "hello", "hello"},
        {"nick", "n", "n"},
        {"code", ns::Value::null(), ns::Value::null()},
        {"tags", ns::Value::array({"a", "b"}), ns::Value::array({"a", "b"})},
        {"info", ns::Value::dictionary({{"k", 1}}), ns::Value::dictionary({{"k", 1}})},
    };
    // Each case gets a fresh user, so one conversion cannot leak into the next.
    for (const auto& c : cases) {
        RtUser user;
        std::string reason;
        EXPECT_TRUE(rt::setValueForKey(user, c.key, c.in, &reason)) << c.key << " " << reason;
        EXPECT_EQ(rt::valueForKey(user, c.key), c.out) << c.key << " from " << c.in.description();
    }
    // The overload without a reason pointer still writes the field.
    RtUser user;
    rt::setValueForKey(user, "i", "12");
    EXPECT_EQ(user.i, 12);
}

TEST(RtProperties, RefusesValuesThatDoNotFitAndSaysWhy) {
    struct Case {
        const char* key;
        ns::Value in;
        const char* reasonPart;
    };
    // Both nil and NSNull count as nil for scalars; strings are not accepted where a number is
    // expected for an optional property.
    const Case cases[] = {
        {"i", ns::Value(), "could not set nil as the value of a scalar"},
        {"i", ns::Value::null(), "could not set nil as the value of a scalar"},
        {"i", ns::Value::dictionary({{"a", 1}}), "a dictionary where a number is expected"},
        {"mesage", 5, "a number where a string is expected"},
        {"count", "5", "a string where a number is expected"},
        {"tags", ns::Value::array({"a", 1}), "element 1: a number where a string is expected"},
        {"tags", "a", "a string where an array is expected"},
        {"list", ns::Value::dictionary({{"a", 1}}), "a dictionary where an array is expected"},
        {"info", ns::Value::array({1}), "an array where a dictionary is expected"},
        {"address", ns::Value::dictionary({}), "where an object of class RtAddress is expected"},
        {"nosuch", 1, "not key value coding-compliant for the key nosuch"},
    };
    for (const auto& c : cases) {
        RtUser user;
        // Sentinel values: after each refusal they must be unchanged, which shows a refused write
        // leaves no partial result.
        user.i = 9;
        user.mesage = "kept";
        // With ["a", 1], element 0 would fit but element 1 fails, and "kept" must survive, so
        // arrays are checked whole before they are stored.
        user.tags = {"kept"};
        std::string reason;
        EXPECT_FALSE(rt::setValueForKey(user, c.key, c.in, &reason)) << c.key;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(user.i, 9);
        EXPECT_EQ(user.mesage, "kept");
        EXPECT_EQ(user.tags, std::vector<std::string>{"kept"});
    }
}

TEST(RtProperties, NilOrNullEmptiesObjectPropertiesAndIsRefusedByScalars) {
    // Plain nil and NSNull must behave alike for every object-like property.
    for (const ns::Value& none : {ns::Value(), ns::Value::null()}) {
        RtUser user;
        user.code = 5;
        user.mesage = "m";
        user.nick = "n";
        user.count = 3;
        user.address = {"Paris", 75};
        user.addresses = {{"A", 1}};
        user.tags = {"t"};
        user.list = {1};
        user.info = {{"k", 1}};
        user.i = 9;
        for (const char* key :
             {"code", "mesage", "nick", "count", "address", "addresses", "tags", "list", "info"}) {
            std::string reason;
            EXPECT_TRUE(rt::setValueForKey(user, key, none, &reason)) << key << " " << reason;
        }
        // The untyped field stores the value itself, so nil stays nil and null stays null.
        EXPECT_EQ(user.code, none);
        EXPECT_EQ(user.mesage, "");
        EXPECT_EQ(user.nick, std::nullopt);
        EXPECT_EQ(user.count, std::nullopt);
        EXPECT_EQ(user.address.city, "");
        EXPECT_EQ(user.address.zip, 0);
        EXPECT_TRUE(user.addresses.empty());
        EXPECT_TRUE(user.tags.empty());
        EXPECT_TRUE(user.list.empty());
        EXPECT_TRUE(user.info.empty());
        // Scalars still refuse nil after the object properties took it, and keep 9.
        EXPECT_FALSE(rt::setValueForKey(user, "i", none));
        EXPECT_EQ(user.i, 9);
    }
}

// Through the object interface, an unknown key reads back nil, and the refusal text names the
// selector or the class and key.
TEST(RtProperties, AnObjectSaysWhyItRefusesAKeyOrAValue) {
    auto object = rt::Class::named("RtUser")->create();
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->valueForKey("nosuch"), ns::Value());
    std::string reason;
    EXPECT_FALSE(object->setValueForKey("nosuch", 1, &reason));
    EXPECT_NE(reason.find("setValue:forUndefinedKey:"), std::string::npos) << reason;
    EXPECT_FALSE(object->setValueForKey("i", ns::Value::array({}), &reason));
    EXPECT_NE(reason.find("[<RtUser> setValue:forKey:]: the value for the key i is not accepted"),
              std::string::npos)
        << reason;
    // Without a place for the reason, the answer alone.
    EXPECT_FALSE(object->setValueForKey("nosuch", 1));
    EXPECT_FALSE(object->setValueForKey("i", ns::Value::array({})));
    RtUser user;
    EXPECT_FALSE(rt::setValueForKey(user, "nosuch", 1));
    EXPECT_EQ(rt::valueForKey(user, "nosuch"), ns::Value());
    // The object keeps working after refusals and accepts a fitting value.
    EXPECT_TRUE(object->setValueForKey("i", 4));
    EXPECT_EQ(object->valueForKey("i"), 4);
}

TEST(RtProperties, NestedModelsTravelAsObjectsOfTheirClass) {
    RtUser user;
    user.address = {"Paris", 75};
    user.addresses = {{"A", 1}, {"B", 2}};
    // A nested model reads back as an `RtAddress` instance, not as a dictionary.
    ns::Value address = rt::valueForKey(user, "address");
    ASSERT_TRUE(rt::isKindOf(address, *rt::Class::named("RtAddress")));
    EXPECT_EQ(rt::Instance::from(address)->valueForKey("city"), "Paris");

    // The string "12" converts to the int zip when set, so the copy below sees 12.
    auto made = rt::Class::named("RtAddress")->create();
    made->setValueForKey("city", "Rome");
    made->setValueForKey("zip", "12");
    RtUser other;
    // Writing a nested model takes an instance of its class and copies its fields into the struct
    // member.
    ASSERT_TRUE(rt::setValueForKey(other, "address", ns::Value(std::shared_ptr<ns::Object>(made))));
    EXPECT_EQ(other.address.city, "Rome");
    EXPECT_EQ(other.address.zip, 12);

    // An array of models reads back as an array of instances and can be written back unchanged.
    ns::Value list = rt::valueForKey(user, "addresses");
    ASSERT_EQ(list.count(), 2u);
    EXPECT_EQ(rt::Instance::from(list[1])->valueForKey("zip"), 2);
    ASSERT_TRUE(rt::setValueForKey(other, "addresses", list));
    ASSERT_EQ(other.addresses.size(), 2u);
    EXPECT_EQ(other.addresses[0].city, "A");
}

TEST(RtClasses, DerivedClassWalksToItsBaseAndCreatesByName) {
    const rt::Class* vip = rt::Class::named("RtVipUser");
    const rt::Class* user = rt::Class::named("RtUser");
    ASSERT_TRUE(vip && user);
    EXPECT_EQ(vip->superclass(), user);
    EXPECT_TRUE(vip->isSubclassOf(*user));
    EXPECT_TRUE(vip->isSubclassOf(rt::Class::root()));
    EXPECT_FALSE(user->isSubclassOf(*vip));
    // `properties()` lists only the class's own property, while `property()` finds the base's
    // through the superclass, as the same pointer.
    ASSERT_EQ(vip->properties().size(), 1u);
    EXPECT_EQ(vip->property("mesage"), user->property("mesage"));
    EXPECT_EQ(rt::Class::named("NoSuchClass"), nullptr);

    auto object = vip->create();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isKindOf(*user));
    EXPECT_TRUE(object->setValueForKey("mesage", "hi"));
    EXPECT_TRUE(object->setValueForKey("level", "3"));
    // `as<T>` gives a typed view of the created object; an unrelated type gives nullptr.
    EXPECT_EQ(object->as<RtVipUser>()->level, 3);
    EXPECT_EQ(object->as<RtUser>()->mesage, "hi");
    EXPECT_EQ(object->as<RtAddress>(), nullptr);

    // Operations: class-side and instance-side, inherited by name.
    EXPECT_TRUE(vip->respondsTo("replaced"));
    // Operations are inherited only downward: the base class does not answer its subclass's
    // operation.
    EXPECT_FALSE(user->respondsTo("replaced"));
    EXPECT_TRUE(object->respondsTo("greet"));
    EXPECT_EQ(vip->perform("replaced"), ns::Value::dictionary({{"level", "lv"}}));
    EXPECT_EQ(object->perform("greet", {"bob"}), "hi, bob");
    // Arguments that cannot convert, or an unknown operation, give nil; a missing argument
    // converts from nil to an empty string, so the result is "hi, ".
    EXPECT_EQ(object->perform("greet", {5}), ns::Value());  // arguments that do not fit
    EXPECT_EQ(object->perform("nosuch"), ns::Value());
    EXPECT_EQ(object->perform("greet"), "hi, ") << "a missing argument is nil";

    // Class-side and instance-side operations answer on their own side only.
    EXPECT_FALSE(vip->instancesRespondTo("replaced"));
    EXPECT_FALSE(vip->respondsTo("greet"));
    EXPECT_EQ(vip->perform("greet"), ns::Value());
    EXPECT_EQ(object->perform("replaced"), ns::Value());
}

TEST(RtClasses, ABaseThatIsNotTheFirstPartIsReadAndWrittenInPlace) {
    RtLabelledAddress made;
    // Free functions on a plain `RtLabelledAddress` must land in its `RtAddress` part and leave
    // the `RtLabel` fields at their defaults.
    ASSERT_TRUE(rt::setValueForKey(made, "city", "Oslo"));
    ASSERT_TRUE(rt::setValueForKey(made, "zip", 150));
    ASSERT_TRUE(rt::setValueForKey(made, "floor", 3));
    EXPECT_EQ(made.city, "Oslo");
    EXPECT_EQ(made.zip, 150);
    EXPECT_EQ(made.floor, 3);
    EXPECT_EQ(made.label, "kept");
    EXPECT_EQ(made.weight, 1);
    EXPECT_EQ(rt::valueForKey(made, "city"), "Oslo");

    const rt::Class* cls = rt::Class::named("RtLabelledAddress");
    ASSERT_NE(cls, nullptr);
    auto object = cls->create();
    ASSERT_TRUE(object->setValueForKey("city", "Rome"));
    EXPECT_EQ(object->valueForKey("city"), "Rome");
    auto whole = object->as<RtLabelledAddress>();
    auto base = object->as<RtAddress>();
    ASSERT_TRUE(whole && base);
    // `as<RtAddress>` returns the adjusted base pointer that `static_cast` gives, not the start of
    // the object.
    EXPECT_EQ(base.get(), static_cast<RtAddress*>(whole.get()));
    EXPECT_EQ(whole->city, "Rome");
    EXPECT_EQ(whole->label, "kept");

    // Copied into a property of the base's class: the base's part only.
    RtUser user;
    // Copying into a property of type `RtAddress` takes only the city and zip of the base part.
    ASSERT_TRUE(rt::setValueForKey(user, "address", ns::Value(std::shared_ptr<ns::Object>(object))));
    EXPECT_EQ(user.address.city, "Rome");
}

// Registering `RtAddress` again returns true but adds no property.
TEST(RtClasses, ARegistrationSeenAgainChangesNothing) {
    rt::Class& cls = rt::Class::of<RtAddress>();
    const std::size_t properties = cls.properties().size();
    // As when a second translation unit includes the registration.
    EXPECT_TRUE((rt::detail::registerClass<RtAddress, rt::NSObject>(
        "RtAddress", {rt::detail::property<RtAddress>("city", &RtAddress::city)})));
    EXPECT_EQ(cls.properties().size(), properties);
    // `define` on a class that is already defined keeps its name, superclass and ability to
    // create, and registers no new name.
    cls.define("RtRenamedAddress", nullptr, nullptr, {});
    EXPECT_EQ(cls.name(), "RtAddress");
    EXPECT_EQ(cls.superclass(), &rt::Class::root());
    EXPECT_TRUE(cls.canCreate());
    EXPECT_EQ(rt::Class::named("RtRenamedAddress"), nullptr);
    EXPECT_EQ(rt::Class::named("RtAddress"), &cls);
}

// Each kind of `ns::Value` maps to a platform class name, and a wrapped model maps to its
// registered class.
TEST(RtClasses, PlatformValuesAnswerTheirClasses) {
    const std::pair<ns::Value, const char*> cases[] = {
        {"s", "NSString"},
        {1, "NSNumber"},
        {true, "NSNumber"},
        {2.5, "NSNumber"},
        {ns::Value::null(), "NSNull"},
        {ns::Value::array({}), "NSArray"},
        {ns::Value::dictionary({}), "NSDictionary"},
        {ns::Data{1}, "NSData"},
        {ns::Value(std::shared_ptr<ns::Object>(rt::Instance::make(RtAddress{}))), "RtAddress"},
    };
    for (const auto& [value, name] : cases) EXPECT_EQ(rt::Class::ofValue(value)->name(), name);
    // An empty value has no class at all, so the result is nullptr and not the root.
    EXPECT_EQ(rt::Class::ofValue(ns::Value()), nullptr);
    EXPECT_TRUE(rt::Class::named("NSMutableArray")->isSubclassOf(*rt::Class::named("NSArray")));
    EXPECT_TRUE(rt::Class::named("NSDecimalNumber")->isSubclassOf(*rt::Class::named("NSNumber")));
    // Platform classes such as NSString are known by name but cannot be created.
    EXPECT_FALSE(rt::Class::named("NSString")->canCreate());
    EXPECT_EQ(rt::Class::named("NSString")->create(), nullptr);
    // Objects that are no model: errors answer NSError, the rest the root class.
    EXPECT_EQ(rt::Class::ofValue(ns::errorValue(ns::Error("D", 1)))->name(), "NSError");
    // An `ns::Object` that is neither a model nor an error falls back to the root class.
    struct Plain : ns::Object {};
    const ns::Value plain(std::shared_ptr<ns::Object>(std::make_shared<Plain>()));
    EXPECT_EQ(rt::Class::ofValue(plain), &rt::Class::root());
    EXPECT_TRUE(rt::isKindOf(plain, rt::Class::root()));
    // nil is no kind of anything, not even the root class.
    EXPECT_FALSE(rt::isKindOf(ns::Value(), rt::Class::root()));
}

// Plug-in classes: an abstract protocol with optional hooks and a class found by name.
class RtPlugNodes {
public:
    virtual ~RtPlugNodes() = default;
    // The default answers no hook, so hooks are optional and a plug-in overrides only the ones it
    // has.
    virtual bool respondsTo(std::string_view) const { return false; }
};
// Registered with no properties, only so that it can be found and used as a base.
RT_CLASS(RtPlugNodes, rt::NSObject)

class RtLoginPlugin : public RtPlugNodes {
public:
    // A function-local static, so every call returns the same object; the class-side operation
    // below exposes it to `perform`.
    static RtLoginPlugin& sharedInstance() {
        static RtLoginPlugin shared;
        return shared;
    }
    bool respondsTo(std::string_view hook) const override { return hook == "checkLoginResult"; }
    int calls = 0;
};
RT_CLASS(RtLoginPlugin, RtPlugNodes)
RT_OPERATIONS(RtLoginPlugin, sharedInstance)

TEST(RtClasses, PlugInsAreFoundByNameAndSeenThroughTheirProtocol) {
    const rt::Class* cls = rt::Class::named("RtLoginPlugin");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(cls->isSubclassOf(*rt::Class::named("RtPlugNodes")));

    auto created = cls->create();
    // `as<RtPlugNodes>` reaches the plug-in through its protocol type, and virtual dispatch
    // answers with the plug-in's hooks.
    auto plugin = created->as<RtPlugNodes>();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->respondsTo("checkLoginResult"));
    EXPECT_FALSE(plugin->respondsTo("other"));

    ASSERT_TRUE(cls->respondsTo("sharedInstance"));
    auto shared = rt::Instance::from(cls->perform("sharedInstance"));
    ASSERT_NE(shared, nullptr);
    // The performed result wraps the singleton itself, so its address matches.
    EXPECT_EQ(shared->as<RtLoginPlugin>().get(), &RtLoginPlugin::sharedInstance());  // not a copy

    // An object shared through its protocol type still answers its own class.
    std::shared_ptr<RtPlugNodes> asBase = std::make_shared<RtLoginPlugin>();
    // `share` on a base-typed pointer still reports the dynamic class `RtLoginPlugin`.
    EXPECT_EQ(&rt::Instance::share(asBase)->isa(), cls);
}

TEST(RtClasses, ValuesAttachedToAClassAreTypedAndPerClass) {
    rt::Class& cls = rt::Class::of<RtUser>();
    // Attached values are keyed by name and read back by type: a different type, or a subclass,
    // sees nothing.
    cls.attach("config", std::make_shared<ns::Dictionary>(ns::Dictionary{{"a", 1}}));
    ASSERT_NE(cls.attached<ns::Dictionary>("config"), nullptr);
    EXPECT_EQ((*cls.attached<ns::Dictionary>("config"))["a"], 1);
    EXPECT_EQ(cls.attached<std::string>("config"), nullptr);  // another type
    EXPECT_EQ(rt::Class::of<RtVipUser>().attached<ns::Dictionary>("config"), nullptr);
    cls.detach("config");
    EXPECT_EQ(cls.attached<ns::Dictionary>("config"), nullptr);
}

// Four threads attach values and replace and perform an operation at the same time; each "n" key
// is written only by its own thread, so "n3" ends at the last k, 199.
TEST(RtClasses, OperationsAndAttachedValuesAreSafeAcrossThreads) {
    rt::Class& cls = rt::Class::of<RtAddress>();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&cls, t] {
            for (int k = 0; k < 200; ++k) {
                cls.attach("n" + std::to_string(t), std::make_shared<int>(k));
                cls.addClassOperation("op", [k](void*, const ns::Array&) { return ns::Value(k); });
                (void)cls.perform("op");
                (void)cls.attached<int>("n0");
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(*cls.attached<int>("n3"), 199);
}

// Associated values are keyed by owner and key; a different owner or key gives an empty
// `std::any`.
TEST(RtAssociated, ValuesFollowTheirOwnerOnly) {
    auto owner = std::make_shared<int>(1);
    rt::setAssociatedObject(owner, "clickBlock", std::string("block"));
    EXPECT_EQ(std::any_cast<std::string>(rt::associatedObject(owner, "clickBlock")), "block");
    EXPECT_FALSE(rt::associatedObject(owner, "other").has_value());

    auto other = std::make_shared<int>(2);
    EXPECT_FALSE(rt::associatedObject(other, "clickBlock").has_value());

    // A non-retaining association: the value is a weak pointer.
    auto header = std::make_shared<std::string>("header");
    // Storing a `weak_ptr` does not keep the header alive, so it has expired once the caller
    // resets it.
    rt::setAssociatedObject(owner, "QV_header", std::weak_ptr<std::string>(header));
    header.reset();
    EXPECT_TRUE(
        std::any_cast<std::weak_ptr<std::string>>(rt::associatedObject(owner, "QV_header")).expired());

    // Storing an empty `std::any` removes the key.
    rt::setAssociatedObject(owner, "clickBlock", std::any());
    EXPECT_FALSE(rt::associatedObject(owner, "clickBlock").has_value());

    // Another owner at the same address (its own control block) never sees them either.
    auto object = std::make_shared<int>(4);
    // An aliasing pointer with a no-op deleter has its own control block, so the same address is
    // still a different owner.
    std::shared_ptr<int> unowned(object.get(), [](int*) {});
    rt::setAssociatedObject(object, "k", 4);
    EXPECT_FALSE(rt::associatedObject(unowned, "k").has_value());

    // A new object at a dead owner's address never sees the old values.
    const void* address = owner.get();
    rt::setAssociatedObject(owner, "k", 1);
    owner.reset();
    // The check runs only if the allocator reuses the address within 64 tries; otherwise the test
    // passes without it.
    for (int tries = 0; tries < 64; ++tries) {
        auto fresh = std::make_shared<int>(3);
        if (fresh.get() == address) {
            EXPECT_FALSE(rt::associatedObject(fresh, "k").has_value());
            break;
        }
    }
}

TEST(RtAssociated, NoOwnerHoldsNothingAndRemovingAllDropsEveryValueOfItsOwner) {
    // A null owner is ignored, both when setting and when reading.
    rt::setAssociatedObject(std::shared_ptr<int>(), "k", 1);
    EXPECT_FALSE(rt::associatedObject(std::shared_ptr<int>(), "k").has_value());

    auto owner = std::make_shared<int>(1);
    auto other = std::make_shared<int>(2);
    rt::setAssociatedObject(owner, "a", 1);
    rt::setAssociatedObject(owner, "b", 2);
    rt::setAssociatedObject(other, "a", 3);
    // Removing all values affects only this owner; other's "a" stays 3.
    rt::removeAssociatedObjects(owner);
    EXPECT_FALSE(rt::associatedObject(owner, "a").has_value());
    EXPECT_FALSE(rt::associatedObject(owner, "b").has_value());
    EXPECT_EQ(std::any_cast<int>(rt::associatedObject(other, "a")), 3);
    rt::removeAssociatedObjects(owner);  // again: nothing left to drop

    // Removing a key from an owner that holds nothing is harmless.
    auto bare = std::make_shared<int>(3);
    // Removing a key from an owner with no entries does not fail.
    rt::setAssociatedObject(bare, "a", std::any());
    EXPECT_FALSE(rt::associatedObject(bare, "a").has_value());
}

// A dead owner's value stays held until later set calls sweep the table; the loop stops at 100000
// owners so it cannot run for ever.
TEST(RtAssociated, ValuesOfDeadOwnersAreReleasedAsTheTableIsUsed) {
    auto value = std::make_shared<int>(7);
    std::weak_ptr<int> watched = value;
    {
        // Of another size than the owners below, so that none of them takes its address.
        auto dead = std::make_shared<std::array<char, 256>>();
        rt::setAssociatedObject(dead, "v", value);
    }
    value.reset();
    EXPECT_FALSE(watched.expired()) << "held by the table until a sweep";
    std::vector<std::shared_ptr<int>> live;
    while (!watched.expired() && live.size() < 100000) {
        live.push_back(std::make_shared<int>(0));
        rt::setAssociatedObject(live.back(), "v", 1);
    }
    EXPECT_TRUE(watched.expired()) << "after " << live.size() << " more owners";
}

// Reads another owner's value as it goes, as a value whose owner cleans up on release does.
struct RtReaderOnRelease {
    RtReaderOnRelease(std::weak_ptr<int> w, std::shared_ptr<std::atomic<int>> r)
        : witness(std::move(w)), released(std::move(r)) {}
    // Not copyable, so only the shared instances exist and each release is counted once.
    RtReaderOnRelease(const RtReaderOnRelease&) = delete;
    std::weak_ptr<int> witness;
    std::shared_ptr<std::atomic<int>> released;
    ~RtReaderOnRelease() {
        if (auto w = witness.lock()) (void)rt::associatedObject(w, "other");
        (void)rt::Class::of<RtAddress>().attached<int>("other");
        ++*released;
    }
};

// Seven releases are expected: replace, remove and remove-all make 3, the dead owner's sweep makes
// the 4th, then replace, detach and a null attach on the class make 3 more.
TEST(RtAssociated, AValueMayUseTheTablesWhenItIsLetGo) {
    auto witness = std::make_shared<int>(0);
    auto released = std::make_shared<std::atomic<int>>(0);
    auto reader = [&] { return std::make_shared<RtReaderOnRelease>(witness, released); };
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    // On a thread of its own, so that a table that deadlocks fails the test instead of hanging it.
    std::thread worker([&] {
        auto owner = std::make_shared<int>(1);
        rt::setAssociatedObject(owner, "r", reader());
        rt::setAssociatedObject(owner, "r", 2);  // replaced
        rt::setAssociatedObject(owner, "r", reader());
        rt::setAssociatedObject(owner, "r", std::any());  // removed
        rt::setAssociatedObject(owner, "r", reader());
        rt::removeAssociatedObjects(owner);  // all removed
        {
            auto dead = std::make_shared<std::array<char, 256>>();
            rt::setAssociatedObject(dead, "r", reader());
        }
        std::vector<std::shared_ptr<int>> live;  // swept with the dead owners' values
        // Keep adding owners until the sweep releases the dead owner's reader, the 4th release.
        while (*released < 4 && live.size() < 100000) {
            live.push_back(std::make_shared<int>(0));
            rt::setAssociatedObject(live.back(), "v", 1);
        }
        const rt::Class& cls = rt::Class::of<RtAddress>();
        cls.attach("reader", reader());
        cls.attach("reader", std::make_shared<int>(1));  // replaced
        cls.attach("reader", reader());
        cls.detach("reader");
        cls.attach("reader", reader());
        // Attaching a null `shared_ptr` removes the entry and releases the reader it held.
        cls.attach("reader", std::shared_ptr<int>());  // removed
        finished.set_value();
    });
    // The worker gets up to 60 seconds; if it is stuck, it is detached so the test can report
    // failure instead of hanging on join.
    if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        worker.detach();  // stuck on a lock it holds itself
        FAIL() << "a value let go under the table's lock deadlocked";
    }
    worker.join();
    EXPECT_EQ(*released, 7);
}

}  // namespace
