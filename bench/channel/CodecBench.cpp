// The channel body codec on requests of 1 KB and 64 KB of JSON, beside zlib's gzip of the same JSON
// alone, which is what the codec's own gzip step would cost without the keyed decimal text. Ratios
// as counters: the decoder against inflating the same reply and parsing its JSON ("x_inflate_parse"),
// and the encoder's share of time spent outside deflating its keyed text ("outside_deflate").
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <string>

#include "bench/Ratios.h"
#include "channel/net/DecodeGzipBase64.h"
#include "channel/net/cxrLFCGzipUtillity.h"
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

// The key of a measurement of this size.
std::string sized(const std::string& name, const benchmark::State& state) {
    return name + "/" + std::to_string(state.range(0));
}

// The reply the server writes for the JSON of `request`: Base64 without line breaks, keyed.
std::string keyedText(const ns::Data& json) {
    std::string wire = "x";
    auto keys = DecodeGzipBase64::getArray();
    std::string base64 = cc::base64Encode(json);
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i) wire += '_';
        wire += std::to_string(static_cast<int>(base64[i]) + keys[i % 64][0]);
    }
    return wire + 'y';
}

// The keyed text of a request as the encoder makes it (Base64 in lines of 64, CR LF encoded too).
std::string requestText(const ns::Data& json) {
    std::string wire = "x";
    auto keys = DecodeGzipBase64::getArray();
    std::string base64 = cc::base64Encode(json, cc::Base64Encoding64CharacterLineLength);
    for (std::size_t i = 0; i < base64.size(); ++i) {
        if (i) wire += '_';
        wire += std::to_string(static_cast<int>(base64[i]) + keys[i % 64][0]);
    }
    return wire + 'y';
}

// Baseline of the encoder: deflating its keyed text alone, with the encoder's own deflate.
void BM_DeflateKeyedText(benchmark::State& state) {
    ns::Value request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    std::string text = requestText(*ns::JSONSerialization::dataWithJSONObject(request));
    ns::Data data(text.begin(), text.end());
    bench::measure(state, sized("deflate", state),
                   [&] { benchmark::DoNotOptimize(cxrLFCGzipUtillity::gzipData(data)); });
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Encode(benchmark::State& state) {
    ns::Value request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    double each = bench::measure(state, sized("encode", state),
                                 [&] { benchmark::DoNotOptimize(DecodeGzipBase64::codingJSON(request)); });
    state.SetBytesProcessed(state.iterations() * state.range(0));
    if (auto deflating = bench::recorded(sized("deflate", state)))
        state.counters["outside_deflate"] = std::max(0.0, each - *deflating) / each;
}

// Baseline of the decoder: inflating the same reply and parsing the JSON it carries.
void BM_InflateAndParse(benchmark::State& state) {
    ns::Value request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    ns::Data json = *ns::JSONSerialization::dataWithJSONObject(request);
    std::string wire = keyedText(json);
    ns::Data body = gzipOf(ns::Data(wire.begin(), wire.end()));
    bench::measure(state, sized("inflate-parse", state), [&] {
        benchmark::DoNotOptimize(cxrLFCGzipUtillity::uncompressZippedData(body, 64 * 1024 * 1024));
        benchmark::DoNotOptimize(ns::JSONSerialization::JSONObjectWithData(json));
    });
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_Decode(benchmark::State& state) {
    // A reply of the same JSON, as the server writes it: Base64 without line breaks.
    ns::Value request = requestOfSize(static_cast<std::size_t>(state.range(0)));
    ns::Data json = *ns::JSONSerialization::dataWithJSONObject(request);
    std::string wire = keyedText(json);
    ns::Data body = gzipOf(ns::Data(wire.begin(), wire.end()));
    if (DecodeGzipBase64::decodingJSON(body).isNil()) state.SkipWithError("the reply does not decode");
    double each = bench::measure(state, sized("decode", state),
                                 [&] { benchmark::DoNotOptimize(DecodeGzipBase64::decodingJSON(body)); });
    state.SetBytesProcessed(state.iterations() * state.range(0));
    if (auto baseline = bench::recorded(sized("inflate-parse", state)))
        state.counters["x_inflate_parse"] = each / *baseline;
}

void BM_GzipJsonAlone(benchmark::State& state) {
    ns::Data json =
        *ns::JSONSerialization::dataWithJSONObject(requestOfSize(static_cast<std::size_t>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(gzipOf(json));
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

}  // namespace

// Baselines first: each ratio divides by one measured earlier in the same run.
BENCHMARK(BM_DeflateKeyedText)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Encode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_InflateAndParse)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_Decode)->Arg(1024)->Arg(64 * 1024);
BENCHMARK(BM_GzipJsonAlone)->Arg(1024)->Arg(64 * 1024);
BENCHMARK_MAIN();
