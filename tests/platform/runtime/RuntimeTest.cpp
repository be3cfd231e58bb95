#include <gtest/gtest.h>

#include <thread>

#include "platform/runtime/Associated.h"
#include "platform/runtime/Registration.h"

namespace {

struct RtAddress {
    std::string city;
    int zip = 0;
};
RT_PROPERTIES(RtAddress, city, zip)

struct RtUser {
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
RT_PROPERTIES(RtUser, code, mesage, vip, c, uc, s, us, i, u, l, ull, f, d, count, nick, address, addresses,
              tags, list, info)

struct RtVipUser : RtUser {
    int level = 0;
    static ns::Dictionary replaced() { return {{"level", "lv"}}; }
    std::string greet(const std::string& who) const { return mesage + ", " + who; }
};
RT_PROPERTIES_DERIVED(RtVipUser, RtUser, level)
RT_OPERATIONS(RtVipUser, replaced, greet)

TEST(RtProperties, ListsDeclaredPropertiesInOrderWithTypeCodes) {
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
    ASSERT_EQ(props.size(), std::size(expected));
    for (std::size_t k = 0; k < props.size(); ++k) {
        EXPECT_EQ(props[k]->name(), expected[k].first);
        EXPECT_EQ(props[k]->typeEncoding(), expected[k].second) << expected[k].first;
        EXPECT_EQ(&props[k]->owner(), cls);
    }
    EXPECT_EQ(cls->property("mesage")->attributes(), "T@\"NSString\",N,V_mesage");
    EXPECT_EQ(cls->property("addresses")->elementClass(), rt::Class::named("RtAddress"));
    EXPECT_EQ(cls->property("tags")->elementClass(), rt::Class::named("NSString"));
    EXPECT_EQ(cls->property("list")->elementClass(), nullptr);
    EXPECT_EQ(cls->superclass(), &rt::Class::root());
}

TEST(RtProperties, SetsByNameFromNumbersAndStrings) {
    struct Case {
        const char* key;
        ns::Value in;
        ns::Value out;
    };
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
        {"d", "2.25e2", 225.0},
        {"count", 5, 5},
        {"count", ns::Value::null(), ns::Value()},
        {"mesage", "hello", "hello"},
        {"nick", "n", "n"},
        {"code", ns::Value::null(), ns::Value::null()},
        {"tags", ns::Value::array({"a", "b"}), ns::Value::array({"a", "b"})},
        {"info", ns::Value::dictionary({{"k", 1}}), ns::Value::dictionary({{"k", 1}})},
    };
    for (const auto& c : cases) {
        RtUser user;
        std::string reason;
        EXPECT_TRUE(rt::setValueForKey(user, c.key, c.in, &reason)) << c.key << " " << reason;
        EXPECT_EQ(rt::valueForKey(user, c.key), c.out) << c.key << " from " << c.in.description();
    }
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
    const Case cases[] = {
        {"i", ns::Value(), "nil"},
        {"i", ns::Value::null(), "nil"},
        {"i", ns::Value::dictionary({{"a", 1}}), "a dictionary where a number is expected"},
        {"mesage", 5, "a number where a string is expected"},
        {"count", "5", "a string where a number is expected"},
        {"tags", ns::Value::array({"a", 1}), "element 1: a number where a string is expected"},
        {"address", ns::Value::dictionary({}), "where an object of class RtAddress is expected"},
        {"nosuch", 1, "not key value coding-compliant for the key nosuch"},
    };
    for (const auto& c : cases) {
        RtUser user;
        user.i = 9;
        user.mesage = "kept";
        user.tags = {"kept"};
        std::string reason;
        EXPECT_FALSE(rt::setValueForKey(user, c.key, c.in, &reason)) << c.key;
        EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << reason;
        EXPECT_EQ(user.i, 9);
        EXPECT_EQ(user.mesage, "kept");
        EXPECT_EQ(user.tags, std::vector<std::string>{"kept"});
    }
}

TEST(RtProperties, NestedModelsTravelAsObjectsOfTheirClass) {
    RtUser user;
    user.address = {"Paris", 75};
    user.addresses = {{"A", 1}, {"B", 2}};
    ns::Value address = rt::valueForKey(user, "address");
    ASSERT_TRUE(rt::isKindOf(address, *rt::Class::named("RtAddress")));
    EXPECT_EQ(rt::Instance::from(address)->valueForKey("city"), "Paris");

    auto made = rt::Class::named("RtAddress")->create();
    made->setValueForKey("city", "Rome");
    made->setValueForKey("zip", "12");
    RtUser other;
    ASSERT_TRUE(rt::setValueForKey(other, "address", ns::Value(std::shared_ptr<ns::Object>(made))));
    EXPECT_EQ(other.address.city, "Rome");
    EXPECT_EQ(other.address.zip, 12);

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
    ASSERT_EQ(vip->properties().size(), 1u);
    EXPECT_EQ(vip->property("mesage"), user->property("mesage"));
    EXPECT_EQ(rt::Class::named("NoSuchClass"), nullptr);

    auto object = vip->create();
    ASSERT_NE(object, nullptr);
    EXPECT_TRUE(object->isKindOf(*user));
    EXPECT_TRUE(object->setValueForKey("mesage", "hi"));
    EXPECT_TRUE(object->setValueForKey("level", "3"));
    EXPECT_EQ(object->as<RtVipUser>()->level, 3);
    EXPECT_EQ(object->as<RtUser>()->mesage, "hi");
    EXPECT_EQ(object->as<RtAddress>(), nullptr);

    // Operations: class-side and instance-side, inherited by name.
    EXPECT_TRUE(vip->respondsTo("replaced"));
    EXPECT_FALSE(user->respondsTo("replaced"));
    EXPECT_TRUE(object->respondsTo("greet"));
    EXPECT_EQ(vip->perform("replaced"), ns::Value::dictionary({{"level", "lv"}}));
    EXPECT_EQ(object->perform("greet", {"bob"}), "hi, bob");
    EXPECT_EQ(object->perform("greet", {5}), ns::Value());  // arguments that do not fit
    EXPECT_EQ(object->perform("nosuch"), ns::Value());
}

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
    EXPECT_EQ(rt::Class::ofValue(ns::Value()), nullptr);
    EXPECT_TRUE(rt::Class::named("NSMutableArray")->isSubclassOf(*rt::Class::named("NSArray")));
    EXPECT_TRUE(rt::Class::named("NSDecimalNumber")->isSubclassOf(*rt::Class::named("NSNumber")));
    EXPECT_FALSE(rt::Class::named("NSString")->canCreate());
    EXPECT_FALSE(rt::isKindOf(ns::Value(), rt::Class::root()));
}

