// The channel body codec on requests of 1 KB and 64 KB of JSON, beside zlib's gzip of the same JSON
// alone, which is what the codec's own gzip step would cost without the keyed decimal text.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "channel/net/DecodeGzipBase64.h"
#include "platform/crypto/Base64.h"
#include "platform/foundation/Json.h"

namespace {

// A request dictionary whose compact JSON is close to `bytes` long.
ns::Value requestOfSize(std::size_t bytes) {
    ns::Dictionary d;
    d.set("z", "tolvek001");
    d.set("d", "265");
    d.set("x", "1052");
    for (std::size_t i = 0; ns::JSONSerialization::dataWithJSONObject(ns::Value(d))->size() < bytes;) {
        for (std::size_t batch = 0; batch < 8; ++batch, ++i) {
            d.set("k" + std::to_string(i), "value-" + std::to_string(i * 7919) + "-中文");
        }
    }
    return ns::Value(d);
}

ns::Data gzipOf(const ns::Data& input) {
    z_stream stream{};
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    ns::Data out(deflateBound(&stream, input.size()));
    stream.next_in = const_cast<Bytef*>(input.data());
    stream.avail_in = static_cast<uInt>(input.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

void BM_Encode(benchmark::State& state) {
    ns::Value request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::codingJSON(request));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Decode(benchmark::State& state) {
    // A reply of the same JSON, as the server writes it: Base64 without line breaks.
    ns::Value request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    ns::Data json = *ns::JSONSerialization::dataWithJSONObject(request);
    std::string wire = "x";
    auto keys = DecodeGzipBase64::getArray();
    std::string base64 = cc::base64Encode(json);
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i) wire += '_';
        wire += std::to_string(static_cast<int>(base64[i]) + keys[i % 64][0]);
    }
    wire += 'y';
    ns::Data body = gzipOf(ns::Data(wire.begin(), wire.end()));
    for (auto _ : state) benchmark::DoNotOptimize(DecodeGzipBase64::decodingJSON(body));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_GzipJsonAlone(benchmark::State& state) {
    ns::Data json =
        *ns::JSONSerialization::dataWithJSONObject(requestOfSize(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(gzipOf(json));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(BM_Encode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Decode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_GzipJsonAlone)->Arg(1024)->Arg(64 * 1024);
BENCHMARK_MAIN();
