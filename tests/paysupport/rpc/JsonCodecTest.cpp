// The RPC JSON codec: encoding by declared properties and decoding into typed models, both ways for
// every kind of property, and bad input raising instead of crashing.
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <tuple>

#include "paysupport/rpc/DTJsonDecoder.h"
#include "paysupport/rpc/DTJsonEncoder.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "tests/paysupport/rpc/Models.h"

namespace {

// Uses a fresh encoder per call, because one encoder's output accumulates across calls (see
// BufferAccumulatesAndNamesNormalise).
std::string encode(const ns::Value& value) {
    return DTJsonEncoder().encodeObject(value);
}

// Fragments are allowed so that a bare top-level string or number parses;
// ScalarsTakeOnlyNumbersOrText feeds one.
ns::Value parse(std::string_view json) {
    return ns::JSONSerialization::JSONObjectWithString(json, ns::JSONReadingAllowFragments);
}

template <class T>
std::shared_ptr<T> decode(std::string_view json, const rt::Class* element = nullptr) {
    // Decodes the parsed JSON as T, with an optional element class for containers. modelFrom turns
    // a non-instance result into nullptr, which is why callers ASSERT_TRUE the pointer.
    ns::Value v = DTJsonDecoder().decodeWithClass_elementClass_fromJSONObject(&rt::Class::of<T>(), element,
                                                                              parse(json));
    return modelFrom<T>(v);
}

}  // namespace

TEST(DTJsonEncoder, WritesEachKindOfValueByPlace) {
    RpcItem item{"a", 2};
    const std::pair<ns::Value, std::string> cases[] = {
        {ns::Value(ns::Array{}), "[]"},
        {ns::Value(ns::Dictionary{}), "{}"},
        {boxedModel(RpcBase{}), "{}"},
        {ns::Value::array({"q\"b\\s\tt"}), R"(["q\"b\\s\tt"])"},
        {ns::Value::array({"a\\b"}), R"(["a\\b"])"},  // a backslash ahead of anything else to escape
        {ns::Value::array({"\b\n\f\r\v\x01"}), R"(["\b\n\f\r\u000b\u0001"])"},
        {ns::Value::array({"a/b", "中文"}), R"(["a/b","中文"])"},
        // The last control character, alone and after an escape; the space and DEL that follow an escape
        // stay as they are.
        {ns::Value::array({"\x1f"}), R"(["\u001f"])"},
        {ns::Value::array({"\t \x1f\x10~\x7f"}), "[\"\\t \\u001f\\u0010~\x7f\"]"},
        {ns::Value::array({boxedModel(item), ns::Value::null()}), R"([{"name":"a","level":2},null])"},
        {ns::Value::dictionary({{"k", ns::Value::null()}}), R"({"k":{}})"},
        {ns::Value::array({1, 2.5, true, -7}), "[1,2.5,1,-7]"},
        {ns::Value::array({ns::Value(ns::Date{1.5})}), "[1500]"},
        {ns::Value::array({ns::Value::array({}), ns::Value::dictionary({{"x", ns::Value::array({1})}})}),
         R"([[],{"x":[1]}])"},
        {ns::Value::array({boxedModel(DTNumber::initWithInt(5))}), "[5]"},
        {ns::Value::dictionary({{"n", boxedModel(DTNumber::initWithInt(5))}}), R"({"n":{"number":5}})"},
        {ns::Value::dictionary({{"q\"k", 1}}), R"({"q\"k":1})"},
        {ns::Value(ns::Date{1}), ""},
        {ns::Value(), ""},
    };
    // The expected JSON is printed on failure to identify which case broke.
    for (const auto& [value, json] : cases) EXPECT_EQ(encode(value), json) << json;

    // A member set to nil in place is left out, as a removed one is.
    ns::Dictionary emptied{{"a", 1}, {"b", 2}};
    *emptied.find("a") = ns::Value();
    // Setting a member to an empty value through its iterator makes the encoder skip that key
    // entirely.
    EXPECT_EQ(encode(ns::Value(emptied)), R"({"b":2})");
}

