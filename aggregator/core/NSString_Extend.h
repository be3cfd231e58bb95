// The aggregator's text codecs: DES with Base64 and "%2B" escaping for the signed server requests,
// MD5 for signatures and tokens, and Base64.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace NSString_Extend {

// Base64 of the encipherment of the text's UTF-8 bytes.
std::optional<std::string> base64FromDES128Encrypt(std::string_view text, std::string_view key);
// The same Base64 text with every "+" written "%2B" ("/" and "=" stay).
std::optional<std::string> urlEncodeFromBase64StrOfDES128Encryptt(std::string_view text,
                                                                  std::string_view key);
// Undoes the above: "%2B" back to "+", Base64 decoded, deciphered, read as UTF-8.
std::optional<std::string> urlDecodeFromBase64StrOfDes128Decryptt(std::string_view text,
                                                                  std::string_view key);
// Base64 decoded, deciphered, read as UTF-8.
std::optional<std::string> DES128DecryptBase64StrWithKey(std::string_view base64, std::string_view key);

// 32 lower-case hex digits of the MD5 of the text up to its first NUL; "" for the empty text.
std::string md5Stringg(std::string_view text);
// Base64 of the text's UTF-8 bytes; "" for the empty text.
std::string base64Stringg(std::string_view text);
// The UTF-8 text that Base64 text encodes; nullopt when it is not Base64 or not UTF-8.
std::optional<std::string> stringFromBase64Stringg(std::string_view base64);

}  // namespace NSString_Extend
