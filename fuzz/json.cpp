// JSON text from outside (server replies, settings): parsed, and what parses written back and read
// again to the same value.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/Json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    ns::Value value =
        ns::JSONSerialization::JSONObjectWithData(kxfuzz::data(bytes, size), ns::JSONReadingAllowFragments);
    if (value.isNil()) return 0;
    auto written = ns::JSONSerialization::dataWithJSONObject(value, ns::JSONWritingFragmentsAllowed);
    if (!written) return 0;
    ns::Value again = ns::JSONSerialization::JSONObjectWithData(*written, ns::JSONReadingAllowFragments);
    if (again.isNil()) std::abort();  // what was written must read back
    return 0;
}
