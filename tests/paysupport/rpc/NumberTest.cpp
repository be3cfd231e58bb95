// The boxed numbers: factories, accessors, texts, comparison and keyed coding.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "paysupport/rpc/DTNumber.h"
#include "platform/foundation/KeyedArchiver.h"

// Each factory takes a number or a string, and a string is read as the number it begins with after
// any spaces: "  -12x" gives -12, and "x", with no digits, gives 0. Values outside the type then
// wrap to its width, so -1 as a byte reads back 255, 32768 as a short reads back -32768, and
// "65536" as a character reads back 0.
TEST(DTNumber, FactoriesTakeNumbersAndStringsOnly) {
    EXPECT_FALSE(DTInteger::integerWithObject(ns::Value::array({1})));
    EXPECT_FALSE(DTBoolean::booleanWithObject(ns::Value::null()));
    EXPECT_EQ(DTInteger::integerWithObject("  -12x")->intValue(), -12);
    EXPECT_EQ(DTInteger::integerWithObject("x")->intValue(), 0);
    EXPECT_EQ(DTByte::byteWithObject(-1)->unsignedCharValue(), 255);
    EXPECT_EQ(DTShort::shortWithObject(32768)->shortValue(), -32768);
    EXPECT_EQ(DTCharacter::characterWithObject("65536")->unsignedShortValue(), 0);
    EXPECT_EQ(DTLong::longWithObject("-9000000000")->longLongValue(), -9000000000LL);
    // The float's text is the short "0.1", not the longer digits that the float would show once
    // widened to a double.
    EXPECT_EQ(DTFloat::floatWithObject(0.1)->stringValue(), "0.1");
    EXPECT_EQ(DTDouble::doubleWithObject("2.5")->stringValue(), "2.5");
    EXPECT_EQ(DTBoolean::booleanWithObject(true)->description(), "1");
    // The largest unsigned long long keeps all twenty digits in its text instead of reading back
    // as -1.
    EXPECT_EQ(DTNumber::initWithUnsignedLongLong(18446744073709551615ULL).stringValue(),
              "18446744073709551615");
}

// The name streamed after each check tells which of the eight factories failed. Every factory must
// refuse each of the four values and accept both the number 7 and the string "7".
TEST(DTNumber, EveryFactoryRefusesWhatIsNeitherNumberNorString) {
    const std::pair<const char*, std::function<bool(const ns::Value&)>> factories[] = {
        {"boolean", [](const ns::Value& v) { return DTBoolean::booleanWithObject(v).has_value(); }},
        {"byte", [](const ns::Value& v) { return DTByte::byteWithObject(v).has_value(); }},
        {"character", [](const ns::Value& v) { return DTCharacter::characterWithObject(v).has_value(); }},
        {"short", [](const ns::Value& v) { return DTShort::shortWithObject(v).has_value(); }},
        {"integer", [](const ns::Value& v) { return DTInteger::integerWithObject(v).has_value(); }},
        {"long", [](const ns::Value& v) { return DTLong::longWithObject(v).has_value(); }},
        {"float", [](const ns::Value& v) { return DTFloat::floatWithObject(v).has_value(); }},
        {"double", [](const ns::Value& v) { return DTDouble::doubleWithObject(v).has_value(); }},
    };
    // The default-constructed value, null, an array and a dictionary are neither a number nor a
    // string.
    const ns::Value refused[] = {ns::Value(), ns::Value::null(), ns::Value::array({1}),
                                 ns::Value::dictionary({{"n", 1}})};
    for (const auto& [name, factory] : factories) {
        for (const ns::Value& value : refused) EXPECT_FALSE(factory(value)) << name;
        EXPECT_TRUE(factory(7)) << name;
        EXPECT_TRUE(factory("7")) << name;
    }
}

// A NaN reads back as 0. Fractions are cut toward zero, so -2.9 gives -2 and 2.9 gives 2.
// 9223372036854775808.0 is 2^63, one past the largest long long, so it clamps to max, as 1e300
// does. -2^63 is exactly min, and -1e19 lies below it and clamps to min.
TEST(DTNumber, IntegerAccessorsClampDoublesBeyondTheSignedRange) {
    constexpr long long max = std::numeric_limits<long long>::max();
    constexpr long long min = std::numeric_limits<long long>::min();
    const std::pair<double, long long> cases[] = {
        {std::nan(""), 0}, {9223372036854775808.0, max},
        {1e300, max},      {-9223372036854775808.0, min},
        {-1e19, min},      {-2.9, -2},
        {2.9, 2},
    };
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(DTNumber::initWithDouble(value).longLongValue(), expected) << value;
}