TEST(DTJsonEncoder, WritesModelPropertiesInOrderWithInheritedOnesFirst) {
    RpcDerived derived;
    derived.extra = "x";
    derived.os = "ios";
    // Base-class properties (os) come before the derived one (extra). apdid is unset, so it is
    // omitted.
    EXPECT_EQ(encode(boxedModel(derived)), R"({"os":"ios","extra":"x"})");

    // Each field takes its own width: 4000000000 stays unsigned, and the bool is written as 1.
    // Keys follow the RT_PROPERTIES order.
    RpcScalars scalars{-1, 255, -2, 65535, -3, 4000000000u, -5, 6, 0.5f, 0.25, true};
    EXPECT_EQ(
        encode(boxedModel(scalars)),
        R"({"c":-1,"C":255,"s":-2,"S":65535,"i":-3,"I":4000000000,"q":-5,"Q":6,"f":0.5,"d":0.25,"B":1})");

    RpcBoxes boxes;
    boxes.integer = DTInteger::integerWithObject(7);
    boxes.floatNumber = DTFloat::floatWithObject(0.1);
    boxes.boolean = DTBoolean::booleanWithObject(true);
    // Only the boxes that were set appear, in declaration order (boolean, integer, floatNumber).
    // Unset optionals are omitted.
    EXPECT_EQ(encode(boxedModel(boxes)), R"({"boolean":1,"integer":7,"floatNumber":0.1})");

    RpcContainer container;
    container.items = {{"a", 1}};
    container.dataMap.set("ID1", "v");
    container.when = ns::Date{2};
    container.anything = ns::Value::null();
    // An empty loose array is still written as []. Unset nested and note are omitted, and so is
    // the null anything. when = 2 s is written as 2000.
    EXPECT_EQ(encode(boxedModel(container)),
              R"({"items":[{"name":"a","level":1}],"dataMap":{"ID1":"v"},"loose":[],"when":2000})");
}

TEST(DTJsonEncoder, BufferAccumulatesAndNamesNormalise) {
    DTJsonEncoder encoder;
    encoder.encodeObject(ns::Value::array({1}));
    // The second call returns the whole buffer, including the first call's [1].
    EXPECT_EQ(encoder.encodeObject(ns::Value::array({2})), "[1][2]");
    // The "is" prefix is stripped only when an uppercase letter follows, and that letter is
    // lowercased ("isA" becomes "a"). '@' and '[' sit just outside 'A'..'Z', so "is@x" and "is[x"
    // stay as they are. "has" and "in" prefixes are untouched.
    const std::pair<std::string, std::string> names[] = {
        {"isOpen", "open"},   {"isopen", "isopen"}, {"is", "is"},        {"isA", "a"},
        {"open", "open"},     {"isZip", "zip"},     {"is@x", "is@x"},    {"is[x", "is[x"},
        {"hasZip", "hasZip"}, {"inA", "inA"},       {"sIOpen", "sIOpen"}};
    for (const auto& [in, out] : names) EXPECT_EQ(DTJsonEncoder::normalizePropertyName(in), out) << in;
}

TEST(DTJsonDecoder, SetsScalarsFromNumbersAndStrings) {
    // Numbers are narrowed to the field's width: C given 257 keeps 257−256 = 1.
    auto numbers = decode<RpcScalars>(
        R"({"c":300,"C":257,"s":-2,"S":65535,"i":12,"I":7,"q":-9000000000,"Q":5,"f":0.5,"d":2.25,"B":1})");
    ASSERT_TRUE(numbers);
    EXPECT_EQ(numbers->c, static_cast<signed char>(300));
    EXPECT_EQ(numbers->C, 1);
    EXPECT_EQ(numbers->s, -2);
    EXPECT_EQ(numbers->S, 65535);
    EXPECT_EQ(numbers->i, 12);
    EXPECT_EQ(numbers->q, -9000000000LL);
    EXPECT_FLOAT_EQ(numbers->f, 0.5f);
    EXPECT_DOUBLE_EQ(numbers->d, 2.25);
    EXPECT_TRUE(numbers->B);

    // Text is parsed, then narrowed to the field's width. "257" gives c = 1, and "65537" gives s =
    // 65537−65536 = 1. "-1" gives S = 65535. " 2.5x" skips the leading space and ignores the
    // trailing junk, giving 2.5.
    auto strings = decode<RpcScalars>(
        R"({"c":"257","C":"258","s":"65537","S":"-1","i":"12","I":"4294967295","q":"-9000000000","Q":"9",
            "f":"1.5","d":" 2.5x","B":"true"})");
    ASSERT_TRUE(strings);
    EXPECT_EQ(strings->c, 1);
    EXPECT_EQ(strings->C, 2);
    EXPECT_EQ(strings->s, 1);
    EXPECT_EQ(strings->S, 65535);
    EXPECT_EQ(strings->i, 12);
    EXPECT_EQ(strings->I, 4294967295u);
    EXPECT_EQ(strings->q, -9000000000LL);
    EXPECT_EQ(strings->Q, 9u);
    EXPECT_FLOAT_EQ(strings->f, 1.5f);
    EXPECT_DOUBLE_EQ(strings->d, 2.5);
    EXPECT_FALSE(strings->B) << "a string leaves a boolean unchanged";
}

