// Fuzzes the RPC JSON codec's decoder with gateway replies: the bytes are parsed as JSON and decoded
// into models with every kind of declared property, containers and boxed numbers; what decodes is
// encoded again. Bad input may raise ns::Exception (the RPC call's decoding error), never crash.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "paysupport/rpc/DTJsonDecoder.h"
#include "paysupport/rpc/DTJsonEncoder.h"
#include "paysupport/rpc/DTNumber.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Json.h"
#include "platform/runtime/Registration.h"

namespace {

struct FuzzLeaf {
    std::string name;
    int level = 0;
    bool on = false;
    unsigned char small = 0;
    unsigned long long big = 0;
    float ratio = 0;
};
RT_PROPERTIES(FuzzLeaf, name, level, on, small, big, ratio)

struct FuzzNode {
    std::optional<std::string> title;
    std::vector<FuzzLeaf> leaves;
    ns::Dictionary facts;
    ns::Array loose;
    std::optional<FuzzLeaf> first;
    std::shared_ptr<FuzzNode> child;  // nested to the JSON's depth
    std::optional<ns::Date> when;
    std::optional<DTInteger> count;
    std::optional<DTDouble> amount;
    ns::Value anything;
    static std::string leavesElementClass() { return "FuzzLeaf"; }
    static std::string factsElementClass() { return "NSString"; }
};
RT_PROPERTIES(FuzzNode, title, leaves, facts, loose, first, child, when, count, amount, anything)
RT_OPERATIONS(FuzzNode, leavesElementClass, factsElementClass)

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ns::Value json =
        ns::JSONSerialization::JSONObjectWithData(ns::Data(data, data + size), ns::JSONReadingAllowFragments);
    const DTJsonDecoder decoder;
    static const char* const kTypes[] = {"@\"FuzzNode\"",
                                         "@\"FuzzLeaf\"",
                                         "@\"NSArray\"",
                                         "@\"NSDictionary\"",
                                         "@\"NSString\"",
                                         "@\"NSDate\"",
                                         "B",
                                         "@\"DTLong\""};
    for (const char* type : kTypes) {
        try {
            ns::Value decoded = decoder.decodeWithClassName(type, &rt::Class::of<FuzzNode>(), json);
            DTJsonEncoder().encodeObject(decoded);
        } catch (const ns::Exception&) {
            // Refused input: the RPC call reports it as its decoding error.
        }
    }
    try {
        decoder.decodeWithClass_elementClass_fromJSONString(
            &rt::Class::of<FuzzNode>(), nullptr, std::string_view(reinterpret_cast<const char*>(data), size));
    } catch (const ns::Exception&) {
    }
    return 0;
}
