/*
 * Routes every plain byte request through ns::randomBytes, and builds the arc4random family and
 * CCRandomGenerateBytes on top of it. It also keeps one process-wide CTR-DRBG for mbed TLS
 * callbacks, which is seeded lazily from those same bytes. The DRBG sits behind a mutex in a
 * singleton that is never destroyed. A fork handler, registered on first use, flags the child
 * process so that its next request reseeds.
 */
#include "platform/crypto/Random.h"

#include <mbedtls/ctr_drbg.h>
#include <pthread.h>

#include <atomic>
#include <mutex>

#include "platform/base/Mutex.h"
#include "platform/base/NoDestructor.h"
#include "platform/foundation/Random.h"

namespace cc {

void randomBytes(void* buffer, std::size_t count) {
    ns::randomBytes(buffer, count);
}

ns::Data randomBytes(std::size_t count) {
    ns::Data out(count);
    randomBytes(out.data(), count);
    return out;
}

CCCryptorStatus CCRandomGenerateBytes(void* bytes, std::size_t count) {
    // A null buffer is accepted when count is zero.
    if (!bytes && count > 0) return kCCParamError;
    randomBytes(bytes, count);
    return kCCSuccess;
}

std::uint32_t arc4random() {
    std::uint32_t v;
    randomBytes(&v, sizeof v);
    return v;
}

std::uint32_t arc4random_uniform(std::uint32_t upperBound) {
    if (upperBound < 2) return 0;
    // Reject the values below 2^32 mod upperBound so that every residue is equally likely.
    std::uint32_t min = static_cast<std::uint32_t>(-upperBound) % upperBound;
    for (;;) {
        std::uint32_t r = arc4random();
        if (r >= min) return r % upperBound;
    }
}

void arc4random_buf(void* buffer, std::size_t count) {
    randomBytes(buffer, count);
}

namespace {

// Reports success unconditionally, since randomBytes never fills short.
int kernelEntropy(void*, unsigned char* output, std::size_t length) {
    randomBytes(output, length);
    return 0;
}

struct Drbg {
    Drbg() { mbedtls_ctr_drbg_init(&ctx); }
    ns::Lock mutex;
    mbedtls_ctr_drbg_context ctx KX_GUARDED_BY(mutex);
    bool seeded KX_GUARDED_BY(mutex) = false;
};

Drbg& drbg() {
    static kx::NoDestructor<Drbg> d;
    return *d;
}

std::atomic<bool> reseedNeeded{false};

void markForkedChild() {
    reseedNeeded = true;
}

}  // namespace

int drbgRandom(void*, unsigned char* output, std::size_t length) {
    static std::once_flag atforkOnce;
    // The child handler only sets an atomic flag; the reseed itself happens on the child's next
    // call, under the mutex.
    std::call_once(atforkOnce, [] { pthread_atfork(nullptr, nullptr, markForkedChild); });
    Drbg& d = drbg();
    ns::Locker lock(d.mutex);
    if (!d.seeded) {
        static const unsigned char personalization[] = "kx-ctr-drbg";
        if (mbedtls_ctr_drbg_seed(&d.ctx, kernelEntropy, nullptr, personalization,
                                  sizeof personalization - 1) != 0)
            return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
        d.seeded = true;
        // A fresh seed already differs from the parent's, so a pending fork flag is cleared.
        reseedNeeded = false;
    } else if (reseedNeeded.exchange(false)) {
        if (mbedtls_ctr_drbg_reseed(&d.ctx, nullptr, 0) != 0)
            return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
    }
    // The DRBG hands out at most MBEDTLS_CTR_DRBG_MAX_REQUEST bytes per call.
    while (length > 0) {
        std::size_t chunk = length < MBEDTLS_CTR_DRBG_MAX_REQUEST ? length : MBEDTLS_CTR_DRBG_MAX_REQUEST;
        if (int rc = mbedtls_ctr_drbg_random_with_add(&d.ctx, output, chunk, nullptr, 0); rc != 0) return rc;
        output += chunk;
        length -= chunk;
    }
    return 0;
}

}  // namespace cc
