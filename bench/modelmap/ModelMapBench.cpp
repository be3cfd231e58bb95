// Maps 10,000 rows of a game-list reply into models with the generic mapper, beside a hand-written
// nlohmann-json decoding of the same rows, from parsed values and from the reply text. The hand-written
// decodings run first; each mapping prints its ratio to the matching one as the counter "x_hand".
#include <benchmark/benchmark.h>

#include <charconv>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>

#include "bench/Ratios.h"
#include "modelmap/NSObject_QVKeyValue.h"
#include "platform/foundation/Json.h"
#include "platform/runtime/Registration.h"

namespace {

struct BenchGame {
    std::optional<long long> gid;
    std::string pic1;
    std::string welfare;
    std::string booking;
    std::string box_discount;
    std::optional<long long> downloadnum;
    std::string gamesize;
    std::string gamename;
    std::vector<std::string> fuli;
    // Tells the mapper to fill `gid` from the reply key "id", the same key decodeByHand reads.
    static ns::Dictionary mm_replacedKeyFromPropertyName() { return {{"gid", "id"}}; }
};
RT_PROPERTIES(BenchGame, gid, pic1, welfare, booking, box_discount, downloadnum, gamesize, gamename, fuli)
RT_OPERATIONS(BenchGame, mm_replacedKeyFromPropertyName)

constexpr int kRows = 10000;

const std::string& replyText() {
    // Built once. Every third row has booking "1", even rows have an empty box_discount, and
    // downloadnum is text: row 5 gives "12350". "sort" has no field, so both decoders skip it.
    static const std::string text = [] {
        nlohmann::json rows = nlohmann::json::array();
        for (int i = 0; i < kRows; ++i) {
            rows.push_back({{"id", 1000 + i},
                            {"pic1", "https://img.example/icons/" + std::to_string(i) + ".png"},
                            {"welfare", "首充6元送VIP3"},
                            {"booking", i % 3 == 0 ? "1" : "0"},
                            {"box_discount", i % 2 ? "0.1" : ""},
                            {"downloadnum", std::to_string(12345 + i)},
                            {"gamesize", "1.2G"},
                            {"gamename", "游戏 " + std::to_string(i)},
                            {"fuli", {"上线送VIP", "每日福利", "专属客服"}},
                            {"sort", i}});
        }
        // The rows sit under "c" then "lists", the path both decoders dig through.
        nlohmann::json reply = {
            {"a", 1}, {"b", "成功"}, {"c", {{"lists", rows}, {"now_page", 1}, {"total_page", 5}}}};
        return reply.dump();
    }();
    return text;
}

// Times `body` under `name` and, when `baseline` ran before, prints the ratio to it.
template <class Body>
void measure(benchmark::State& state, const std::string& name, const std::string& baseline, Body body) {
    double each = bench::measure(state, name, body);
    // The hand decodings pass no baseline and get no ratio. A mapping gets one only if its
    // baseline was recorded earlier in the run.
    if (auto base = bench::recorded(baseline)) state.counters["x_hand"] = each / *base;
    state.SetItemsProcessed(state.iterations() * kRows);
}

// The hand-written decoding: the same keys, the same string-to-number rule for "downloadnum".
std::vector<BenchGame> decodeByHand(const nlohmann::json& reply) {
    std::vector<BenchGame> games;
    const auto& rows = reply.at("c").at("lists");
    games.reserve(rows.size());
    // A missing key and a non-string value both yield an empty string.
    auto text = [](const nlohmann::json& row, const char* key) {
        auto it = row.find(key);
        return it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (const auto& row : rows) {
        // A row that is not an object is dropped, which the caller's row-count check would report.
        if (!row.is_object()) continue;
        BenchGame game;
        if (auto it = row.find("id"); it != row.end() && it->is_number()) game.gid = it->get<long long>();
        game.pic1 = text(row, "pic1");
        game.welfare = text(row, "welfare");
        game.booking = text(row, "booking");
        game.box_discount = text(row, "box_discount");
        if (auto it = row.find("downloadnum"); it != row.end()) {
            if (it->is_number()) {
                game.downloadnum = it->get<long long>();
            } else if (it->is_string()) {
                const auto& s = it->get_ref<const std::string&>();
                long long n = 0;
                // The whole string must parse: "12350" gives 12350. "12x", or a value too large
                // for long long, leaves downloadnum empty.
                auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
                if (ec == std::errc() && end == s.data() + s.size()) game.downloadnum = n;
            }
        }
        game.gamesize = text(row, "gamesize");
        game.gamename = text(row, "gamename");
        // Elements of "fuli" that are not strings are dropped.
        if (auto it = row.find("fuli"); it != row.end() && it->is_array())
            for (const auto& f : *it)
                if (f.is_string()) game.fuli.push_back(f.get<std::string>());
        games.push_back(std::move(game));
    }
    return games;
}

void BM_HandDecodingFromJson(benchmark::State& state) {
    // Parsed once outside the timed body, so only the decoding is timed. The "text" variants also
    // time the parse.
    nlohmann::json reply = nlohmann::json::parse(replyText());
    measure(state, "hand-values", "", [&] {
        auto games = decodeByHand(reply);
        if (games.size() != kRows) state.SkipWithError("decoding lost rows");
        benchmark::DoNotOptimize(games);
    });
}
// Each hand decoding is registered before its mapping, so the baseline exists when the ratio is
// taken.
BENCHMARK(BM_HandDecodingFromJson)->Unit(benchmark::kMillisecond);

void BM_GenericMappingFromValues(benchmark::State& state) {
    // The reply text is also parsed once, outside timing, so only the mapping is timed here.
    ns::Value rows = ns::JSONSerialization::JSONObjectWithString(replyText())["c"]["lists"];
    measure(state, "generic-values", "hand-values", [&] {
        auto games = NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<BenchGame>(rows);
        if (!games || games->size() != kRows) state.SkipWithError("mapping lost rows");
        benchmark::DoNotOptimize(games);
    });
}
BENCHMARK(BM_GenericMappingFromValues)->Unit(benchmark::kMillisecond);

void BM_HandDecodingFromText(benchmark::State& state) {
    measure(state, "hand-text", "", [&] {
        // Parsing happens inside the timed body, so the text is parsed on every iteration.
        auto games = decodeByHand(nlohmann::json::parse(replyText()));
        if (games.size() != kRows) state.SkipWithError("decoding lost rows");
        benchmark::DoNotOptimize(games);
    });
}
BENCHMARK(BM_HandDecodingFromText)->Unit(benchmark::kMillisecond);

void BM_GenericMappingFromText(benchmark::State& state) {
    measure(state, "generic-text", "hand-text", [&] {
        ns::Value reply = ns::JSONSerialization::JSONObjectWithString(replyText());
        auto games = NSObject_QVKeyValue::mm_objectArrayWithKeyValuesArray<BenchGame>(reply["c"]["lists"]);
        if (!games || games->size() != kRows) state.SkipWithError("mapping lost rows");
        benchmark::DoNotOptimize(games);
    });
}
BENCHMARK(BM_GenericMappingFromText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
