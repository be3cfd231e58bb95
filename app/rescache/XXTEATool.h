// XXTEATool: the web-resource cache's file format: the magic "KX_XXTEA" followed by an XXTEA
// (Corrected Block TEA) block holding the data's length, the data and zero padding.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/Value.h"

class XXTEATool {
public:
    // A key as 32-bit words; the cipher uses the first four (missing words read as zero).
    using LongArray = std::vector<std::uint32_t>;

    enum Operation { Encrypt = 1, Decrypt = 2 };

    // Operation 1 enciphers, 2 deciphers, any other gives no result. Enciphering empty data gives
    // no result (a one-word block cannot be read back). Deciphering data without the magic answers
    // the data unchanged; a block shorter than two words, a stated length that does not fit the
    // block, or an empty result gives no result.
    static std::optional<ns::Data> dataOption(int operation, const ns::Data& data, const LongArray& lkey);
    static std::optional<ns::Data> dataOption(int operation, const ns::Data& data, std::string_view key);

    static std::optional<ns::Data> encryptData(const ns::Data& data, const LongArray& lkey);
    static std::optional<ns::Data> encryptData(const ns::Data& data, std::string_view key);
    static std::optional<ns::Data> decryptData(const ns::Data& data, const LongArray& lkey);
    static std::optional<ns::Data> decryptData(const ns::Data& data, std::string_view key);

    // When a file exists at `filePath`: reads it, applies the operation and, when that gives a
    // result, writes it atomically to `toPath`. Answers whether the source existed.
    static bool fileOption(int operation, const std::string& filePath, const std::string& toPath,
                           const LongArray& lkey);
    static bool fileOption(int operation, const std::string& filePath, const std::string& toPath,
                           std::string_view key);

    static bool encryptFile(const std::string& filePath, const std::string& toPath, const LongArray& lkey);
    static bool encryptFile(const std::string& filePath, const std::string& toPath, std::string_view key);
    static bool decryptFile(const std::string& filePath, const std::string& toPath, const LongArray& lkey);
    static bool decryptFile(const std::string& filePath, const std::string& toPath, std::string_view key);
    // In place.
    static bool encryptFile(const std::string& filePath, const LongArray& lkey);
    static bool encryptFile(const std::string& filePath, std::string_view key);
    static bool decryptFile(const std::string& filePath, const LongArray& lkey);
    static bool decryptFile(const std::string& filePath, std::string_view key);

    static std::optional<ns::Data> getFileData(const std::string& path);
    // Atomic; the outcome is not reported.
    static void saveFileData(const ns::Data& data, const std::string& path);

    // The text's UTF-8 bytes, zero-padded to a multiple of four, as little-endian words.
    static LongArray toLongArray(std::string_view key);

    XXTEATool() = delete;
};
