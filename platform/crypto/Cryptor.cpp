/*
 * A one-shot block cipher over mbed TLS that keeps the platform's CCCrypt status codes. makeCipher
 * checks the key length and builds an AES, DES or triple-DES object keyed for one direction.
 * CCCrypt sizes the output, copies and pads the input into a scratch buffer, chains blocks for CBC
 * or leaves them independent for ECB, then checks and strips PKCS#7 padding when decrypting. crypt
 * wraps it for Data objects. The scratch buffer is wiped before every return that follows the
 * cipher pass.
 */
#include "platform/crypto/Cryptor.h"

#include <mbedtls/aes.h>
#include <mbedtls/des.h>
#include <mbedtls/platform_util.h>

#include <cstring>
#include <memory>
#include <vector>

namespace cc {

namespace {

// One block cipher keyed for one direction; the modes and padding are done here, the blocks by
// mbed TLS.
class BlockCipher {
public:
    virtual ~BlockCipher() = default;
    virtual std::size_t blockSize() const = 0;
    virtual void process(const std::uint8_t* in, std::uint8_t* out) = 0;
};

class AesCipher : public BlockCipher {
public:
    // The key schedule is built here for one direction, and process() must be called with the same
    // direction; e.g. a 16-byte key is set as 128 bits.
    AesCipher(bool encrypt, const std::uint8_t* key, std::size_t keyLength) : encrypt_(encrypt) {
        mbedtls_aes_init(&ctx_);
        unsigned bits = static_cast<unsigned>(keyLength * 8);
        if (encrypt)
            mbedtls_aes_setkey_enc(&ctx_, key, bits);
        else
            mbedtls_aes_setkey_dec(&ctx_, key, bits);
    }
    ~AesCipher() override { mbedtls_aes_free(&ctx_); }
    std::size_t blockSize() const override { return kCCBlockSizeAES128; }
    void process(const std::uint8_t* in, std::uint8_t* out) override {
        mbedtls_aes_crypt_ecb(&ctx_, encrypt_ ? MBEDTLS_AES_ENCRYPT : MBEDTLS_AES_DECRYPT, in, out);
    }

private:
    mbedtls_aes_context ctx_;
    bool encrypt_;
};

class DesCipher : public BlockCipher {
public:
    // mbed TLS takes the direction of a DES block from the key schedule, so process() needs no
    // flag here.
    DesCipher(bool encrypt, const std::uint8_t* key) {
        mbedtls_des_init(&ctx_);
        if (encrypt)
            mbedtls_des_setkey_enc(&ctx_, key);
        else
            mbedtls_des_setkey_dec(&ctx_, key);
    }
    ~DesCipher() override { mbedtls_des_free(&ctx_); }
    std::size_t blockSize() const override { return kCCBlockSizeDES; }
    void process(const std::uint8_t* in, std::uint8_t* out) override {
        mbedtls_des_crypt_ecb(&ctx_, in, out);
    }

private:
    mbedtls_des_context ctx_;
};

class Des3Cipher : public BlockCipher {
public:
    Des3Cipher(bool encrypt, const std::uint8_t* key) {
        mbedtls_des3_init(&ctx_);
        if (encrypt)
            mbedtls_des3_set3key_enc(&ctx_, key);
        else
            mbedtls_des3_set3key_dec(&ctx_, key);
    }
    ~Des3Cipher() override { mbedtls_des3_free(&ctx_); }
    std::size_t blockSize() const override { return kCCBlockSize3DES; }
    void process(const std::uint8_t* in, std::uint8_t* out) override {
        mbedtls_des3_crypt_ecb(&ctx_, in, out);
    }

private:
    mbedtls_des3_context ctx_;
};

// Checks the key length before building anything: AES takes 16, 24 or 32 bytes, DES 8 and triple
// DES 24. Any other algorithm gives kCCUnimplemented and leaves `cipher` empty.
CCCryptorStatus makeCipher(CCAlgorithm alg, bool encrypt, const std::uint8_t* key, std::size_t keyLength,
                           std::unique_ptr<BlockCipher>& cipher) {
    switch (alg) {
        case kCCAlgorithmAES:
            if (keyLength != kCCKeySizeAES128 && keyLength != kCCKeySizeAES192 &&
                keyLength != kCCKeySizeAES256)
                return kCCKeySizeError;
            cipher = std::make_unique<AesCipher>(encrypt, key, keyLength);
            return kCCSuccess;
        case kCCAlgorithmDES:
            if (keyLength != kCCKeySizeDES) return kCCKeySizeError;
            cipher = std::make_unique<DesCipher>(encrypt, key);
            return kCCSuccess;
        case kCCAlgorithm3DES:
            if (keyLength != kCCKeySize3DES) return kCCKeySizeError;
            cipher = std::make_unique<Des3Cipher>(encrypt, key);
            return kCCSuccess;
        default:
            return kCCUnimplemented;
    }
}

// The padding length that ends `block`, or 0 when the PKCS#7 padding is malformed. Every byte is
// looked at whatever the outcome, so the time taken does not tell where the padding went wrong.
std::size_t pkcs7PaddingLength(const std::uint8_t* block, std::size_t blockSize) {
    // The last byte names the padding length; 0, or anything longer than a block, is malformed.
    std::size_t pad = block[blockSize - 1];
    unsigned bad = (pad == 0) | (pad > blockSize);
    for (std::size_t i = 0; i < blockSize; ++i) {
        // E.g. blockSize 16 with a last byte of 4: bytes 12 to 15 must all be 4, and 4 is
        // returned.
        bool inPad = i >= blockSize - pad;
        bad |= static_cast<unsigned>(inPad && block[i] != pad);
    }
    return bad ? 0 : pad;
}

}  // namespace

CCCryptorStatus CCCrypt(CCOperation op, CCAlgorithm alg, CCOptions options, const void* key,
                        std::size_t keyLength, const void* iv, const void* dataIn, std::size_t dataInLength,
                        void* dataOut, std::size_t dataOutAvailable, std::size_t* dataOutMoved) {
    // The moved count is cleared first, so any early error reports 0 bytes.
    if (dataOutMoved) *dataOutMoved = 0;
    if (op != kCCEncrypt && op != kCCDecrypt) return kCCParamError;
    // Only the padding and ECB bits are allowed; any other option bit is refused.
    if ((options & ~(kCCOptionPKCS7Padding | kCCOptionECBMode)) != 0) return kCCParamError;
    if (!key && keyLength > 0) return kCCParamError;
    if (!dataIn && dataInLength > 0) return kCCParamError;

    const bool encrypt = op == kCCEncrypt;
    std::unique_ptr<BlockCipher> cipher;
    if (CCCryptorStatus status =
            makeCipher(alg, encrypt, static_cast<const std::uint8_t*>(key), keyLength, cipher);
        status != kCCSuccess)
        return status;

    const std::size_t bs = cipher->blockSize();
    const bool padding = options & kCCOptionPKCS7Padding;
    const bool ecb = options & kCCOptionECBMode;

    std::size_t needed;
    if (encrypt && padding) {
        // Padding always adds 1 to bs bytes: 20 input bytes under AES need 32 (12 bytes of
        // padding), and 32 need 48, a whole block of value 16.
        needed = (dataInLength / bs + 1) * bs;
    } else {
        if (dataInLength % bs != 0) return kCCAlignmentError;
        // Padded ciphertext needs at least one block to carry the padding.
        if (!encrypt && padding && dataInLength == 0) return kCCDecodeError;
        needed = dataInLength;
    }
    // For a padded decrypt, `needed` is the whole input length, so the caller's buffer must hold
    // it even though the padding is stripped off later.
    if (dataOutAvailable < needed) {
        if (dataOutMoved) *dataOutMoved = needed;
        return kCCBufferTooSmall;
    }
    if (!dataOut && needed > 0) return kCCParamError;

    // Work on a copy: the caller may decrypt in place, and nothing reaches dataOut on failure.
    std::vector<std::uint8_t> work(needed);
    const auto* in = static_cast<const std::uint8_t*>(dataIn);
    if (dataInLength > 0) std::memcpy(work.data(), in, dataInLength);
    if (encrypt && padding) {
        std::uint8_t pad = static_cast<std::uint8_t>(needed - dataInLength);
        std::memset(work.data() + dataInLength, pad, pad);
    }

    std::vector<std::uint8_t> chain(bs, 0);
    // ECB ignores any IV; CBC without one starts from a zero block.
    if (iv && !ecb) std::memcpy(chain.data(), iv, bs);
    std::vector<std::uint8_t> block(bs);
    for (std::size_t off = 0; off < needed; off += bs) {
        std::uint8_t* p = work.data() + off;
        if (ecb) {
            cipher->process(p, p);
        } else if (encrypt) {
            // CBC encryption XORs the previous ciphertext (or the IV) in before the block is
            // encrypted, then keeps the new ciphertext as the next chain value.
            for (std::size_t i = 0; i < bs; ++i) p[i] ^= chain[i];
            cipher->process(p, p);
            std::memcpy(chain.data(), p, bs);
        } else {
            // Decryption happens in place, so the ciphertext is saved first. After the XOR,
            // swapping makes it the chain value for the next block.
            std::memcpy(block.data(), p, bs);
            cipher->process(p, p);
            for (std::size_t i = 0; i < bs; ++i) p[i] ^= chain[i];
            chain.swap(block);
        }
    }

    std::size_t produced = needed;
    if (!encrypt && padding) {
        // Padding is read only from the final decrypted block.
        std::size_t pad = pkcs7PaddingLength(work.data() + needed - bs, bs);
        if (pad == 0) {
            mbedtls_platform_zeroize(work.data(), work.size());
            return kCCDecodeError;
        }
        produced = needed - pad;
    }
    // Only the plaintext, without its padding, reaches dataOut, and only once every check has
    // passed.
    if (produced > 0) std::memcpy(dataOut, work.data(), produced);
    mbedtls_platform_zeroize(work.data(), work.size());
    if (dataOutMoved) *dataOutMoved = produced;
    return kCCSuccess;
}

std::optional<ns::Data> crypt(CCOperation op, CCAlgorithm alg, CCOptions options, const ns::Data& key,
                              const ns::Data& iv, const ns::Data& input, CCCryptorStatus* status) {
    // The block is at most 16 bytes; padding adds at most one block.
    ns::Data out(input.size() + kCCBlockSizeAES128);
    std::size_t moved = 0;
    // Triple DES shares DES's 8-byte block, so every algorithm other than AES is checked against
    // 8.
    const std::size_t blockSize = alg == kCCAlgorithmAES ? kCCBlockSizeAES128 : kCCBlockSizeDES;
    // A non-empty IV must be exactly one block in CBC; in ECB its length is not checked because it
    // is never used.
    if (!iv.empty() && iv.size() != blockSize && !(options & kCCOptionECBMode)) {
        if (status) *status = kCCParamError;
        return std::nullopt;
    }
    CCCryptorStatus result =
        CCCrypt(op, alg, options, key.data(), key.size(), iv.empty() ? nullptr : iv.data(), input.data(),
                input.size(), out.data(), out.size(), &moved);
    if (status) *status = result;
    if (result != kCCSuccess) return std::nullopt;
    // Shrinks the output to the bytes CCCrypt wrote, dropping the spare room.
    out.resize(moved);
    return out;
}

}  // namespace cc
