// Keyed archives (binary property lists of object graphs) read back from disk.
#include "fuzz/FuzzSupport.h"
#include "platform/foundation/KeyedArchiver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    ns::Error error;
    ns::Value root = ns::KeyedUnarchiver::unarchiveObjectWithData(kxfuzz::data(bytes, size), &error);
    if (!root.isNil()) ns::KeyedArchiver::archivedDataWithRootObject(root, &error);
    return 0;
}
