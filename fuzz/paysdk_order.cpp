// libFuzzer target: the payment SDK's order-string parser, which reads order strings that come from
// outside the application.
#include <cstddef>
#include <cstdint>
#include <string>

#include "paysdk/support/NSString_APEX.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string order(reinterpret_cast<const char*>(data), size);
    ns::Value parsed = NSString_APEX::parseOrder(order);
    for (const auto& [key, value] : parsed.dictionary()) {
        if (key.empty() || value.string().empty()) __builtin_trap();
        if (value.string().find('"') != std::string::npos) __builtin_trap();
    }
    return 0;
}
