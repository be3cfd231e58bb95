/*
 * Checks how the model layer reads classes and keys. QVPropertyType turns a type code into flags
 * and a class. QVPropertyKey splits a key path into dictionary and array steps and reads one step
 * out of a value. The class walks stop at the platform's classes. Property lists and descriptors
 * are cached, and per-class setups are gathered up the hierarchy into totals that are kept until a
 * setup of the same key clears them. Types are cached per code and descriptors per declaration, so
 * several tests compare pointers to prove a value is reused. Tests that change a setup hand
 * UndoClassSetups the call that clears it.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "modelmap/NSObject_Property.h"
#include "modelmap/NSObject_QVClass.h"
#include "modelmap/NSObject_QVPropertyDeprecated.h"
#include "modelmap/QVFoundation.h"
#include "tests/modelmap/Models.h"

namespace {

TEST(MmPropertyType, FlagsFollowTheTypeCode) {
    // One row per type code: bare is what code() returns, the four flags follow, then the expected
    // class name (or nullptr when none), then whether that class is the platform's.
    struct Case {
        const char* code;
        const char* bare;
        bool id, number, boolean, kvcDisabled;
        const char* typeClass;
        bool fromFoundation;
    };
    // "B", "c" and "C" count as both number and bool. ":", the ivar and method pointers and an
    // empty code disable KVC. A bare "@" is the id type, but a quoted class name is not. "@\"\""
    // keeps its quotes because there is no name to strip.
    const Case cases[] = {
        {"@", "@", true, false, false, false, nullptr, false},
        {"i", "i", false, true, false, false, nullptr, false},
        {"I", "I", false, true, false, false, nullptr, false},
        {"Q", "Q", false, true, false, false, nullptr, false},
        {"q", "q", false, true, false, false, nullptr, false},
        {"f", "f", false, true, false, false, nullptr, false},
        {"d", "d", false, true, false, false, nullptr, false},
        {"B", "B", false, true, true, false, nullptr, false},
        {"c", "c", false, true, true, false, nullptr, false},
        {"C", "C", false, true, true, false, nullptr, false},
        {":", ":", false, false, false, true, nullptr, false},
        {"^{objc_ivar=}", "^{objc_ivar=}", false, false, false, true, nullptr, false},
        {"^{objc_method=}", "^{objc_method=}", false, false, false, true, nullptr, false},
        {"S", "S", false, true, false, false, nullptr, false},
        {"l", "l", false, true, false, false, nullptr, false},
        {"v", "v", false, false, false, false, nullptr, false},
        {"*", "*", false, false, false, false, nullptr, false},
        // The shortest class name, and quotes around no name at all.
        {"@\"X\"", "X", false, false, false, false, nullptr, false},
        {"@\"\"", "@\"\"", false, false, false, false, nullptr, false},
        {"", "", false, false, false, true, nullptr, false},
        {"@\"NSString\"", "NSString", false, false, false, false, "NSString", true},
        {"@\"NSMutableArray\"", "NSMutableArray", false, false, false, false, "NSMutableArray", true},
        {"@\"NSNumber\"", "NSNumber", false, true, false, false, "NSNumber", true},
        {"@\"MmTag\"", "MmTag", false, false, false, false, "MmTag", false},
        {"@\"NoSuchClass\"", "NoSuchClass", false, false, false, false, nullptr, false},
        {"@\"Bag\"", "Bag", false, false, false, false, nullptr, false},  // not the bool code
        // A block with its signature: an object, but no class name in quotes.
        {"@?<v@?>", "@?<v@?>", false, false, false, false, nullptr, false},
    };
    // For a name with no registered class, typeClass is nullptr even though code() still strips
    // the quotes.
    for (const auto& c : cases) {
        auto type = QVPropertyType::cachedTypeWithCode(std::string(c.code));
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->code(), c.bare) << c.code;
        EXPECT_EQ(type->isIdType(), c.id) << c.code;
        EXPECT_EQ(type->isNumberType(), c.number) << c.code;
        EXPECT_EQ(type->isBoolType(), c.boolean) << c.code;
        EXPECT_EQ(type->isKVCDisabled(), c.kvcDisabled) << c.code;
        EXPECT_EQ(type->typeClass(), c.typeClass ? rt::Class::named(c.typeClass) : nullptr) << c.code;
        EXPECT_EQ(type->isFromFoundation(), c.fromFoundation) << c.code;
        // The cache hands back the same object for the same code, so equality here is pointer
        // identity.
        EXPECT_EQ(QVPropertyType::cachedTypeWithCode(std::string(c.code)), type);  // one per code
    }
    // No code at all gives no type rather than a type for the empty code.
    EXPECT_EQ(QVPropertyType::cachedTypeWithCode(std::nullopt), nullptr);
}

TEST(MmPropertyKey, KeyStringsParseIntoSteps) {
    using K = QVPropertyKey;
    // A dot starts a dictionary step and each [n] an array step, so "a.b[0].c" gives four steps;
    // an empty string gives none.
    const std::pair<const char*, std::vector<QVPropertyKey>> cases[] = {
        {"name", {{"name", K::Dictionary}}},
        {"a.b[0].c", {{"a", K::Dictionary}, {"b", K::Dictionary}, {"0", K::Array}, {"c", K::Dictionary}}},
        {"list[1][2]", {{"list", K::Dictionary}, {"1", K::Array}, {"2", K::Array}}},
        {"[3]", {{"3", K::Array}}},
        {"info.a", {{"info", K::Dictionary}, {"a", K::Dictionary}}},
        {"a..b",
         {{"a", K::Dictionary}, {"", K::Dictionary}, {"b", K::Dictionary}}},  // an empty name is a step
        {"", {}},
    };
    for (const auto& [text, expected] : cases) {
        auto steps = QVProperty::propertyKeysWithStringKey(text);
        ASSERT_EQ(steps.size(), expected.size()) << text;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].name, expected[i].name) << text;
            EXPECT_EQ(steps[i].type, expected[i].type) << text;
        }
    }
    // valueInObject on an array step reads the element when the index is in range. It gives nil
    // for an index past the end, a negative index, a dictionary step on an array, or an array step
    // on a dictionary.
    ns::Value three = ns::Value::array({1, 2, 3});
    EXPECT_EQ((QVPropertyKey{"2", K::Array}).valueInObject(three), 3);
    EXPECT_EQ((QVPropertyKey{"5", K::Array}).valueInObject(three), ns::Value());
    EXPECT_EQ((QVPropertyKey{"-1", K::Array}).valueInObject(three), ns::Value());
    EXPECT_EQ((QVPropertyKey{"0", K::Dictionary}).valueInObject(three), ns::Value());
    EXPECT_EQ((QVPropertyKey{"a", K::Array}).valueInObject(ns::Value::dictionary({{"a", 1}})), ns::Value());
}

TEST(MmClasses, WalksStopAtThePlatformClasses) {
    // Collects the class names passed to the walk's callback in order; the stop flag is never set,
    // so the walk runs to its own end.
    auto visited = [](auto walk, const rt::Class& start) {
        std::vector<std::string> names;
        walk(start, [&](const rt::Class& c, bool&) { names.push_back(c.name()); });
        return names;
    };
    // mm_enumerateClasses stops before NSObject, but a platform class given as the start is still
    // visited once, as the NSMutableArray row shows; mm_enumerateAllClasses goes on to include
    // NSObject.
    EXPECT_EQ(visited(NSObject_QVClass::mm_enumerateClasses, cls("MmDerived")),
              (std::vector<std::string>{"MmDerived", "MmBase"}));
    EXPECT_EQ(visited(NSObject_QVClass::mm_enumerateClasses, cls("MmTag")),
              (std::vector<std::string>{"MmTag"}));
    EXPECT_EQ(visited(NSObject_QVClass::mm_enumerateAllClasses, cls("MmDerived")),
              (std::vector<std::string>{"MmDerived", "MmBase", "NSObject"}));
    EXPECT_EQ(visited(NSObject_QVClass::mm_enumerateClasses, cls("NSMutableArray")),
              (std::vector<std::string>{"NSMutableArray"}));

    // The set holds nine base classes. The root and subclasses of members such as
    // NSMutableDictionary and NSDecimalNumber also count as the platform's, while a null class
    // does not.
    EXPECT_EQ(QVFoundation::foundationClasses().size(), 9u);
    EXPECT_TRUE(QVFoundation::isClassFromFoundation(&rt::Class::root()));
    EXPECT_TRUE(QVFoundation::isClassFromFoundation(&cls("NSMutableDictionary")));
    EXPECT_TRUE(QVFoundation::isClassFromFoundation(&cls("NSDecimalNumber")));
    EXPECT_FALSE(QVFoundation::isClassFromFoundation(&cls("MmTag")));
    EXPECT_FALSE(QVFoundation::isClassFromFoundation(nullptr));
}

TEST(MmClasses, PropertyListsPutTheClassOwnPropertiesFirst) {
    std::vector<std::string> names;
    // Own properties come first ("extra" of MmDerived before "title" of MmBase), and setting stop
    // after two names ends the walk there.
    NSObject_QVPropertyDeprecated::enumerateProperties(cls("MmDerived"),
                                                       [&](const auto& property, bool& stop) {
                                                           names.push_back(property->name());
                                                           stop = names.size() == 2;
                                                       });
    EXPECT_EQ(names, (std::vector<std::string>{"extra", "title"}));
    // The full list has three entries and records for each the class that declares it; asking
    // again returns the same list pointer.
    auto list = NSObject_Property::properties(cls("MmDerived"));
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[1]->srcClass, &cls("MmBase"));
    EXPECT_EQ(NSObject_Property::properties(cls("MmDerived")), list);  // cached

    // propertyKey answers the replaced key ("id" for Id), the name itself when nothing replaces
    // it, an array when several alternatives are configured, and nil for an empty name.
    EXPECT_EQ(NSObject_Property::propertyKey(cls("MmGame"), "Id"), "id");
    EXPECT_EQ(NSObject_Property::propertyKey(cls("MmGame"), "grade"), "grade");
    EXPECT_EQ(NSObject_Property::propertyKey(cls("MmPaths"), "ident"), ns::Value::array({"id", "ID"}));
    EXPECT_EQ(NSObject_Property::propertyKey(cls("MmGame"), ""), ns::Value());
    // A class is given only for arrays whose element class was configured; "tags" is declared in
    // the model but has none set.
    EXPECT_EQ(NSObject_Property::propertyObjectClassInArray(cls("MmGame"), "others"), &cls("MmTag"));
    EXPECT_EQ(NSObject_Property::propertyObjectClassInArray(cls("MmGame"), "tags"),
              nullptr);  // declared, not configured

    UndoClassSetups undo;
    undo.add([] { NSObject_Property::mm_setupObjectClassInArray(cls("MmBase"), nullptr); });
    // A setup on the base class reaches the subclass. It names an unregistered class, so the
    // lookup gives nullptr, and it discards the cached property list, so a new pointer comes back.
    NSObject_QVPropertyDeprecated::setupObjectClassInArray(cls("MmBase"), [] {
        return ns::Value::dictionary({{"title", "NoSuch"}});
    });
    EXPECT_EQ(NSObject_Property::propertyObjectClassInArray(cls("MmDerived"), "title"), nullptr);
    EXPECT_NE(NSObject_Property::properties(cls("MmDerived")), list);  // setup empties the cache
}

// A descriptor handed out (to a hook, say) and then used on an object of an unrelated class finds no
// such property there: it reads nil and writes nothing.
TEST(MmClasses, ADescriptorUsedOnAnotherClassesObjectReadsAndWritesNothing) {
    // Takes MmTag's descriptor for "name" and applies it to an MmBase instance, which has no such
    // property.
    auto list = NSObject_Property::properties(cls("MmTag"));
    auto name = std::find_if(list->begin(), list->end(), [](const auto& p) { return p->name() == "name"; });
    ASSERT_NE(name, list->end());
    auto other = rt::Instance::make(MmBase{"kept", "text"});
    EXPECT_EQ((*name)->valueForObject(*other), ns::Value());
    std::string reason;
    // setValue reports success with no reason, yet neither field of the MmBase changes.
    EXPECT_TRUE((*name)->setValue("changed", *other, &reason));
    EXPECT_EQ(reason, "");
    EXPECT_EQ(other->as<MmBase>()->title, "kept");
    EXPECT_EQ(other->as<MmBase>()->body, "text");
}

// The descriptor of a declaration is made once: asking again answers the one the class's list holds,
// with the keys the class configured.
TEST(MmClasses, ADeclarationsDescriptorIsMadeOnce) {
    const rt::Class& game = cls("MmGame");
    auto list = NSObject_Property::properties(game);
    // front() of the class's own declarations is the first declared property, which is also the
    // first entry of the list built above.
    const rt::Property& declared = *game.properties().front();
    auto descriptor = QVProperty::cachedPropertyWithProperty(declared);
    EXPECT_EQ(descriptor, QVProperty::cachedPropertyWithProperty(declared));
    EXPECT_EQ(descriptor, list->front());
    // The descriptor holds one key path for MmGame, whose first step is the replaced key "id".
    ASSERT_EQ(descriptor->propertyKeysForClass(game).size(), 1u);
    EXPECT_EQ(descriptor->propertyKeysForClass(game)[0][0].name, "id");
}

TEST(MmClasses, TotalsGatherHooksAndSetupsUpTheHierarchy) {
    UndoClassSetups undo;
    undo.add([] {
        NSObject_QVClass::mm_setupIgnoredPropertyNames(cls("MmBase"), nullptr);
        NSObject_QVClass::mm_setupIgnoredPropertyNames(cls("MmDerived"), nullptr);
    });
    // Each class sets its own ignored name; the total for MmDerived lists its own names first,
    // then those of MmBase.
    NSObject_QVClass::mm_setupIgnoredPropertyNames(cls("MmBase"), [] { return ns::Value::array({"body"}); });
    NSObject_QVClass::mm_setupIgnoredPropertyNames(cls("MmDerived"),
                                                   [] { return ns::Value::array({"extra"}); });
    EXPECT_EQ(NSObject_QVClass::mm_totalIgnoredPropertyNames(cls("MmDerived")), (ns::Array{"extra", "body"}));
    // MmHooked's total comes from its hook rather than a setup, and no allowed names have been set
    // anywhere for MmDerived.
    EXPECT_EQ(NSObject_QVClass::mm_totalIgnoredPropertyNames(cls("MmHooked")), (ns::Array{"dropped"}));
    EXPECT_TRUE(NSObject_QVClass::mm_totalAllowedPropertyNames(cls("MmDerived")).empty());

    // Ignored properties are not filled from the JSON, so body and extra keep their defaults
    // though the input gives values for them.
    auto derived =
        NSObject_QVKeyValue::mm_objectWithKeyValues<MmDerived>(R"({"title": "t", "body": "b", "extra": 1})");
    EXPECT_EQ(derived->title, "t");
    EXPECT_EQ(derived->body, "");
    EXPECT_EQ(derived->extra, 0);

    // Clearing MmDerived's setup also drops its kept total, so the next total holds only the base
    // class's "body".
    NSObject_QVClass::mm_setupIgnoredPropertyNames(cls("MmDerived"), nullptr);  // clears, and the totals
    EXPECT_EQ(NSObject_QVClass::mm_totalIgnoredPropertyNames(cls("MmDerived")), (ns::Array{"body"}));
}

// Each of the platform's base classes counts as the platform's, and so do their subclasses.
TEST(MmClasses, EveryPlatformBaseClassIsThePlatforms) {
    // Base classes and a subclass (NSMutableArray) are checked alike through the same call.
    for (const char* name : {"NSURL", "NSDate", "NSValue", "NSData", "NSError", "NSArray", "NSDictionary",
                             "NSString", "NSAttributedString", "NSMutableArray", "NSNumber"})
        EXPECT_TRUE(QVFoundation::isClassFromFoundation(&cls(name))) << name;
}

}  // namespace

namespace {

// A hook that answers differently from one call to the next.
ns::Array driftingIgnored;
// Its hook returns the global driftingIgnored, so the test can change the hook's answer between
// calls.
struct MmDrifting {
    std::string first;
    std::string second;
    static ns::Array mm_ignoredPropertyNames() { return driftingIgnored; }
};
RT_PROPERTIES(MmDrifting, first, second)
RT_OPERATIONS(MmDrifting, mm_ignoredPropertyNames)

// A class's hook is asked once: its total is kept, whatever the hook answers later, until a setup of
// that key empties the store.
TEST(MmClasses, AHooksTotalIsKeptUntilASetupOfItsKey) {
    const rt::Class& drifting = cls("MmDrifting");
    // Clears any total kept from an earlier run of this test in the same process.
    NSObject_QVClass::mm_setupIgnoredPropertyNames(drifting, nullptr);  // whatever an earlier run kept
    driftingIgnored = {"first"};
    EXPECT_EQ(NSObject_QVClass::mm_totalIgnoredPropertyNames(drifting), (ns::Array{"first"}));
    driftingIgnored = {"second"};
    // The hook would now answer {"second"}, but the kept total from the first call is returned.
    EXPECT_EQ(NSObject_QVClass::mm_totalIgnoredPropertyNames(drifting), (ns::Array{"first"}));
    NSObject_QVClass::mm_setupIgnoredPropertyNames(drifting, nullptr);
    // After the setup empties the store, the hook is asked again and its new answer is kept.
    EXPECT_EQ(NSObject_QVClass::mm_totalIgnoredPropertyNames(drifting), (ns::Array{"second"}));
    // Leaves both the kept total and the global empty for any later run.
    NSObject_QVClass::mm_setupIgnoredPropertyNames(drifting, nullptr);
    driftingIgnored.clear();
}

}  // namespace
