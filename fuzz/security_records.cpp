// Fuzzes the security SDK's decoders of outside input: the sealed-record envelope (Base64, AES,
// UTF-8), the JSON wrapper, and the legacy store file that other builds leave in Documents. Whatever
// opens must seal back to a text that opens to the same plaintext.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "fuzz/FuzzSupport.h"
#include "paysupport/security/ASSCommonUtils.h"
#include "paysupport/security/ASSJsonWrapper.h"
#include "paysupport/security/ASSStorageAccesser.h"
#include "paysupport/security/RazUzoRFileOp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kxfuzz::input();
    const std::string text(kxfuzz::text(data, size));

    if (auto plain = ASSCommonUtils::decryptStringWithBASE64andAES(text)) {
        if (plain->empty()) std::abort();  // no result is absent, never empty
        auto sealed = ASSCommonUtils::encryptWithAESandBASE64(plain);
        if (!sealed || ASSCommonUtils::decryptStringWithBASE64andAES(sealed) != plain) std::abort();
    }
    ASSJsonWrapper::convertoDictionaryWithJsonString(text);

    std::ofstream(RazUzoRFileOp::getDocumentsPath() + "/SecureSdkPrivateStore.store", std::ios::binary)
        << text;
    ASSStorageAccesser::getApdidcFromFile();
    return 0;
}
