// Encodes and decodes 1,000 report-sized models with the RPC JSON codec, beside a hand-written
// nlohmann-json conversion of the same models timed in the same iterations; the counter "ratio" is
// codec time over hand-written time (goal: at most 2).
#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "paysupport/rpc/DTJsonDecoder.h"
#include "paysupport/rpc/DTJsonEncoder.h"
#include "platform/foundation/Json.h"
#include "platform/runtime/Registration.h"

namespace {

// Each benchmark builds this many reports, each with a dataMap of kFacts entries.
constexpr int kModels = 1000;
constexpr int kFacts = 30;

// Shaped like the device-data report's request element: a few strings and a map of short fact keys.
struct BenchReport {
    std::optional<std::string> os, apdid, token, umidToken, version, lastTime;
    ns::Dictionary dataMap;
    static std::string dataMapElementClass() { return "NSString"; }
};
RT_PROPERTIES(BenchReport, os, apdid, token, umidToken, version, lastTime, dataMap)
RT_OPERATIONS(BenchReport, dataMapElementClass)

// The same report as a plain struct for the hand-written conversion.
struct PlainReport {
    std::string os, apdid, token, umidToken, version, lastTime;
    std::vector<std::pair<std::string, std::string>> dataMap;
};

// Builds the kModels reports both conversions start from; for i = 5, apdid is "apdid-5" and
// lastTime is "1700000000005", umidToken is always empty, and each fact value holds non-ASCII
// text.
std::vector<PlainReport> plainReports() {
    std::vector<PlainReport> reports;
    for (int i = 0; i < kModels; ++i) {
        PlainReport r{"ios",
                      "apdid-" + std::to_string(i),
                      "token-" + std::to_string(i),
                      "",
                      "3",
                      std::to_string(1700000000000LL + i),
                      {}};
        for (int f = 0; f < kFacts; ++f)
            r.dataMap.emplace_back("I" + std::to_string(f), "fact value " + std::to_string(f) + " 中文");
        reports.push_back(std::move(r));
    }
    return reports;
}

// Copies each plain report into a BenchReport and wraps it as a runtime instance in an ns::Value,
// so the codec encodes the same data as the hand-written path; the empty umidToken becomes an
// optional holding "", not an empty optional.
ns::Array boxedReports(const std::vector<PlainReport>& plain) {
    ns::Array out;
    for (const auto& p : plain) {
        BenchReport r{p.os, p.apdid, p.token, p.umidToken, p.version, p.lastTime, {}};
        for (const auto& [k, v] : p.dataMap) r.dataMap.set(k, v);
        out.push_back(ns::Value(std::shared_ptr<ns::Object>(rt::Instance::make(std::move(r)))));
    }
    return out;
}

// ordered_json keeps insertion order, so each object's keys come out as written here, with dataMap
// last.
std::string encodeByHand(const std::vector<PlainReport>& reports) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& r : reports) {
        nlohmann::ordered_json j = {{"os", r.os},           {"apdid", r.apdid},
                                    {"token", r.token},     {"umidToken", r.umidToken},
                                    {"version", r.version}, {"lastTime", r.lastTime}};
        nlohmann::ordered_json map = nlohmann::ordered_json::object();
        for (const auto& [k, v] : r.dataMap) map[k] = v;
        j["dataMap"] = std::move(map);
        array.push_back(std::move(j));
    }
    return array.dump();
}

// Reads with plain nlohmann::json, whose objects keep keys sorted, so dataMap entries come back in
// key order ("I0", "I1", "I10", ...) rather than in their written order.
std::vector<PlainReport> decodeByHand(const std::string& text) {
    nlohmann::json array = nlohmann::json::parse(text);
    std::vector<PlainReport> out;
    out.reserve(array.size());
    // A missing or non-string member reads as an empty string.
    auto str = [](const nlohmann::json& j, const char* key) {
        auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const auto& j : array) {
        PlainReport r{str(j, "os"),
                      str(j, "apdid"),
                      str(j, "token"),
                      str(j, "umidToken"),
                      str(j, "version"),
                      str(j, "lastTime"),
                      {}};
        // A missing or non-object dataMap leaves the map empty, and non-string values are dropped.
        if (auto it = j.find("dataMap"); it != j.end() && it->is_object())
            for (const auto& [k, v] : it->items())
                if (v.is_string()) r.dataMap.emplace_back(k, v.get<std::string>());
        out.push_back(std::move(r));
    }
    return out;
}

// Wall-clock seconds of one call of `f`, on the steady clock.
template <class F>
double seconds(F&& f) {
    auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The models are built once, outside the timed loop, so only the two encodings are timed.
void BM_EncodeCodecVsHand(benchmark::State& state) {
    auto plain = plainReports();
    ns::Value boxed(boxedReports(plain));
    double codec = 0, hand = 0;
    for (auto _ : state) {
        std::string a, b;
        codec += seconds([&] { a = DTJsonEncoder().encodeObject(boxed); });
        hand += seconds([&] { b = encodeByHand(plain); });
        // Codec output more than 8 bytes shorter than the hand-written text is taken as dropped
        // members; smaller differences in formatting pass.
        if (a.size() < b.size() - 8) state.SkipWithError("the codec lost members");
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
    // Each time is the mean per iteration; the ratio of the totals equals the ratio of these
    // means.
    state.counters["codec_ms"] = benchmark::Counter(codec * 1000 / state.iterations());
    state.counters["hand_ms"] = benchmark::Counter(hand * 1000 / state.iterations());
    state.counters["ratio"] = codec / hand;
}
BENCHMARK(BM_EncodeCodecVsHand)->Unit(benchmark::kMillisecond);

void BM_DecodeCodecVsHand(benchmark::State& state) {
    // The input is the hand-written encoding, made once, so both decoders read the same text.
    std::string text = encodeByHand(plainReports());
    const rt::Class& cls = rt::Class::of<BenchReport>();
    double codec = 0, hand = 0;
    for (auto _ : state) {
        ns::Value decoded;
        std::vector<PlainReport> plain;
        // The codec's time includes parsing the text into an ns::Value, just as decodeByHand's
        // time includes its own parse.
        codec += seconds([&] {
            ns::Value parsed = ns::JSONSerialization::JSONObjectWithString(text);
            decoded = DTJsonDecoder().decodeArrayWithElementClass(&cls, parsed);
        });
        hand += seconds([&] { plain = decodeByHand(text); });
        // Both sides must yield all kModels reports, or the run is marked as failed.
        if (decoded.count() != kModels || plain.size() != kModels) state.SkipWithError("lost models");
        benchmark::DoNotOptimize(decoded);
        benchmark::DoNotOptimize(plain);
    }
    state.counters["codec_ms"] = benchmark::Counter(codec * 1000 / state.iterations());
    state.counters["hand_ms"] = benchmark::Counter(hand * 1000 / state.iterations());
    state.counters["ratio"] = codec / hand;
}
BENCHMARK(BM_DecodeCodecVsHand)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
