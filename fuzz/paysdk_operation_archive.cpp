// libFuzzer target: reading archived network operations (and the requests, responses and errors
// inside them) from arbitrary bytes must never crash; damaged archives give nothing.
#include <cstddef>
#include <cstdint>

#include "paysdk/net/APJSONRequestOperation.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Makes sure the operation classes have registered how they are read.
    static const bool ready = (APJSONRequestOperation::initWithRequest(ns::URLRequest()), true);
    (void)ready;
    ns::Error error;
    ns::Value value = ns::KeyedUnarchiver::unarchiveObjectWithData(ns::Data(data, data + size), &error);
    if (auto operation = value.objectAs<APURLConnectionOperation>()) {
        (void)operation->description();
        (void)operation->responseString();
        (void)operation->error();
    }
    return 0;
}
