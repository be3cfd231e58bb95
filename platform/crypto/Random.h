// cc randomness: bytes from the kernel's CSPRNG (getrandom), the platform's arc4random family, and a
// CTR-DRBG seeded from it for the mbed TLS calls that take an RNG callback.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/crypto/Cryptor.h"
#include "platform/foundation/Value.h"

namespace cc {

// Fills `buffer` from getrandom (ns::randomBytes); never fails short.
void randomBytes(void* buffer, std::size_t count);
ns::Data randomBytes(std::size_t count);

// The platform's call shape: kCCSuccess.
CCCryptorStatus CCRandomGenerateBytes(void* bytes, std::size_t count);

std::uint32_t arc4random();
// Uniform in [0, upperBound) without modulo bias; 0 for an upper bound of 0 or 1.
std::uint32_t arc4random_uniform(std::uint32_t upperBound);
void arc4random_buf(void* buffer, std::size_t count);

// An mbed TLS RNG callback (`f_rng`) backed by a process-wide CTR-DRBG; pass nullptr as `p_rng`.
// Thread-safe, and reseeded in a forked child so parent and child never share a stream.
int drbgRandom(void* unused, unsigned char* output, std::size_t length);

}  // namespace cc
