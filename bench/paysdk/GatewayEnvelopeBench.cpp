// Sealing a gateway request (gzip, envelope) and opening an answer of the same size (3DES, gunzip),
// for 1 KB and 64 KB of parameter JSON, beside the bare zlib and mbed TLS calls that do the same
// work. Each iteration times both; the counter "ratio" is ours over the bare calls (goal: <= 1.2).
#include <benchmark/benchmark.h>
#include <mbedtls/des.h>
#include <mbedtls/pk.h>
#include <zlib.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "paysdk/gateway/ZorPayProcessor.h"
#include "paysdk/gateway/ZorPaySecurity.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "platform/crypto/Base64.h"
#include "platform/crypto/Random.h"
#include "platform/foundation/Json.h"

namespace {

using Clock = std::chrono::steady_clock;

// Parameter JSON close to `bytes` long, as a request carries it.
ns::Data paramsOfSize(std::size_t bytes) {
    ns::Dictionary d;
    d.set("action", ns::Value::dictionary({{"type", "cashier"}, {"method", "main"}}));
    d.set("user_agent", "Msp/15.5.7 (iOS 13.5;Darwin 14.0.0;zh_CN;http;375*812;16.0;wifi;-1;-1;1;...)");
    for (std::size_t i = 0; ns::JSONSerialization::dataWithJSONObject(ns::Value(d))->size() < bytes; ++i)
        d.set("k" + std::to_string(i), "partner=\"2088" + std::to_string(i * 7919) + "\"&total_fee=\"0.01\"");
    return *ns::JSONSerialization::dataWithJSONObject(ns::Value(d));
}

ns::Data deflateGzip(const ns::Data& in) {
    z_stream s{};
    deflateInit2(&s, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    ns::Data out(deflateBound(&s, in.size()));
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

ns::Data inflateGzip(const ns::Data& in, std::size_t size) {
    z_stream s{};
    inflateInit2(&s, 47);
    ns::Data out(size);
    s.next_in = const_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    inflate(&s, Z_FINISH);
    inflateEnd(&s);
    return out;
}

// 3DES-EDE3-ECB over whole blocks with PKCS#7 padding, block by block, as mbed TLS offers it.
ns::Data des3(const ns::Data& in, const unsigned char key[24], bool encrypt) {
    mbedtls_des3_context ctx;
    mbedtls_des3_init(&ctx);
    if (encrypt)
        mbedtls_des3_set3key_enc(&ctx, key);
    else
        mbedtls_des3_set3key_dec(&ctx, key);
    ns::Data buffer = in;
    if (encrypt)
        buffer.insert(buffer.end(), 8 - in.size() % 8, static_cast<unsigned char>(8 - in.size() % 8));
    for (std::size_t i = 0; i < buffer.size(); i += 8) mbedtls_des3_crypt_ecb(&ctx, &buffer[i], &buffer[i]);
    if (!encrypt) buffer.resize(buffer.size() - buffer.back());
    mbedtls_des3_free(&ctx);
    return buffer;
}

void BM_SealAndOpen(benchmark::State& state) {
    const ns::Data params = paramsOfSize(static_cast<std::size_t>(state.range(0)));
    const APTaskInfoData info = ZorPaySessionKeyGenerate();
    const auto key = reinterpret_cast<const unsigned char*>(info.key());
    auto& security = ZorPaySecurity::sharedSecurity();

    // The bare calls: the key parsed once (the envelope keeps its parsed key too).
    mbedtls_pk_context pk;
    mbedtls_pk_init(&pk);
    const auto der = *cc::base64Decode(ZorPaySettings::gatewayPublicKey());
    mbedtls_pk_parse_public_key(&pk, der.data(), der.size());
    // An answer of the same size, as the gateway seals it.
    const ns::Data answer = des3(deflateGzip(params), key, true);

    Clock::duration ours{}, bare{};
    for (auto _ : state) {
        const auto t0 = Clock::now();
        auto envelope = security.encryptData(*ZorPayProcessor::gzipCompressWithData(params), info);
        auto opened = ZorPayProcessor::gzipDecompressWithData(*security.decryptData(answer, info));
        benchmark::DoNotOptimize(envelope);
        benchmark::DoNotOptimize(opened);

        const auto t1 = Clock::now();
        unsigned char block[128];
        std::size_t blockLength = 0;
        mbedtls_pk_encrypt(&pk, key, 24, block, &blockLength, sizeof block, cc::drbgRandom, nullptr);
        ns::Data cipher = des3(deflateGzip(params), key, true);
        ns::Data plain = inflateGzip(des3(answer, key, false), params.size());
        benchmark::DoNotOptimize(block);
        benchmark::DoNotOptimize(cipher);
        benchmark::DoNotOptimize(plain);
        const auto t2 = Clock::now();
        ours += t1 - t0;
        bare += t2 - t1;
    }
    mbedtls_pk_free(&pk);
    state.counters["ratio"] = std::chrono::duration<double>(ours) / std::chrono::duration<double>(bare);
    state.counters["ours_us"] = std::chrono::duration<double, std::micro>(ours).count() / state.iterations();
    state.counters["bare_us"] = std::chrono::duration<double, std::micro>(bare).count() / state.iterations();
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(params.size()));
}

}  // namespace

BENCHMARK(BM_SealAndOpen)->Arg(1024)->Arg(64 * 1024);

int main(int argc, char** argv) {
    // A home of its own, so the keychain read finds no stored key and the shipped one is used.
    std::string home = (std::filesystem::temp_directory_path() / "kx-bench-XXXXXX").string();
    if (!mkdtemp(home.data())) return 1;
    setenv("KX_HOME", home.c_str(), 1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::filesystem::remove_all(home);
    return 0;
}
