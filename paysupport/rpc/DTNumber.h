// DTNumber and its eight subclasses: a number boxed with a fixed C type, so that a model can declare
// a property whose JSON value is a number of that width.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/KeyedArchiver.h"
#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

class DTNumber {
public:
    // The boxed number (the one declared property); nil in a number made without a value.
    ns::Value number;

    DTNumber() = default;

    static DTNumber initWithChar(signed char value);
    static DTNumber initWithUnsignedChar(unsigned char value);
    static DTNumber initWithShort(short value);
    static DTNumber initWithUnsignedShort(unsigned short value);
    static DTNumber initWithInt(int value);
    static DTNumber initWithUnsignedInt(unsigned value);
    static DTNumber initWithLong(long value);
    static DTNumber initWithUnsignedLong(unsigned long value);
    static DTNumber initWithLongLong(long long value);
    static DTNumber initWithUnsignedLongLong(unsigned long long value);
    static DTNumber initWithFloat(float value);
    static DTNumber initWithDouble(double value);
    static DTNumber initWithBool(bool value);
    static DTNumber initWithInteger(long value);
    static DTNumber initWithUnsignedInteger(unsigned long value);

    // The C type code of the boxed number ("c", "C", "s", ..., "f", "d", "B"); 0 when none.
    char objCType() const { return type_; }

    signed char charValue() const;
    unsigned char unsignedCharValue() const;
    short shortValue() const;
    unsigned short unsignedShortValue() const;
    int intValue() const;
    unsigned unsignedIntValue() const;
    long longValue() const;
    unsigned long unsignedLongValue() const;
    long long longLongValue() const;
    unsigned long long unsignedLongLongValue() const;
    float floatValue() const;
    double doubleValue() const;
    bool boolValue() const;
    long integerValue() const { return longValue(); }
    unsigned long unsignedIntegerValue() const { return unsignedLongValue(); }
    // The boxed number's text: integers in decimal, a boolean as 1 or 0, a float in the shortest form
    // that reads back as that float.
    std::string stringValue() const;
    std::string description() const { return stringValue(); }

    // A double as a float, beyond the float range as an infinity (never an undefined conversion).
    static float narrowToFloat(double value);

    // -1, 0 or 1, as the boxed numbers compare.
    int compare(const DTNumber& other) const;
    bool isEqualToNumber(const DTNumber& other) const { return compare(other) == 0; }
    // The argument goes unchanged to the boxed number's equality test.
    bool isEqual(const ns::Value& object) const { return number == object; }

    // Keyed coding: the number under "value" when present; decoding takes it only when it is a number.
    void encodeWithCoder(ns::Coder& coder) const;
    static DTNumber initWithCoder(ns::Coder& coder);

protected:
    DTNumber(ns::Value value, char type) : number(std::move(value)), type_(type) {}

private:
    char type_ = 0;
};
RT_PROPERTIES(DTNumber, number)

// The subclasses: each factory takes a number or a string (its leading decimal integer for the integer
// kinds) and gives nothing for anything else.
class DTBoolean : public DTNumber {
public:
    DTBoolean() = default;
    static std::optional<DTBoolean> booleanWithObject(const ns::Value& object);

private:
    explicit DTBoolean(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTBoolean, DTNumber)

class DTByte : public DTNumber {
public:
    DTByte() = default;
    static std::optional<DTByte> byteWithObject(const ns::Value& object);  // low 8 bits, unsigned

private:
    explicit DTByte(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTByte, DTNumber)

class DTCharacter : public DTNumber {
public:
    DTCharacter() = default;
    static std::optional<DTCharacter> characterWithObject(const ns::Value& object);  // low 16 bits, unsigned

private:
    explicit DTCharacter(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTCharacter, DTNumber)

class DTShort : public DTNumber {
public:
    DTShort() = default;
    static std::optional<DTShort> shortWithObject(const ns::Value& object);  // low 16 bits, signed

private:
    explicit DTShort(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTShort, DTNumber)

class DTInteger : public DTNumber {
public:
    DTInteger() = default;
    static std::optional<DTInteger> integerWithObject(const ns::Value& object);  // signed 32-bit

private:
    explicit DTInteger(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTInteger, DTNumber)

class DTLong : public DTNumber {
public:
    DTLong() = default;
    static std::optional<DTLong> longWithObject(const ns::Value& object);  // signed 64-bit

private:
    explicit DTLong(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTLong, DTNumber)

class DTFloat : public DTNumber {
public:
    DTFloat() = default;
    static std::optional<DTFloat> floatWithObject(const ns::Value& object);

private:
    explicit DTFloat(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTFloat, DTNumber)

class DTDouble : public DTNumber {
public:
    DTDouble() = default;
    static std::optional<DTDouble> doubleWithObject(const ns::Value& object);

private:
    explicit DTDouble(DTNumber n) : DTNumber(std::move(n)) {}
};
RT_CLASS(DTDouble, DTNumber)
