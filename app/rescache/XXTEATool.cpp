/*
 * Reads and writes the cache's file format. Enciphering turns the bytes into little-endian words,
 * puts the byte length in front, runs the block cipher over all the words and writes the magic
 * followed by every word as bytes. Deciphering reverses this, and passes data without the magic
 * through unchanged. Every public overload funnels into dataOption or fileOption. A text key
 * becomes words through toLongArray, and keyFrom keeps the first four of them.
 */
#include "app/rescache/XXTEATool.h"

#include <array>
#include <cstring>

#include "platform/storage/FileManager.h"

namespace {

constexpr std::string_view kMagic = "KX_XXTEA";
constexpr std::uint32_t kDelta = 0x9E3779B9u;

using Key = std::array<std::uint32_t, 4>;

// Extra words are ignored and missing ones stay zero, so toLongArray("abc") gives one word and the
// key {w, 0, 0, 0}.
Key keyFrom(const XXTEATool::LongArray& words) {
    Key key{};
    for (std::size_t i = 0; i < key.size() && i < words.size(); ++i) key[i] = words[i];
    return key;
}

// The two right shifts copy the sign bit: files in this format were written that way, and a
// logical shift would not read them.
std::uint32_t sar(std::uint32_t value, int bits) {
    // As an example, 0x80000000 shifted by 5 gives 0xFC000000 here, where a logical shift gives
    // 0x04000000.
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(value) >> bits);
}

std::uint32_t mx(std::uint32_t sum, std::uint32_t y, std::uint32_t z, std::size_t p, std::uint32_t e,
                 const Key& k) {
    // Mixes the two neighbours y and z with the running sum and one key word, chosen by (p & 3) ^
    // e.
    return ((sar(z, 5) ^ (y << 2)) + (sar(y, 3) ^ (z << 4))) ^ ((sum ^ y) + (k[(p & 3) ^ e] ^ z));
}

// Both need n >= 2; callers make sure of it.
void encipher(std::vector<std::uint32_t>& v, const Key& k) {
    const std::size_t n = v.size();
    // Short blocks get more rounds: 2 words give 6 + 26 = 32 rounds, 3 words give 23, and 53 or
    // more words give 6.
    std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
    std::uint32_t sum = 0;
    std::uint32_t z = v[n - 1];
    while (rounds-- > 0) {
        sum += kDelta;
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = 0;
        for (; p < n - 1; ++p) {
            const std::uint32_t y = v[p + 1];
            // z carries each freshly changed word into the next step. In the closing step y is the
            // already-changed v[0], which ties the last word to the first.
            z = v[p] += mx(sum, y, z, p, e, k);
        }
        const std::uint32_t y = v[0];
        z = v[n - 1] += mx(sum, y, z, p, e, k);
    }
}

void decipher(std::vector<std::uint32_t>& v, const Key& k) {
    const std::size_t n = v.size();
    const std::uint32_t rounds = 6 + 52 / static_cast<std::uint32_t>(n);
    // Because the word count is the same, the round count is the same, and sum starts where
    // encipher ended. It then steps down by kDelta and reaches zero after exactly that many
    // rounds.
    std::uint32_t sum = rounds * kDelta;
    std::uint32_t y = v[0];
    while (sum != 0) {
        const std::uint32_t e = (sum >> 2) & 3;
        std::size_t p = n - 1;
        // The order is the reverse of encipher's. Each word is undone with the same p, y and z it
        // was changed with, and v[0] comes last with p at 0.
        for (; p > 0; --p) {
            const std::uint32_t z = v[p - 1];
            y = v[p] -= mx(sum, y, z, p, e, k);
        }
        const std::uint32_t z = v[n - 1];
        y = v[0] -= mx(sum, y, z, p, e, k);
        sum -= kDelta;
    }
}

std::vector<std::uint32_t> wordsFromBytes(const std::uint8_t* bytes, std::size_t length) {
    // Little-endian with zero padding, so bytes 01 02 03 04 05 become 0x04030201 and 0x00000005.
    std::vector<std::uint32_t> words((length + 3) / 4, 0);
    for (std::size_t i = 0; i < length; ++i) words[i / 4] |= std::uint32_t{bytes[i]} << (8 * (i % 4));
    return words;
}

std::uint8_t byteOf(const std::vector<std::uint32_t>& words, std::size_t i) {
    // The inverse of wordsFromBytes: byte i is taken from word i / 4 at shift 8 * (i % 4).
    return static_cast<std::uint8_t>(words[i / 4] >> (8 * (i % 4)));
}

std::optional<ns::Data> encrypt(const ns::Data& data, const Key& key) {
    // An empty block would be one word, which the cipher cannot undo; and the length must fit
    // the block's first word.
    if (data.empty() || data.size() > 0xFFFFFFFFu) return std::nullopt;
    std::vector<std::uint32_t> block = wordsFromBytes(data.data(), data.size());
    // The length word leads the block, so 5 bytes give the block [5, w0, w1] of three words.
    block.insert(block.begin(), static_cast<std::uint32_t>(data.size()));
    encipher(block, key);
    ns::Data out(kMagic.begin(), kMagic.end());
    out.reserve(kMagic.size() + block.size() * 4);
    // The padding bytes are written too, so 5 bytes of data come out as 8 + 12 = 20 bytes.
    for (std::size_t i = 0; i < block.size() * 4; ++i) out.push_back(byteOf(block, i));
    return out;
}