TEST(DTJsonDecoder, DecodesBoxedNumbersDatesContainersAndNestedModels) {
    // "yes" makes the boolean true, and "511" gives byte 511−256 = 255. 70000 keeps its low 16
    // bits. "-32769" wraps to −32769+65536 = 32767, and "12abc" reads as 12. plainNumber is
    // declared @"NSNumber" and takes 3 as is.
    auto boxes = decode<RpcBoxes>(
        R"({"boolean":"yes","byte":"511","character":70000,"shortNumber":"-32769","integer":"12abc",
            "longNumber":9000000000,"floatNumber":"0.5","doubleNumber":1.25,"plainNumber":3})");
    ASSERT_TRUE(boxes);
    EXPECT_TRUE(boxes->boolean->boolValue());
    EXPECT_EQ(boxes->byte->unsignedCharValue(), 255);
    EXPECT_EQ(boxes->character->unsignedShortValue(), 70000 & 0xFFFF);
    EXPECT_EQ(boxes->shortNumber->shortValue(), 32767);
    EXPECT_EQ(boxes->integer->intValue(), 12);
    EXPECT_EQ(boxes->longNumber->longLongValue(), 9000000000LL);
    EXPECT_FLOAT_EQ(boxes->floatNumber->floatValue(), 0.5f);
    EXPECT_DOUBLE_EQ(boxes->doubleNumber->doubleValue(), 1.25);
    EXPECT_EQ(boxes->plainNumber, 3);

    // Items decode as RpcItem, and the string "3" becomes level 3. when is read as milliseconds,
    // so 1000 is 1.0 s.
    auto container = decode<RpcContainer>(
        R"({"items":[{"name":"a","level":"3"},{"name":"b"}],"dataMap":{"ID1":"x"},"loose":[1],
            "nested":{"name":"n"},"when":1000,"note":"hi","anything":5})");
    ASSERT_TRUE(container);
    ASSERT_EQ(container->items.size(), 2u);
    EXPECT_EQ(container->items[0].level, 3);
    EXPECT_EQ(container->items[1].name, "b");
    EXPECT_EQ(container->dataMap["ID1"].string(), "x");
    EXPECT_TRUE(container->loose.empty()) << "no element class: left unset";
    EXPECT_EQ(container->nested->name, "n");
    EXPECT_DOUBLE_EQ(container->when->secondsSince1970, 1.0);
    EXPECT_EQ(container->note, "hi");
    EXPECT_EQ(container->anything.intValue(), 5);

    // The inherited os and apdid are filled alongside the derived extra.
    auto derived = decode<RpcDerived>(R"({"os":"ios","apdid":"A","extra":"E"})");
    ASSERT_TRUE(derived);
    EXPECT_EQ(derived->os, "ios");
    EXPECT_EQ(derived->apdid, "A");
    EXPECT_EQ(derived->extra, "E");
}

