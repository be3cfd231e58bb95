// Property lists from files another program or a damaged disk may hand over (preferences, keychain
// stores, the channel configuration): parsed, and what parses written in both formats and read
// back.
#include <cstdlib>

#include "fuzz/FuzzSupport.h"
#include "platform/foundation/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    ns::Value value = ns::PropertyListSerialization::propertyListWithData(kxfuzz::data(bytes, size));
    if (value.isNil()) return 0;
    for (auto format : {ns::PropertyListBinaryFormat_v1_0, ns::PropertyListXMLFormat_v1_0}) {
        auto written = ns::PropertyListSerialization::dataWithPropertyList(value, format);
        // What the writer accepts must read back: an unreadable file loses everything in it.
        if (written && ns::PropertyListSerialization::propertyListWithData(*written).isNil()) std::abort();
    }
    return 0;
}
