/*
 * Boxes a number as an ns::Value tagged with a one-letter C type code. The factories choose the
 * code, and the accessors convert the boxed value to each C type, clamping doubles first.
 * stringValue and compare use the code to keep floats and unsigned 64-bit values exact. The
 * subclass factories take a number or a string, narrow it to their width and return nothing for
 * any other value. Keyed coding stores only the value, so decoding chooses the code again from
 * that value.
 */
#include "paysupport/rpc/DTNumber.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// For any value other than a number or a string, every subclass factory returns nothing.
bool isNumberOrString(const ns::Value& v) {
    return v.isNumber() || v.isString();
}

// The integer value of a number, or a string's leading decimal integer (0 when there is none).
long long integerOf(const ns::Value& v) {
    return v.longLongValue();
}

template <class T>
T integerAs(const ns::Value& number) {
    // A double goes through the clamping below; any other value is read as a 64-bit integer and
    // then converted to T.
    if (number.isDouble()) {
        // Out-of-range conversions are undefined in C++: clamp to the 64-bit range first.
        double d = number.doubleValue();
        // NaN has no integer value, so it reads as 0.
        if (std::isnan(d)) return 0;
        // The literal is 2^63 as a double, so everything from there up becomes the largest long
        // long: 1e19 read as unsignedLongLongValue gives 9223372036854775807.
        if (d >= 9223372036854775807.0) return static_cast<T>(std::numeric_limits<long long>::max());
        if (d <= -9223372036854775808.0) return static_cast<T>(std::numeric_limits<long long>::min());
        // Truncated toward zero, then converted to T: 300.7 read as unsignedCharValue becomes 300
        // and then 44.
        return static_cast<T>(static_cast<long long>(d));
    }
    return static_cast<T>(number.longLongValue());
}

}  // namespace

float DTNumber::narrowToFloat(double value) {
    // Only finite values beyond the float range are mapped here, e.g. 1e39 gives +infinity; NaN
    // and the infinities go through the cast unchanged.
    if (std::isfinite(value) && std::fabs(value) > std::numeric_limits<float>::max())
        return value > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
}

DTNumber DTNumber::initWithChar(signed char value) {
    return {ns::Value(int{value}), 'c'};
}
DTNumber DTNumber::initWithUnsignedChar(unsigned char value) {
    return {ns::Value(int{value}), 'C'};
}
DTNumber DTNumber::initWithShort(short value) {
    return {ns::Value(int{value}), 's'};
}
DTNumber DTNumber::initWithUnsignedShort(unsigned short value) {
    return {ns::Value(int{value}), 'S'};
}
DTNumber DTNumber::initWithInt(int value) {
    return {ns::Value(value), 'i'};
}
DTNumber DTNumber::initWithUnsignedInt(unsigned value) {
    return {ns::Value(value), 'I'};
}
// long gets 'q', the same code as long long and initWithInteger.
DTNumber DTNumber::initWithLong(long value) {
    return {ns::Value(value), 'q'};
}
DTNumber DTNumber::initWithUnsignedLong(unsigned long value) {
    return {ns::Value(value), 'Q'};
}
DTNumber DTNumber::initWithLongLong(long long value) {
    return {ns::Value(value), 'q'};
}
DTNumber DTNumber::initWithUnsignedLongLong(unsigned long long value) {
    return {ns::Value(value), 'Q'};
}
DTNumber DTNumber::initWithFloat(float value) {
    return {ns::Value(value), 'f'};
}
DTNumber DTNumber::initWithDouble(double value) {
    return {ns::Value(value), 'd'};
}
DTNumber DTNumber::initWithBool(bool value) {
    return {ns::Value(value), 'B'};
}
DTNumber DTNumber::initWithInteger(long value) {
    return {ns::Value(value), 'q'};
}
DTNumber DTNumber::initWithUnsignedInteger(unsigned long value) {
    return {ns::Value(value), 'Q'};
}