TEST(DTJsonDecoder, TopLevelTypesFollowTheirRules) {
    DTJsonDecoder decoder;
    // "B" yields a DTBoolean instance. @"NSString" given a dictionary hands the dictionary back
    // unchanged, and the unquoted "NSNumber" still resolves.
    EXPECT_TRUE(
        decoder.decodeWithClassName("B", nullptr, 1).objectAs<rt::Instance>()->as<DTBoolean>()->boolValue());
    EXPECT_EQ(decoder.decodeWithClassName("@\"NSString\"", nullptr, parse(R"({"a":1})")),
              parse(R"({"a":1})"));
    EXPECT_EQ(decoder.decodeWithClassName("NSNumber", nullptr, 4).intValue(), 4);
    // An empty name, an unknown class, or a date given text all yield nil instead of raising.
    EXPECT_TRUE(decoder.decodeWithClassName("", nullptr, 4).isNil());
    EXPECT_TRUE(decoder.decodeWithClassName("@\"NoSuchClass\"", nullptr, 4).isNil());
    EXPECT_TRUE(decoder.decodeWithClassName("@\"NSDate\"", nullptr, "x").isNil());
    // An array with no element class decodes to nothing (count 0).
    EXPECT_EQ(decoder.decodeWithClassName("@\"NSArray\"", nullptr, parse("[1,2]")).count(), 0u);
    ns::Value bases = decoder.decodeWithClassName("@\"NSArray\"", &rt::Class::of<RpcBase>(),
                                                  parse(R"([{"os":"a"},null,{"os":"b"}])"));
    ASSERT_EQ(bases.count(), 3u) << "null decodes to a model whose properties are all set to null";
    EXPECT_FALSE(modelFrom<RpcBase>(bases[1])->os);
    // Decoding null as RpcItem tries to set null into its int level, which raises.
    EXPECT_THROW(decoder.decodeWithClassName("@\"NSArray\"", &rt::Class::of<RpcItem>(), parse("[null]")),
                 ns::Exception)
        << "null cannot be set into a scalar";
    // A dictionary with no element class is handed back as parsed.
    EXPECT_EQ(decoder.decodeWithClassName("@\"NSDictionary\"", nullptr, parse(R"({"a":1})")),
              parse(R"({"a":1})"));
}

TEST(DTJsonDecoder, BadInputRaisesAndNeverCrashes) {
    DTJsonDecoder decoder;
    const rt::Class* item = &rt::Class::of<RpcItem>();
    const std::pair<std::function<void()>, std::string> cases[] = {
        {[&] { decoder.decodeWithClass_elementClass_fromJSONString(item, nullptr, "{\"name\":"); },
         "The specified string is not a valid JSON string"},
        {[&] { decoder.decodeWithClassName("@\"NSDictionary\"", item, parse("[1]")); },
         "The parameter 'object' MUST be a subclass of NSDictionary."},
        {[&] {
             // A dictionary decoded with DTInteger elements, given an array member, raises with a
             // reason about nil.
             decoder.decodeWithClassName("@\"NSDictionary\"", &rt::Class::of<DTInteger>(),
                                         parse(R"({"a":[]})"));
         },
         "object cannot be nil"},
        {[&] { decoder.decodeWithClassName("@\"RpcItem\"", nullptr, parse(R"({"name":5})")); }, "a string"},
        {[&] { decoder.decodeWithClassName("@\"RpcScalars\"", nullptr, ns::Value::null()); }, "nil"},
        {[&] { decoder.decodeWithClassName("@\"NSData\"", nullptr, 1); }, "cannot be initialized"},
    };
    // Each case must raise ns::Exception whose reason contains the expected text. A case that
    // returns normally is recorded as a failure.
    for (const auto& [run, reason] : cases) {
        try {
            run();
            ADD_FAILURE() << "no exception for " << reason;
        } catch (const ns::Exception& e) {
            EXPECT_NE(e.reason.find(reason), std::string::npos) << e.reason;
        }
    }
    // An empty JSON string with a class yields nil without raising.
    EXPECT_TRUE(decoder.decodeWithClass_elementClass_fromJSONString(item, nullptr, "").isNil());
    // Without a class the text is not even read: nothing, and no exception.
    EXPECT_TRUE(decoder.decodeWithClass_elementClass_fromJSONString(nullptr, nullptr, "{\"name\":").isNil());
}

// A float property given a value past the float range, as a number or as text, holds infinity of its sign.
TEST(DTJsonDecoder, FloatsPastTheirRangeBecomeInfinity) {
    // 1e300 is beyond float range both as a number and as text, so it must come out as infinity of
    // its sign.
    const std::pair<const char*, float> cases[] = {
        {R"({"f":1e300})", std::numeric_limits<float>::infinity()},
        {R"({"f":-1e300})", -std::numeric_limits<float>::infinity()},
        {R"({"f":"1e300"})", std::numeric_limits<float>::infinity()},
        {R"({"f":"-1e300"})", -std::numeric_limits<float>::infinity()},
    };
    for (const auto& [json, expected] : cases) {
        auto scalars = decode<RpcScalars>(json);
        ASSERT_TRUE(scalars) << json;
        EXPECT_EQ(scalars->f, expected) << json;
    }
}

