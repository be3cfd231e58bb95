// The boxed numbers: factories, accessors, texts, comparison and keyed coding.
#include <gtest/gtest.h>

#include "paysupport/rpc/DTNumber.h"
#include "platform/foundation/KeyedArchiver.h"

TEST(DTNumber, FactoriesTakeNumbersAndStringsOnly) {
    EXPECT_FALSE(DTInteger::integerWithObject(ns::Value::array({1})));
    EXPECT_FALSE(DTBoolean::booleanWithObject(ns::Value::null()));
    EXPECT_EQ(DTInteger::integerWithObject("  -12x")->intValue(), -12);
    EXPECT_EQ(DTInteger::integerWithObject("x")->intValue(), 0);
    EXPECT_EQ(DTByte::byteWithObject(-1)->unsignedCharValue(), 255);
    EXPECT_EQ(DTShort::shortWithObject(32768)->shortValue(), -32768);
    EXPECT_EQ(DTCharacter::characterWithObject("65536")->unsignedShortValue(), 0);
    EXPECT_EQ(DTLong::longWithObject("-9000000000")->longLongValue(), -9000000000LL);
    EXPECT_EQ(DTFloat::floatWithObject(0.1)->stringValue(), "0.1");
    EXPECT_EQ(DTDouble::doubleWithObject("2.5")->stringValue(), "2.5");
    EXPECT_EQ(DTBoolean::booleanWithObject(true)->description(), "1");
    EXPECT_EQ(DTNumber::initWithUnsignedLongLong(18446744073709551615ULL).stringValue(),
              "18446744073709551615");
}

TEST(DTNumber, ComparesByTheBoxedNumbers) {
    EXPECT_EQ(DTNumber::initWithInt(1).compare(DTNumber::initWithDouble(1.5)), -1);
    EXPECT_TRUE(DTNumber::initWithInt(2).isEqualToNumber(DTNumber::initWithLongLong(2)));
    EXPECT_EQ(DTNumber::initWithUnsignedLongLong(~0ULL).compare(DTNumber::initWithLongLong(-1)), 1);
    EXPECT_TRUE(DTNumber::initWithInt(3).isEqual(3));
}

TEST(DTNumber, ArchivesUnderValue) {
    ns::KeyedArchiver archiver;
    DTNumber::initWithInt(42).encodeWithCoder(archiver);
    auto unarchiver = ns::KeyedUnarchiver::forReadingWithData(archiver.encodedData());
    ASSERT_TRUE(unarchiver);
    EXPECT_EQ(DTNumber::initWithCoder(*unarchiver).intValue(), 42);

    ns::KeyedArchiver text;
    text.encodeObject("42", "value");
    auto other = ns::KeyedUnarchiver::forReadingWithData(text.encodedData());
    EXPECT_TRUE(DTNumber::initWithCoder(*other).number.isNil()) << "only a number is taken";
}
