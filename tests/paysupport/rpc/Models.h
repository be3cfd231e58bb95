// Models for the RPC suites: every kind of declared property the codec reads and writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "paysupport/rpc/DTNumber.h"
#include "platform/runtime/Registration.h"

// The JSON keys are these field names, and the encoder writes them in the order listed in
// RT_PROPERTIES, as the scalar encoding test shows.
struct RpcScalars {
    signed char c = 0;
    unsigned char C = 0;
    short s = 0;
    unsigned short S = 0;
    int i = 0;
    unsigned I = 0;
    long long q = 0;
    unsigned long long Q = 0;
    float f = 0;
    double d = 0;
    bool B = false;
};
RT_PROPERTIES(RpcScalars, c, C, s, S, i, I, q, Q, f, d, B)

struct RpcBoxes {
    // Boxed numbers are optional so that unset ones are omitted when encoding. When decoding, text
    // is narrowed to each box's width.
    std::optional<DTBoolean> boolean;
    std::optional<DTByte> byte;
    std::optional<DTCharacter> character;
    std::optional<DTShort> shortNumber;
    std::optional<DTInteger> integer;
    std::optional<DTLong> longNumber;
    std::optional<DTFloat> floatNumber;
    std::optional<DTDouble> doubleNumber;
    std::optional<long long> plainNumber;  // @"NSNumber"
};
RT_PROPERTIES(RpcBoxes, boolean, byte, character, shortNumber, integer, longNumber, floatNumber, doubleNumber,
              plainNumber)

struct RpcItem {
    std::string name;
    int level = 0;
};
RT_PROPERTIES(RpcItem, name, level)

// Containers name their element classes; `loose` names none.
struct RpcContainer {
    // Elements decode as the class that itemsElementClass names.
    std::vector<RpcItem> items;
    ns::Dictionary dataMap;
    // With no loose element class, decoding leaves this empty and the helper logs the unanswered
    // lookup.
    ns::Array loose;
    std::optional<RpcItem> nested;
    // Encoded as milliseconds since 1970 and decoded back from milliseconds.
    std::optional<ns::Date> when;
    std::optional<std::string> note;
    ns::Value anything;

    // The helper looks up a static "<property>ElementClass" for each container and uses the class
    // name it returns.
    static std::string itemsElementClass() { return "RpcItem"; }
    static std::string dataMapElementClass() { return "NSString"; }
};
// Only these two element-class answers are exposed, which is what leaves loose without one.
RT_PROPERTIES(RpcContainer, items, dataMap, loose, nested, when, note, anything)
RT_OPERATIONS(RpcContainer, itemsElementClass, dataMapElementClass)

// A dictionary whose element class is not named.
struct RpcLooseMap {
    // No mapElementClass exists, so decoding leaves the map empty while level still decodes.
    ns::Dictionary map;
    int level = 0;
};
RT_PROPERTIES(RpcLooseMap, map, level)

struct RpcBase {
    std::optional<std::string> os;
    std::optional<std::string> apdid;
};
RT_PROPERTIES(RpcBase, os, apdid)

struct RpcDerived : RpcBase {
    std::optional<std::string> extra;
};
// The base comes first here, and the encoder writes inherited properties before extra.
RT_PROPERTIES_DERIVED(RpcDerived, RpcBase, extra)

// A reply model shaped like the device-data report's result.
struct RpcReportResult {
    bool success = false;
    std::optional<std::string> resultCode;
    std::optional<std::string> apdid;
    std::optional<std::string> token;
};
RT_PROPERTIES(RpcReportResult, success, resultCode, apdid, token)

template <class T>
ns::Value boxedModel(T value) {
    // Wraps a copy of the model in a runtime instance held as an ns::Object, the form the encoder
    // reads.
    return ns::Value(std::shared_ptr<ns::Object>(rt::Instance::make(std::move(value))));
}

template <class T>
std::shared_ptr<T> modelFrom(const ns::Value& value) {
    // Yields nullptr when the value holds no instance, so callers check the pointer before use.
    auto instance = rt::Instance::from(value);
    return instance ? instance->as<T>() : nullptr;
}

// A property whose type code is given outright; it keeps the value it was last set to.
class FixedEncoding : public rt::PropertyAccess {
public:
    explicit FixedEncoding(std::string code) : code_(std::move(code)) {}
    // Ignores the object pointer and returns the last stored value, which is why tests call
    // get(nullptr).
    ns::Value get(const void*) const override { return stored_; }
    // Always reports success and leaves the error text untouched. The value lands in the mutable
    // stored_ because set is const.
    bool set(void*, const ns::Value& value, std::string&) const override {
        stored_ = value;
        return true;
    }
    // Returns the code verbatim, letting a test pick exactly the type code the decoder and helper
    // see.
    std::string encoding() const override { return code_; }
    const rt::Class* elementClass() const override { return nullptr; }

private:
    std::string code_;
    // Mutable because both get and set are const overrides.
    mutable ns::Value stored_;
};