signed char DTNumber::charValue() const {
    return integerAs<signed char>(number);
}
unsigned char DTNumber::unsignedCharValue() const {
    return integerAs<unsigned char>(number);
}
short DTNumber::shortValue() const {
    return integerAs<short>(number);
}
unsigned short DTNumber::unsignedShortValue() const {
    return integerAs<unsigned short>(number);
}
int DTNumber::intValue() const {
    return integerAs<int>(number);
}
unsigned DTNumber::unsignedIntValue() const {
    return integerAs<unsigned>(number);
}
long DTNumber::longValue() const {
    return integerAs<long>(number);
}
unsigned long DTNumber::unsignedLongValue() const {
    return integerAs<unsigned long>(number);
}
long long DTNumber::longLongValue() const {
    return integerAs<long long>(number);
}
unsigned long long DTNumber::unsignedLongLongValue() const {
    return integerAs<unsigned long long>(number);
}
float DTNumber::floatValue() const {
    return narrowToFloat(number.doubleValue());
}
double DTNumber::doubleValue() const {
    return number.doubleValue();
}
bool DTNumber::boolValue() const {
    // A double is tested as a double so that 0.5 is true; truncating it to an integer first would
    // give false.
    return number.isDouble() ? number.doubleValue() != 0 : number.longLongValue() != 0;
}

std::string DTNumber::stringValue() const {
    // to_chars without a precision writes the shortest text that reads back as the same float, so
    // 0.1f prints as 0.1.
    if (type_ == 'f') {
        char buffer[32];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, floatValue()).ptr;
        return std::string(buffer, end);
    }
    // Printed through the unsigned accessor so that values above 9223372036854775807 keep their
    // digits.
    if (type_ == 'Q' && number.isInteger()) return std::to_string(number.unsignedLongLongValue());
    return number.description();
}

int DTNumber::compare(const DTNumber& other) const {
    // If either side is a double, both sides are compared as doubles.
    if (number.isDouble() || other.number.isDouble()) {
        double x = doubleValue(), y = other.doubleValue();
        return x < y ? -1 : (x > y ? 1 : 0);
    }
    // Wide enough for both the signed and the unsigned 64-bit range.
    auto wide = [](const DTNumber& n) -> __int128 {
        // 'Q' numbers widen from their unsigned value and all others from their signed value, so
        // 18446744073709551615 ('Q') compares above -1 ('q') rather than equal to it.
        return n.type_ == 'Q' ? __int128(n.unsignedLongLongValue()) : __int128(n.longLongValue());
    };
    __int128 x = wide(*this), y = wide(other);
    return x < y ? -1 : (x > y ? 1 : 0);
}

void DTNumber::encodeWithCoder(ns::Coder& coder) const {
    // A number made without a value writes no key.
    if (!number.isNil()) coder.encodeObject(number, "value");
}

DTNumber DTNumber::initWithCoder(ns::Coder& coder) {
    ns::Value value = coder.decodeObjectForKey("value");
    // A missing key or a non-number gives an empty DTNumber with type code 0.
    if (!value.isNumber()) return {};
    // The code comes from the decoded value alone: 'B' for a boolean, 'd' for a double, 'q' for
    // everything else, so a width such as 'C' or 's' is not restored.
    char type = value.isBool() ? 'B' : (value.isDouble() ? 'd' : 'q');
    return {std::move(value), type};
}

std::optional<DTBoolean> DTBoolean::booleanWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    // Uses the value's own boolValue, so a string goes through that value's conversion.
    return DTBoolean(initWithBool(object.boolValue()));
}

std::optional<DTByte> DTByte::byteWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    // Only the low 8 bits are kept: 300 becomes 44, and -1 becomes 255.
    return DTByte(initWithUnsignedChar(static_cast<unsigned char>(integerOf(object))));
}

std::optional<DTCharacter> DTCharacter::characterWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    // Only the low 16 bits are kept: 70000 becomes 4464.
    return DTCharacter(initWithUnsignedShort(static_cast<unsigned short>(integerOf(object))));
}

std::optional<DTShort> DTShort::shortWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    return DTShort(initWithShort(static_cast<short>(integerOf(object))));
}

std::optional<DTInteger> DTInteger::integerWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    // Converted by the value's own intValue rather than by integerOf.
    return DTInteger(initWithInt(object.intValue()));
}

std::optional<DTLong> DTLong::longWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    return DTLong(initWithLongLong(object.longLongValue()));
}

std::optional<DTFloat> DTFloat::floatWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    // Narrowed through narrowToFloat, so 1e39 gives an infinity.
    return DTFloat(initWithFloat(narrowToFloat(object.doubleValue())));
}

std::optional<DTDouble> DTDouble::doubleWithObject(const ns::Value& object) {
    if (!isNumberOrString(object)) return std::nullopt;
    return DTDouble(initWithDouble(object.doubleValue()));
}
