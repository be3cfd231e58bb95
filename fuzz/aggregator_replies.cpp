// The aggregator servers' replies and files: JSON answers, DES-enciphered Base64 texts (with and
// without the "%2B" escaping), plain Base64, and the channel configuration file's two forms.
#include "aggregator/core/ChannelConfigFile.h"
#include "aggregator/core/JsonCategories.h"
#include "aggregator/core/NSString_Extend.h"
#include "fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    kxfuzz::input();
    const ns::Data data = kxfuzz::data(bytes, size);
    const std::string_view text = kxfuzz::text(bytes, size);
    NSDictionary_Json::dictionaryFromJsonData(data);
    NSArray_Json::arrayFromJsonData(data);
    NSString_Extend::stringFromBase64Stringg(text);
    NSString_Extend::DES128DecryptBase64StrWithKey(text, "fuzzkey!");
    NSString_Extend::urlDecodeFromBase64StrOfDes128Decryptt(text, "fuzzkey!");
    ChannelConfigFile::decipher(data);
    return 0;
}
