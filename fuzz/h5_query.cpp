// Fuzzes what the H5 cashier reads out of page URLs: result pairs, bridge parameters, cut fields,
// native calls and exit results. Nothing may crash or read out of bounds; results are dictionaries or nil.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "paysdk/h5/ZorPayH5Query.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (!ZorPayH5Query::resultDicWithQuery(text).isDictionary()) std::abort();
    const ns::Value params = ZorPayH5Query::dictionaryFromString(text);
    if (!params.isNil() && !params.isDictionary()) std::abort();
    ZorPayH5Query::subStrInStr(text, "func=", "&cbId=");
    const ZorPayH5Query::NativeCall call = ZorPayH5Query::nativeCall(text);
    if (call.name.size() > text.size()) std::abort();
    const ns::Value exit = ZorPayH5Query::exitResult(text);
    if (!exit.isNil() && !exit.isDictionary()) std::abort();
    return 0;
}