// narrowToFloat and floatValue must agree. The largest float passes through with either sign,
// values past it such as ±1e300 become infinities of their own sign, and -2.5 stays exact.
TEST(DTNumber, FloatsBeyondTheFloatRangeBecomeInfinitiesOfTheirSign) {
    constexpr float fmax = std::numeric_limits<float>::max();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const std::pair<double, float> cases[] = {
        {fmax, fmax}, {-double(fmax), -fmax}, {1e300, inf}, {-1e300, -inf}, {-2.5, -2.5f},
    };
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(DTNumber::narrowToFloat(value), expected) << value;
        EXPECT_EQ(DTNumber::initWithDouble(value).floatValue(), expected) << value;
    }
    // NaN is checked with isnan, because NaN never compares equal to itself.
    EXPECT_TRUE(std::isnan(DTNumber::narrowToFloat(std::nan(""))));
}

// Any nonzero value is true, including fractions that cutting toward zero would turn into 0. 1 <<
// 40 has all of its low 32 bits zero, so it comes out true only if the whole value is tested.
TEST(DTNumber, BoolValueOfAFractionIsTrue) {
    const std::pair<DTNumber, bool> cases[] = {
        {DTNumber::initWithDouble(0.5), true},         {DTNumber::initWithDouble(-0.25), true},
        {DTNumber::initWithDouble(0.0), false},        {DTNumber::initWithInt(0), false},
        {DTNumber::initWithLongLong(1LL << 40), true},
    };
    for (const auto& [number, expected] : cases)
        EXPECT_EQ(number.boolValue(), expected) << number.stringValue();
}

// compare returns -1, 0 or 1, and isEqual also takes a plain number.
TEST(DTNumber, ComparesByTheBoxedNumbers) {
    EXPECT_EQ(DTNumber::initWithInt(1).compare(DTNumber::initWithDouble(1.5)), -1);
    EXPECT_TRUE(DTNumber::initWithInt(2).isEqualToNumber(DTNumber::initWithLongLong(2)));
    // The largest unsigned value compares above -1, so it is not taken as a signed -1.
    EXPECT_EQ(DTNumber::initWithUnsignedLongLong(~0ULL).compare(DTNumber::initWithLongLong(-1)), 1);
    EXPECT_TRUE(DTNumber::initWithInt(3).isEqual(3));
    // A fraction on either side is compared as a double.
    EXPECT_EQ(DTNumber::initWithDouble(1.5).compare(DTNumber::initWithInt(1)), 1);
    EXPECT_EQ(DTNumber::initWithDouble(0.5).compare(DTNumber::initWithInt(1)), -1);
    EXPECT_EQ(DTNumber::initWithDouble(1.0).compare(DTNumber::initWithInt(1)), 0);
}

// encodeWithCoder writes the number under the key "value", and initWithCoder reads it back from
// there.
TEST(DTNumber, ArchivesUnderValue) {
    ns::KeyedArchiver archiver;
    DTNumber::initWithInt(42).encodeWithCoder(archiver);
    auto unarchiver = ns::KeyedUnarchiver::forReadingWithData(archiver.encodedData());
    ASSERT_TRUE(unarchiver);
    EXPECT_EQ(DTNumber::initWithCoder(*unarchiver).intValue(), 42);

    ns::KeyedArchiver text;
    text.encodeObject("42", "value");
    auto other = ns::KeyedUnarchiver::forReadingWithData(text.encodedData());
    // A string stored under "value" is not parsed the way the factories parse strings. The decoded
    // number stays nil.
    EXPECT_TRUE(DTNumber::initWithCoder(*other).number.isNil()) << "only a number is taken";

    // A number without a value archives no value key at all.
    ns::KeyedArchiver empty;
    // This is the nil number decoded from the string archive just above.
    DTNumber::initWithCoder(*other).encodeWithCoder(empty);
    auto none = ns::KeyedUnarchiver::forReadingWithData(empty.encodedData());
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->containsValueForKey("value"));

    // The decoded number's type follows its kind.
    const std::pair<DTNumber, char> kinds[] = {{DTNumber::initWithDouble(2.5), 'd'},
                                               {DTNumber::initWithBool(true), 'B'},
                                               {DTNumber::initWithInt(7), 'q'}};
    // Each number makes a full round trip through the archiver. The type code tracks the kind
    // (double 'd', bool 'B'), an int comes back as 'q', and the text is unchanged.
    for (const auto& [number, type] : kinds) {
        ns::KeyedArchiver coded;
        number.encodeWithCoder(coded);
        auto reader = ns::KeyedUnarchiver::forReadingWithData(coded.encodedData());
        ASSERT_TRUE(reader);
        DTNumber back = DTNumber::initWithCoder(*reader);
        EXPECT_EQ(back.objCType(), type) << number.stringValue();
        EXPECT_EQ(back.stringValue(), number.stringValue());
    }
}
