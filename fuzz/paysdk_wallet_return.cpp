// libFuzzer target: the payment SDK's reading of a wallet's return query (JSON or key={value} pairs,
// with the railway "return_url" pair) and of the result string's fields, all of which come from
// another application.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "paysdk/core/ZovodiZAD.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kxfuzz::input();
    const std::string query(reinterpret_cast<const char*>(data), size);
    const ns::Value result = ZovodiZAD::resultFromQuery(query, size % 2 == 0);
    if (!result.isDictionary() || result.dictionary().contains("ResultStatus")) __builtin_trap();
    const std::string text = result["result"].isString() ? result["result"].string() : query;
    const bool newModel = ZovodiZAD::isNewModelResult(text);
    if (auto token = ZovodiZAD::valueFromResult(text, "trade_token", newModel);
        token && token->size() > text.size())
        __builtin_trap();
    return 0;
}
