// VOZURBase64: the Base64 codec of the device identifier and the security SDK, with the standard and
// the web-safe alphabet, a whitespace set skipped while decoding and strict padding and left-over
// bits. The security SDK knows it as ASSSecurityBase64, and RazUzoRCryptoBase64 is a third name.
// Failure is an absent result; empty input encodes to nothing, and whitespace alone decodes to nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/Value.h"

class VOZURBase64 {
public:
    // Standard alphabet, always padded.
    static std::optional<ns::Data> encodeData(const ns::Data& data);
    static std::optional<ns::Data> encodeBytes(const void* bytes, std::size_t length);
    static std::optional<std::string> stringByEncodingData(const ns::Data& data);
    static std::optional<std::string> stringByEncodingBytes(const void* bytes, std::size_t length);
    // Standard alphabet, padding required.
    static std::optional<ns::Data> decodeData(const ns::Data& data);
    static std::optional<ns::Data> decodeBytes(const void* bytes, std::size_t length);
    // Text that is not pure ASCII gives nothing.
    static std::optional<ns::Data> decodeString(std::string_view text);

    // Web-safe alphabet ("-" and "_"), padded as asked.
    static std::optional<ns::Data> webSafeEncodeData(const ns::Data& data, bool padded);
    static std::optional<ns::Data> webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded);
    static std::optional<std::string> stringByWebSafeEncodingData(const ns::Data& data, bool padded);
    static std::optional<std::string> stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                   bool padded);
    // Web-safe alphabet, padding not required.
    static std::optional<ns::Data> webSafeDecodeData(const ns::Data& data);
    static std::optional<ns::Data> webSafeDecodeBytes(const void* bytes, std::size_t length);
    static std::optional<ns::Data> webSafeDecodeString(std::string_view text);

    VOZURBase64() = delete;

private:
    enum class Charset { Standard, WebSafe };
    static std::optional<ns::Data> baseEncode(const void* bytes, std::size_t length, Charset charset,
                                              bool padded);
    static std::optional<ns::Data> baseDecode(const void* bytes, std::size_t length, Charset charset,
                                              bool requirePadding);
    // The raw-buffer layer: the number of bytes written, 0 on any failure.
    static std::size_t baseEncode(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dest,
                                  std::size_t destLen, Charset charset, bool padded);
    static std::size_t baseDecode(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dest,
                                  std::size_t destLen, Charset charset, bool requirePadding);
};

// One behaviour under the names the other libraries use.
using ASSSecurityBase64 = VOZURBase64;
using RazUzoRCryptoBase64 = VOZURBase64;
