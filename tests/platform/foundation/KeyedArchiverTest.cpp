/*
 * Exercises the keyed archiver and unarchiver. Plain values, Coding objects and Error values go in
 * through archivedDataWithRootObject and must come back equal, with their kind and shared
 * references intact. The archive is a binary property list that holds "$archiver", "$version",
 * "$top" and "$objects". In it, objects point to each other by {"CF$UID": n}, an index into
 * "$objects". Custom classes decode through factories given to KeyedUnarchiver::registerClass, and
 * the fixture registers KxPoint before each of its tests. Archives written by hand in XML feed the
 * unarchiver damaged layouts, and each must be refused with CoderReadCorruptError and a reason in
 * the debug description.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"
#include "testkit/TestData.h"

namespace ns {
namespace {

TEST(KeyedArchiver, RoundTripsValues) {
    // These cases probe the edges of the format. "$null" as ordinary text, a key starting with
    // "$", an embedded NUL, non-UTF-8 bytes in text and keys, and Date::distantFuture must all
    // come back unchanged.
    const Value cases[] = {
        Value("中文"),
        Value(42),
        Value(-7),
        Value(2.5),
        Value(true),
        Value(Data{0, 1, 0xFF}),
        Value(Date{1600000000.125}),
        Value(Date::distantFuture()),
        Value::null(),
        Value(Array{}),
        Value(Dictionary{}),
        Value("$null"),
        Value(std::string("nul\0inside", 10)),
        Value(std::string("caf\xE9 not UTF-8")),  // kept as its bytes
        Value::dictionary({{"\xFF key", "\xFE value"}}),
        Value::dictionary({
            {"com.corvexnet.data", "DEVICE-ID"},
            {"中文键", Value::array({1, "x", Value::null(), Value::dictionary({{"deep", 1.5}})})},
            {"$dollar", "escaped key"},
            {"same", "x"},
            {"when", Value(Date{0})},
        }),
    };
    for (const Value& in : cases) {
        Error error;
        Value out =
            KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(in), &error);
        EXPECT_EQ(out, in) << in.description() << " -> " << out.description() << " " << error.description();
        // The kind is compared apart from the value, so 42 must come back as an Integer and not
        // merely as an equal number.
        EXPECT_EQ(out.kind(), in.kind()) << in.description();
    }
    // nil archives and reads back as nil, without an error.
    Error error;
    EXPECT_TRUE(
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(Value()), &error)
            .isNil());
    // An empty error domain shows that no error was set.
    EXPECT_TRUE(error.domain.empty());
}

TEST(KeyedArchiver, KeepsTheArchiveLayout) {
    // Reads the archive back as a plain property list so its layout can be checked directly.
    Data data = KeyedArchiver::archivedDataWithRootObject(Value::dictionary({{"k", "v"}}));
    PropertyListFormat format{};
    Value plist = PropertyListSerialization::propertyListWithData(data, nullptr, &format);
    EXPECT_EQ(format, PropertyListBinaryFormat_v1_0);
    EXPECT_EQ(plist["$archiver"].string(), "NSKeyedArchiver");
    EXPECT_EQ(plist["$version"].intValue(), 100000);
    // Slot 0 of "$objects" holds the "$null" placeholder, so the archived objects begin at index
    // 1.
    EXPECT_EQ(plist["$objects"][0].string(), "$null");
    // The root is not stored inline. "$top" holds a reference, and both it and the class
    // description are followed through "$objects" by their CF$UID index.
    Value rootRef = plist["$top"]["root"]["CF$UID"];
    ASSERT_TRUE(rootRef.isInteger());
    Value root = plist["$objects"][rootRef.intValue()];
    Value cls = plist["$objects"][root["$class"]["CF$UID"].intValue()];
    EXPECT_EQ(cls["$classname"].string(), "NSDictionary");
    // Dictionary keys are references as well, each pointing to a string object.
    EXPECT_EQ(plist["$objects"][root["NS.keys"][0]["CF$UID"].intValue()].string(), "k");
}

// A small coding class: a named point that may link to another point.
class Point : public Coding {
public:
    Point(std::string name, long long x, double y, bool visible)
        : name(std::move(name)), x(x), y(y), visible(visible) {}

    std::string className() const override { return "KxPoint"; }
    // Encodes one field of each scalar kind, plus next and extra as objects. The key "$extra"
    // starts with a dollar sign, like the archive's own "$class" key, and must still read back as
    // ordinary data.
    void encodeWithCoder(Coder& coder) const override {
        coder.encodeObject(Value(name), "name");
        coder.encodeInteger(x, "x");
        coder.encodeDouble(y, "y");
        coder.encodeBool(visible, "visible");
        coder.encodeObject(next, "next");
        coder.encodeObject(extra, "$extra");
    }
    // This is the factory registered under "KxPoint". It reads each encoded key back and records
    // whether the never-encoded key "missing" is reported as present.
    static std::shared_ptr<Coding> decode(Coder& coder) {
        auto p =
            std::make_shared<Point>(coder.decodeObjectForKey("name").string(), coder.decodeIntegerForKey("x"),
                                    coder.decodeDoubleForKey("y"), coder.decodeBoolForKey("visible"));
        p->next = coder.decodeObjectForKey("next");
        p->extra = coder.decodeObjectForKey("$extra");
        // "missing" is never encoded, so after a correct round trip this stays false.
        p->hadMissingKey = coder.containsValueForKey("missing");
        return p;
    }

    std::string name;
    long long x;
    double y;
    bool visible;
    // Holds another Point or nil; extra may hold any value.
    Value next;
    Value extra;
    bool hadMissingKey = false;
};

class KeyedArchiverCoding : public ::testing::Test {
protected:
    // Registering in SetUp means each fixture test finds the factory, whatever order the tests run
    // in.
    void SetUp() override { KeyedUnarchiver::registerClass("KxPoint", &Point::decode); }
};

TEST_F(KeyedArchiverCoding, RoundTripsCodingObjectsAndSharedReferences) {
    auto tail = std::make_shared<Point>("tail", -3, 0.5, false);
    // 1LL << 40 needs more than 32 bits, so x must keep all 64; the name is also non-ASCII.
    auto head = std::make_shared<Point>("头", 1LL << 40, 2.25, true);
    head->next = Value(std::shared_ptr<Object>(tail));
    head->extra = Value::dictionary({{"tags", Value::array({"a", "b"})}});
    // The tail can be reached twice, through head->next and directly under "again", which is what
    // the identity check at the end relies on.
    Value root = Value::dictionary(
        {{"head", Value(std::shared_ptr<Object>(head))}, {"again", Value(std::shared_ptr<Object>(tail))}});

    Error error;
    Value out =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(root), &error);
    auto h = out["head"].objectAs<Point>();
    ASSERT_TRUE(h) << error.description();
    EXPECT_EQ(h->name, "头");
    EXPECT_EQ(h->x, 1LL << 40);
    EXPECT_EQ(h->y, 2.25);
    EXPECT_TRUE(h->visible);
    EXPECT_FALSE(h->hadMissingKey);
    EXPECT_EQ(h->extra, head->extra);
    auto t = h->next.objectAs<Point>();
    ASSERT_TRUE(t);
    EXPECT_EQ(t->name, "tail");
    EXPECT_EQ(t->x, -3);
    EXPECT_FALSE(t->visible);
    EXPECT_TRUE(t->next.isNil());
    // The tail was archived once, so both references come back as one object.
    EXPECT_EQ(out["again"].object(), h->next.object());
}

TEST_F(KeyedArchiverCoding, InstanceCodersReadAndWriteSeveralKeys) {
    // An archiver used as an instance: keys are encoded one at a time into a single object, and
    // encodedData returns the archive afterwards.
    KeyedArchiver archiver;
    archiver.encodeInteger(7, "count");
    archiver.encodeBool(true, "on");
    archiver.encodeObject(Value("text"), "name");
    archiver.encodeObject(Value(std::shared_ptr<Object>(std::make_shared<Point>("p", 1, 1, true))), "point");
    EXPECT_FALSE(archiver.error());

    // The reader is a pointer that is checked before use, since a failed read leaves it empty.
    auto reader = KeyedUnarchiver::forReadingWithData(archiver.encodedData());
    ASSERT_TRUE(reader);
    EXPECT_EQ(reader->decodeIntegerForKey("count"), 7);
    EXPECT_TRUE(reader->decodeBoolForKey("on"));
    EXPECT_EQ(reader->decodeObjectForKey("name").string(), "text");
    EXPECT_EQ(reader->decodeObjectForKey("point").objectAs<Point>()->name, "p");
    EXPECT_TRUE(reader->containsValueForKey("count"));
    EXPECT_FALSE(reader->containsValueForKey("absent"));
    // An absent key reads as zero or nil and does not set the reader's error.
    EXPECT_EQ(reader->decodeIntegerForKey("absent"), 0);
    EXPECT_TRUE(reader->decodeObjectForKey("absent").isNil());
    EXPECT_FALSE(reader->error());
    // The reader is a Coder too, but encoding through it throws Exception.
    EXPECT_THROW(reader->encodeInteger(1, "x"), Exception);
}

TEST(KeyedArchiver, RoundTripsErrors) {
    // Domain, code and a user info holding both a localized description and a plain entry must all
    // survive the round trip.
    Error in(CocoaErrorDomain, 260, Dictionary{{LocalizedDescriptionKey, "missing"}, {"code", 3}});
    Value out =
        KeyedUnarchiver::unarchiveObjectWithData(KeyedArchiver::archivedDataWithRootObject(errorValue(in)));
    // The error comes back wrapped as an ErrorObject, with the Error itself in its error field.
    auto held = out.objectAs<ErrorObject>();
    ASSERT_TRUE(held);
    EXPECT_EQ(held->error, in);
    EXPECT_EQ(held->error.localizedDescription(), "missing");
    EXPECT_EQ(held->error.userInfo["code"].intValue(), 3);
}

TEST(KeyedArchiver, RefusesObjectsThatDoNotCode) {
    Value root = Value::array({Value(std::make_shared<Object>())});
    // Without an error pointer the failure is thrown. With one, the call returns a result that
    // tests false and sets CoderInvalidValueError.
    EXPECT_THROW(KeyedArchiver::archivedDataWithRootObject(root), Exception);
    Error error;
    EXPECT_FALSE(KeyedArchiver::archivedDataWithRootObject(root, &error));
    EXPECT_EQ(error.code, CoderInvalidValueError);
}

// An archive written by hand as an XML property list; references are {"CF$UID": n}.
Data handArchive(const std::string& top, const std::string& objects) {
    // Wraps the given top and objects in the fixed header keys, with the "$null" placeholder at
    // index 0. The first object the caller passes is therefore number 1.
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>"
        "<key>$archiver</key><string>NSKeyedArchiver</string>"
        "<key>$version</key><integer>100000</integer>"
        "<key>$top</key><dict>" +
        top + "</dict><key>$objects</key><array><string>$null</string>" + objects + "</array></dict></plist>";
    return dataFromString(xml);
}

// A reference to object n of "$objects".
std::string uid(int n) {
    return "<dict><key>CF$UID</key><integer>" + std::to_string(n) + "</integer></dict>";
}

// A class description whose "$classes" list holds only its own name.
std::string classObject(const std::string& name) {
    return "<dict><key>$classname</key><string>" + name + "</string><key>$classes</key><array><string>" +
           name + "</string></array></dict>";
}

// Object 1 of class `name` (the class description is object 2) with the given keys, then `rest`.
std::string rootObject(const std::string& name, const std::string& keys, const std::string& rest = "") {
    // The class reference is fixed at 2, so the first object in rest is number 3.
    return "<dict><key>$class</key>" + uid(2) + keys + "</dict>" + classObject(name) + rest;
}

TEST(KeyedArchiver, HandWrittenArchivesRead) {
    // root = NSArray (object 1, class at 2) holding "x" (object 3).
    Data data = handArchive("<key>root</key>" + uid(1),
                            rootObject("NSMutableArray", "<key>NS.objects</key><array>" + uid(3) + "</array>",
                                       "<string>x</string>"));
    Error error;
    // A class named NSMutableArray reads back as a plain Value array holding the referenced
    // string.
    EXPECT_EQ(KeyedUnarchiver::unarchiveObjectWithData(data, &error), Value::array({"x"}))
        << error.description();
}

TEST_F(KeyedArchiverCoding, GarbageAndDamagedArchivesAreRefused) {
    // 600 nested arrays can be archived; only reading enforces the limit of 512, as the deep case
    // below shows.
    Value deep = Value(Array{});
    for (int i = 0; i < 600; ++i) deep = Value::array({deep});
    const std::string root = "<key>root</key>" + uid(1);
    // Makes a key whose value is an array of the given items, each normally a reference.
    auto refs = [](const std::string& key, const std::string& items) {
        return "<key>" + key + "</key><array>" + items + "</array>";
    };
    struct Case {
        Data data;
        const char* why;
        const char* reason;  // part of the debug description
    };
    // uid(9) as the root and uid(7) as an element both point past the end of "$objects". uid(1)
    // inside object 1 makes the array hold itself. For the two dictionaries, one key has no
    // matching value, and a key resolves to the integer at object 3. The last case reads a stored
    // binary file from the test data.
    const Case cases[] = {
        {Data{}, "empty", "empty"},
        {dataFromString("garbage"), "not a property list", "not an XML property list"},
        {*PropertyListSerialization::dataWithPropertyList(Value::dictionary({{"a", 1}}),
                                                          PropertyListXMLFormat_v1_0),
         "a property list that is not an archive", "not a keyed archive"},
        {handArchive("<key>root</key>" + uid(9), ""), "root reference out of range", "out of range"},
        {handArchive(root, rootObject("NSArray", refs("NS.objects", uid(7)))),
         "element reference out of range", "out of range"},
        {handArchive(root, rootObject("NSArray", refs("NS.objects", uid(1)))), "array inside itself",
         "contains itself"},
        {handArchive(root, rootObject("NSArray", "<key>NS.objects</key><string>x</string>")),
         "objects not an array", "is not an array"},
        {handArchive(root, rootObject("NSArray", refs("NS.objects", "<integer>1</integer>"))),
         "element not a reference", "other than references"},
        {handArchive(root, "<dict><key>NS.objects</key><array/></dict>"), "no class", "no class"},
        {handArchive(root, rootObject("Nope", "")), "unknown class", "(Nope)"},
        {handArchive(root, rootObject("NSDictionary", refs("NS.keys", uid(3)), "<string>k</string>")),
         "more keys than values", "unequal keys and values"},
        {handArchive(root, rootObject("NSDictionary", refs("NS.keys", uid(3)) + refs("NS.objects", uid(3)),
                                      "<integer>5</integer>")),
         "key that is not a string", "key in the archive is not a string"},
        {handArchive(root, rootObject("NSDate", "")), "date without a time", "no time"},
        {handArchive(root, rootObject("NSString", "")), "string without text", "no text"},
        {handArchive(root, rootObject("NSData", "")), "data without bytes", "no bytes"},
        {handArchive(root, "<array/>"), "an array where an object belongs", "unknown form"},
        {handArchive(root,
                     rootObject("KxPoint", "<key>next</key><dict><key>a</key><integer>1</integer></dict>")),
         "coding object whose key holds an inline dictionary", "neither a reference nor a scalar"},
        {KeyedArchiver::archivedDataWithRootObject(deep), "nesting deeper than 512", "nests too deeply"},
        {kxtest::testData("plist_utf16_key_with_nul_assert.bplist"), "UTF-16 key with NUL",
         "keys are damaged"},
    };
    // Every case fails the same way: a nil result, the Cocoa domain, CoderReadCorruptError, and
    // its own reason text somewhere in the debug description.
    for (const auto& [data, why, reason] : cases) {
        Error error;
        EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(data, &error).isNil()) << why;
        EXPECT_EQ(error.domain, CocoaErrorDomain) << why;
        EXPECT_EQ(error.code, CoderReadCorruptError) << why;
        EXPECT_NE(error.userInfo[DebugDescriptionErrorKey].string().find(reason), std::string::npos)
            << why << ": " << error.description();
    }
}

TEST(KeyedArchiver, FactoriesThatFailEndInAnError) {
    // Encodes nothing, so the archive holds only its class; what reading yields depends entirely
    // on the registered factory.
    class Failing : public Coding {
    public:
        std::string className() const override { return "KxFailing"; }
        void encodeWithCoder(Coder&) const override {}
    };
    Data data = KeyedArchiver::archivedDataWithRootObject(
        Value(std::shared_ptr<Object>(std::make_shared<Failing>())));
    // Four ways a factory can fail: raising the library's Exception, throwing some other
    // exception, returning null, or encoding through the decoding coder.
    const std::pair<KeyedUnarchiver::Factory, const char*> cases[] = {
        {[](Coder&) -> std::shared_ptr<Coding> { throw Exception(InvalidArgumentException, "bad"); },
         "raises"},
        {[](Coder&) -> std::shared_ptr<Coding> { throw std::runtime_error("bad"); }, "throws"},
        {[](Coder&) -> std::shared_ptr<Coding> { return nullptr; }, "builds nothing"},
        {[](Coder& coder) -> std::shared_ptr<Coding> {
             coder.encodeInteger(1, "x");  // an unarchiver cannot encode
             return std::make_shared<Failing>();
         },
         "encodes while decoding"},
    };
    for (const auto& [factory, why] : cases) {
        // Each pass registers its factory under the same name before reading the archive, which is
        // built once above.
        KeyedUnarchiver::registerClass("KxFailing", factory);
        Error error;
        EXPECT_TRUE(KeyedUnarchiver::unarchiveObjectWithData(data, &error).isNil()) << why;
        // All four failures, including a thrown std::runtime_error, must come back as
        // CoderReadCorruptError from the call and not escape it.
        EXPECT_EQ(error.code, CoderReadCorruptError) << why;
    }
}

}  // namespace
}  // namespace ns