// The direct setters take their own kind only; the number setter also reads text as an integer.
TEST(DTJsonDecoder, DirectSettersTakeTheirOwnKind) {
    DTJsonDecoder decoder;
    auto item = rt::Instance::make(RpcItem{"keep", 7});
    auto container = rt::Instance::make(RpcContainer{});
    // The number setter accepts a JSON number directly, and text such as "12" parsed as an
    // integer.
    decoder.setNumberValue(ns::Value(9), "level", *item);
    EXPECT_EQ(item->as<RpcItem>()->level, 9);
    decoder.setNumberValue(ns::Value("12"), "level", *item);
    EXPECT_EQ(item->as<RpcItem>()->level, 12);
    decoder.setStringValue(ns::Value("named"), "name", *item);
    EXPECT_EQ(item->as<RpcItem>()->name, "named");
    // The date setter takes the number as seconds: 1.5 gives 1500 ms.
    decoder.setDateValue(ns::Value(1.5), "when", *container);
    ASSERT_TRUE(container->as<RpcContainer>()->when);
    EXPECT_EQ(container->as<RpcContainer>()->when->milliseconds(), 1500);

    // An array for a number, a number for a string, and text for a date are each refused with the
    // exact reason below.
    const std::function<void()> refused[] = {
        [&] { decoder.setNumberValue(parse("[1]"), "level", *item); },
        [&] { decoder.setStringValue(ns::Value(3), "name", *item); },
        [&] { decoder.setDateValue(ns::Value("1.5"), "when", *container); },
    };
    for (const auto& run : refused) {
        try {
            run();
            ADD_FAILURE() << "a value of the wrong kind was set";
        } catch (const ns::Exception& e) {
            EXPECT_EQ(e.reason, "Property type not matched.");
        }
    }
    // The refused calls left the earlier values in place.
    EXPECT_EQ(item->as<RpcItem>()->level, 12);
    EXPECT_EQ(item->as<RpcItem>()->name, "named");
}

// A scalar property takes a number or text only; any other value, or a lookup that is no dictionary,
// leaves what the object held.
TEST(DTJsonDecoder, ScalarsTakeOnlyNumbersOrText) {
    DTJsonDecoder decoder;
    // An array or dictionary for the int level is ignored. A top-level array or bare string is no
    // dictionary, so nothing is looked up at all.
    for (const char* json : {R"({"level":[1]})", R"({"level":{"a":1}})", "[1]", R"("level")"}) {
        auto instance = rt::Instance::make(RpcItem{"keep", 7});
        decoder.setupObject(*instance, rt::Class::of<RpcItem>(), parse(json));
        EXPECT_EQ(instance->as<RpcItem>()->level, 7) << json;
        EXPECT_EQ(instance->as<RpcItem>()->name, "keep") << json;
    }
}

// Text is turned into the type its code names before the property sees it: a byte or a short keeps
// its low bits with the code's sign, and a float past the float range is infinity of its sign.
TEST(DTJsonDecoder, TextIsConvertedByTheTypeCode) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const struct {
        const char* code;
        const char* text;
        double handed;
    } cases[] = {
        {"c", "200", -56},  {"C", "-1", 255},    {"s", "40000", -25536},
        {"S", "-1", 65535}, {"f", "1e300", inf}, {"f", "-1e300", -inf},
    };
    // One instance serves every case. FixedEncoding stores the value itself, so get(nullptr) reads
    // what the decoder handed over whatever the instance holds.
    auto instance = rt::Instance::make(RpcItem{});
    for (const auto& c : cases) {
        const rt::Property property("p", rt::Class::of<RpcItem>(), std::make_shared<FixedEncoding>(c.code));
        // Builds {"p":"<text>"}. For example, "200" under 'c' arrives as 200−256 = −56, and
        // "40000" under 's' as 40000−65536 = −25536.
        DTJsonDecoder().setProperty(property, *instance, parse(std::string(R"({"p":")") + c.text + "\"}"));
        EXPECT_EQ(property.get(nullptr).doubleValue(), c.handed) << c.code << ' ' << c.text;
    }
}

// Only an object's type code, '@' and a quoted class name, decodes a nested model.
TEST(DTJsonDecoder, OnlyAnObjectTypeCodeNamesAModel) {
    auto instance = rt::Instance::make(RpcItem{});
    // The same class name behind 'x' instead of '@' must not produce an object.
    for (const auto& [code, decodes] : {std::pair{"@\"RpcItem\"", true}, std::pair{"x\"RpcItem\"", false}}) {
        const rt::Property property("p", rt::Class::of<RpcItem>(), std::make_shared<FixedEncoding>(code));
        DTJsonDecoder().setProperty(property, *instance, parse(R"({"p":{"name":"n"}})"));
        EXPECT_EQ(property.get(nullptr).isObject(), decodes) << code;
    }
}