// Plug-in classes: an abstract protocol with optional hooks and a class found by name.
class RtPlugNodes {
public:
    virtual ~RtPlugNodes() = default;
    virtual bool respondsTo(std::string_view) const { return false; }
};
RT_CLASS(RtPlugNodes, rt::NSObject)

class RtLoginPlugin : public RtPlugNodes {
public:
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
    auto plugin = created->as<RtPlugNodes>();
    ASSERT_NE(plugin, nullptr);
    EXPECT_TRUE(plugin->respondsTo("checkLoginResult"));
    EXPECT_FALSE(plugin->respondsTo("other"));

    ASSERT_TRUE(cls->respondsTo("sharedInstance"));
    auto shared = rt::Instance::from(cls->perform("sharedInstance"));
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->as<RtLoginPlugin>().get(), &RtLoginPlugin::sharedInstance());  // not a copy

    // An object shared through its protocol type still answers its own class.
    std::shared_ptr<RtPlugNodes> asBase = std::make_shared<RtLoginPlugin>();
    EXPECT_EQ(&rt::Instance::share(asBase)->isa(), cls);
}

TEST(RtClasses, ValuesAttachedToAClassAreTypedAndPerClass) {
    rt::Class& cls = rt::Class::of<RtUser>();
    cls.attach("config", std::make_shared<ns::Dictionary>(ns::Dictionary{{"a", 1}}));
    ASSERT_NE(cls.attached<ns::Dictionary>("config"), nullptr);
    EXPECT_EQ((*cls.attached<ns::Dictionary>("config"))["a"], 1);
    EXPECT_EQ(cls.attached<std::string>("config"), nullptr);  // another type
    EXPECT_EQ(rt::Class::of<RtVipUser>().attached<ns::Dictionary>("config"), nullptr);
    cls.detach("config");
    EXPECT_EQ(cls.attached<ns::Dictionary>("config"), nullptr);
}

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

TEST(RtAssociated, ValuesFollowTheirOwnerOnly) {
    auto owner = std::make_shared<int>(1);
    rt::setAssociatedObject(owner, "clickBlock", std::string("block"));
    EXPECT_EQ(std::any_cast<std::string>(rt::associatedObject(owner, "clickBlock")), "block");
    EXPECT_FALSE(rt::associatedObject(owner, "other").has_value());

    auto other = std::make_shared<int>(2);
    EXPECT_FALSE(rt::associatedObject(other, "clickBlock").has_value());

    // A non-retaining association: the value is a weak pointer.
    auto header = std::make_shared<std::string>("header");
    rt::setAssociatedObject(owner, "QV_header", std::weak_ptr<std::string>(header));
    header.reset();
    EXPECT_TRUE(
        std::any_cast<std::weak_ptr<std::string>>(rt::associatedObject(owner, "QV_header")).expired());

    rt::setAssociatedObject(owner, "clickBlock", std::any());
    EXPECT_FALSE(rt::associatedObject(owner, "clickBlock").has_value());

    // A new object at a dead owner's address never sees the old values.
    const void* address = owner.get();
    rt::setAssociatedObject(owner, "k", 1);
    owner.reset();
    for (int tries = 0; tries < 64; ++tries) {
        auto fresh = std::make_shared<int>(3);
        if (fresh.get() == address) {
            EXPECT_FALSE(rt::associatedObject(fresh, "k").has_value());
            break;
        }
    }
}

}  // namespace
