// ns::KeyedArchiver / ns::KeyedUnarchiver: keyed object graphs of Values and coding objects, kept as
// binary property lists, and the Coder / Coding pair through which objects write and read themselves.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

namespace ns {

class Coder;

// An object that archives itself key by key. Unarchiving builds it again through the factory
// registered under its class name (KeyedUnarchiver::registerClass).
class Coding : public Object {
public:
    virtual std::string className() const = 0;
    virtual void encodeWithCoder(Coder& coder) const = 0;
};

// What encodeWithCoder writes to and a factory reads from. Keys are per object; a key may hold an
// object (any Value, including coding objects) or a scalar.
class Coder {
public:
    virtual ~Coder() = default;

    virtual void encodeObject(const Value& object, std::string_view key) = 0;
    virtual void encodeInteger(long long value, std::string_view key) = 0;
    virtual void encodeDouble(double value, std::string_view key) = 0;
    virtual void encodeBool(bool value, std::string_view key) = 0;

    // Absent keys answer nil / 0 / false. A scalar asked for as an object answers its number, and a
    // number object asked for as a scalar answers its value.
    virtual Value decodeObjectForKey(std::string_view key) = 0;
    virtual long long decodeIntegerForKey(std::string_view key) = 0;
    virtual double decodeDoubleForKey(std::string_view key) = 0;
    virtual bool decodeBoolForKey(std::string_view key) = 0;
    virtual bool containsValueForKey(std::string_view key) const = 0;
};

// The top-level key under which archivedDataWithRootObject keeps the root.
inline constexpr const char* KeyedArchiveRootObjectKey = "root";

// Writes the platform's archive layout: a dictionary with "$archiver" = "NSKeyedArchiver",
// "$version" = 100000, "$top" (the top-level keys) and "$objects" (every object once, "$null" first),
// objects referring to each other by UID. Strings, numbers and data are stored as themselves;
// arrays, dictionaries, dates, null and errors as objects of class NSArray, NSDictionary, NSDate,
// NSNull and NSError; a coding object as its className() with the keys it encodes. Equal strings and
// the same coding object (by identity) are stored once, so shared objects come back shared. Objects
// are built by factories from their finished parts, so a graph in which an object reaches itself
// does not unarchive (it ends in an error).
class KeyedArchiver : public Coder {
public:
    KeyedArchiver();
    ~KeyedArchiver() override;
    KeyedArchiver(const KeyedArchiver&) = delete;
    KeyedArchiver& operator=(const KeyedArchiver&) = delete;

    // The archive of one root object. A Value holding an object that is not Coding cannot be
    // archived: the first form raises InvalidArgumentException (as the platform does), the second
    // answers nullopt and sets *error (CocoaErrorDomain 4866).
    static Data archivedDataWithRootObject(const Value& root);
    static std::optional<Data> archivedDataWithRootObject(const Value& root, Error* error);

    void encodeObject(const Value& object, std::string_view key) override;
    void encodeInteger(long long value, std::string_view key) override;
    void encodeDouble(double value, std::string_view key) override;
    void encodeBool(bool value, std::string_view key) override;

    // Finishes the archive; nothing can be encoded afterwards.
    Data encodedData();
    // The first object that could not be encoded, if any.
    const std::optional<Error>& error() const;

    // An archiver only writes: these answer nothing.
    Value decodeObjectForKey(std::string_view) override { return {}; }
    long long decodeIntegerForKey(std::string_view) override { return 0; }
    double decodeDoubleForKey(std::string_view) override { return 0; }
    bool decodeBoolForKey(std::string_view) override { return false; }
    bool containsValueForKey(std::string_view) const override { return false; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Reads archives written by KeyedArchiver. Damaged data, references out of range, objects that
// contain themselves, nesting deeper than 512 levels, unknown classes and factories that raise or
// answer nothing all end in nil and an error (CocoaErrorDomain 4864); nothing throws out of it.
class KeyedUnarchiver : public Coder {
public:
    using Factory = std::function<std::shared_ptr<Coding>(Coder&)>;

    // Registers how to build objects archived under `name` (replacing an earlier registration).
    // Process-wide and thread-safe.
    static void registerClass(const std::string& name, Factory factory);
    // Registers T, which builds itself with `static std::shared_ptr<T> initWithCoder(Coder&)`.
    template <class T>
    static void registerClass(const std::string& name) {
        registerClass(name, [](Coder& coder) -> std::shared_ptr<Coding> { return T::initWithCoder(coder); });
    }

    static Value unarchiveObjectWithData(const Data& data, Error* error = nullptr);

    // An unarchiver over the archive's top-level keys; nullptr and *error when the data is not an
    // archive.
    static std::unique_ptr<KeyedUnarchiver> forReadingWithData(const Data& data, Error* error = nullptr);

    ~KeyedUnarchiver() override;
    KeyedUnarchiver(const KeyedUnarchiver&) = delete;
    KeyedUnarchiver& operator=(const KeyedUnarchiver&) = delete;

    Value decodeObjectForKey(std::string_view key) override;
    long long decodeIntegerForKey(std::string_view key) override;
    double decodeDoubleForKey(std::string_view key) override;
    bool decodeBoolForKey(std::string_view key) override;
    bool containsValueForKey(std::string_view key) const override;

    // The first failure while decoding; once set, every decode answers nil / 0.
    const std::optional<Error>& error() const;

    // An unarchiver only reads: these raise InvalidArgumentException.
    void encodeObject(const Value&, std::string_view) override;
    void encodeInteger(long long, std::string_view) override;
    void encodeDouble(double, std::string_view) override;
    void encodeBool(bool, std::string_view) override;

private:
    struct State;
    explicit KeyedUnarchiver(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace ns