// Text has no form for a boolean: the property keeps its value rather than turning false.
TEST(DTJsonDecoder, TextLeavesABooleanAsItWas) {
    // Starts from true so that a wrongly applied false would show.
    auto instance = rt::Instance::make(RpcScalars{.B = true});
    DTJsonDecoder().setupObject(*instance, rt::Class::of<RpcScalars>(), parse(R"({"B":"no"})"));
    EXPECT_TRUE(instance->as<RpcScalars>()->B);
}

// An object is never made from nil, even of a class whose properties all take nil.
TEST(DTJsonDecoder, AnObjectIsNeverMadeFromNil) {
    // decodeObjectOfClass raises on an empty value even though every RpcBase property is optional.
    EXPECT_THROW(DTJsonDecoder().decodeObjectOfClass(rt::Class::of<RpcBase>(), ns::Value()), ns::Exception);
}

// A number is handed back as it is; anything else asked of the number class cannot be made.
TEST(DTJsonDecoder, TheNumberClassTakesOnlyNumbers) {
    const rt::Class& number = *rt::Class::named("NSNumber");
    EXPECT_EQ(DTJsonDecoder().decodeObjectOfClass(number, ns::Value(12)), ns::Value(12));
    // Numeric text is not converted for the number class; it raises.
    EXPECT_THROW(DTJsonDecoder().decodeObjectOfClass(number, ns::Value("12")), ns::Exception);
}

TEST(DTJsonDecoder, NilAndMisshapedValuesDecodeToNilOrLeaveThePropertyAlone) {
    DTJsonDecoder decoder;
    const rt::Class* item = &rt::Class::of<RpcItem>();
    // Each row yields nil. These are an empty value for a model, a class name missing its closing
    // quote, a type code not starting with '@', an array class given a dictionary, and an array
    // class given the unparsed string "[]".
    const std::tuple<std::string, const rt::Class*, ns::Value> nils[] = {
        {"@\"RpcItem\"", nullptr, ns::Value()}, {"@\"NSStringX", nullptr, "t"},
        {"x\"NSString\"", nullptr, "t"},        {"@\"NSArray\"", item, parse(R"({"name":"a"})")},
        {"@\"NSArray\"", item, "[]"},
    };
    for (const auto& [type, element, json] : nils)
        EXPECT_TRUE(decoder.decodeWithClassName(type, element, json).isNil()) << type;

    // Null members are skipped, so the properties keep their defaults and decoding still returns a
    // model.
    auto container = decode<RpcContainer>(R"({"items":null,"dataMap":null,"note":null,"nested":null})");
    ASSERT_TRUE(container) << "a null member leaves its property as it is";
    EXPECT_TRUE(container->items.empty());
    EXPECT_TRUE(container->dataMap.empty());
    EXPECT_FALSE(container->note);

    // The unnamed map is left empty, yet decoding carries on to set level.
    auto loose = decode<RpcLooseMap>(R"({"map":{"a":1},"level":4})");
    ASSERT_TRUE(loose) << "a dictionary without an element class is left unset";
    EXPECT_TRUE(loose->map.empty());
    EXPECT_EQ(loose->level, 4);

    // Text for an unsigned long long is read as signed, so it stops at the largest signed value.
    auto wide = decode<RpcScalars>(R"({"Q":"18446744073709551615","q":"18446744073709551615"})");
    ASSERT_TRUE(wide);
    // 2^63−1, the largest signed 64-bit value.
    EXPECT_EQ(wide->Q, 9223372036854775807ULL);
    EXPECT_EQ(wide->q, 9223372036854775807LL);
}

TEST(DTJsonCodec, RoundTripsAModel) {
    RpcContainer container;
    container.items = {{"a", 1}, {"b", 2}};
    container.dataMap.set("ID1", "v1");
    container.nested = RpcItem{"n", 9};
    container.note = "x\ty";
    // The tab in note is escaped on encode and restored on decode. The nested item and the item
    // order survive the round trip.
    auto back = decode<RpcContainer>(encode(boxedModel(container)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->items.size(), 2u);
    EXPECT_EQ(back->items[1].level, 2);
    EXPECT_EQ(back->dataMap["ID1"].string(), "v1");
    EXPECT_EQ(back->nested->level, 9);
    EXPECT_EQ(back->note, "x\ty");
}