std::optional<ns::Data> decrypt(const ns::Data& data, const Key& key) {
    if (data.size() < kMagic.size() || std::memcmp(data.data(), kMagic.data(), kMagic.size()) != 0) {
        // Any data shorter than the magic, or not starting with it, is answered as it is.
        return data;  // plain files sit beside enciphered ones
    }
    std::vector<std::uint32_t> block =
        wordsFromBytes(data.data() + kMagic.size(), data.size() - kMagic.size());
    // A payload of 4 bytes or fewer gives a single word, which cannot be deciphered.
    if (block.size() < 2) return std::nullopt;
    decipher(block, key);
    const std::uint64_t length = block[0];
    // A three-word block holds at most 8 bytes, so a stated length of 0 or of 9 and above gives no
    // result.
    if (length == 0 || length > (block.size() - 1) * 4) return std::nullopt;
    ns::Data out(static_cast<std::size_t>(length));
    // The offset of 4 skips the length word, and the padding after the stated length is dropped.
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = byteOf(block, i + 4);
    return out;
}

}  // namespace

std::optional<ns::Data> XXTEATool::dataOption(int operation, const ns::Data& data, const LongArray& lkey) {
    const Key key = keyFrom(lkey);
    // The key is rebuilt on every call, so a text key goes through toLongArray and then keyFrom
    // each time.
    switch (operation) {
        case Encrypt:
            return encrypt(data, key);
        case Decrypt:
            return decrypt(data, key);
        default:
            return std::nullopt;
    }
}

std::optional<ns::Data> XXTEATool::dataOption(int operation, const ns::Data& data, std::string_view key) {
    return dataOption(operation, data, toLongArray(key));
}

std::optional<ns::Data> XXTEATool::encryptData(const ns::Data& data, const LongArray& lkey) {
    return dataOption(Encrypt, data, lkey);
}
std::optional<ns::Data> XXTEATool::encryptData(const ns::Data& data, std::string_view key) {
    return dataOption(Encrypt, data, key);
}
std::optional<ns::Data> XXTEATool::decryptData(const ns::Data& data, const LongArray& lkey) {
    return dataOption(Decrypt, data, lkey);
}
std::optional<ns::Data> XXTEATool::decryptData(const ns::Data& data, std::string_view key) {
    return dataOption(Decrypt, data, key);
}

bool XXTEATool::fileOption(int operation, const std::string& filePath, const std::string& toPath,
                           const LongArray& lkey) {
    // Only a missing source answers false. An unreadable file, or an operation that gives no
    // result, still answers true and writes nothing.
    if (!ns::FileManager::defaultManager().fileExistsAtPath(filePath)) return false;
    if (std::optional<ns::Data> source = getFileData(filePath)) {
        if (std::optional<ns::Data> result = dataOption(operation, *source, lkey))
            saveFileData(*result, toPath);
    }
    return true;
}

bool XXTEATool::fileOption(int operation, const std::string& filePath, const std::string& toPath,
                           std::string_view key) {
    return fileOption(operation, filePath, toPath, toLongArray(key));
}

bool XXTEATool::encryptFile(const std::string& filePath, const std::string& toPath, const LongArray& lkey) {
    return fileOption(Encrypt, filePath, toPath, lkey);
}
bool XXTEATool::encryptFile(const std::string& filePath, const std::string& toPath, std::string_view key) {
    return fileOption(Encrypt, filePath, toPath, key);
}
bool XXTEATool::decryptFile(const std::string& filePath, const std::string& toPath, const LongArray& lkey) {
    return fileOption(Decrypt, filePath, toPath, lkey);
}
bool XXTEATool::decryptFile(const std::string& filePath, const std::string& toPath, std::string_view key) {
    return fileOption(Decrypt, filePath, toPath, key);
}
bool XXTEATool::encryptFile(const std::string& filePath, const LongArray& lkey) {
    // The source path is also the destination, so the file is replaced by its own result.
    return encryptFile(filePath, filePath, lkey);
}
bool XXTEATool::encryptFile(const std::string& filePath, std::string_view key) {
    return encryptFile(filePath, filePath, key);
}
bool XXTEATool::decryptFile(const std::string& filePath, const LongArray& lkey) {
    return decryptFile(filePath, filePath, lkey);
}
bool XXTEATool::decryptFile(const std::string& filePath, std::string_view key) {
    return decryptFile(filePath, filePath, key);
}

std::optional<ns::Data> XXTEATool::getFileData(const std::string& path) {
    return ns::dataWithContentsOfFile(path);
}

void XXTEATool::saveFileData(const ns::Data& data, const std::string& path) {
    ns::writeToFile(data, path, true);
}

XXTEATool::LongArray XXTEATool::toLongArray(std::string_view key) {
    // The text's bytes are taken as they are, with no conversion, and packed the same
    // little-endian way as the data.
    return wordsFromBytes(reinterpret_cast<const std::uint8_t*>(key.data()), key.size());
}
