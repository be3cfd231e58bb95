#include "testkit/channel/ChannelOrderPricing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace testkit {
namespace {

using json = nlohmann::json;
using Cents = long long;
constexpr long long kMicro = 1000000;  // the discount factor goes as a six-decimal text

bool allDigits(const std::string& text) {
    return text.find_first_not_of("0123456789") == std::string::npos;
}

// A money text in yuan with at most two decimals ("6", "6.00", "5.4"), in cents.
std::optional<Cents> centsOf(const std::string& text) {
    const auto point = text.find('.');
    const std::string whole = text.substr(0, point);
    const std::string part = point == std::string::npos ? "" : text.substr(point + 1);
    if (whole.empty() || whole.size() > 12 || !allDigits(whole) || !allDigits(part) || part.size() > 2 ||
        (point != std::string::npos && part.empty()))
        return std::nullopt;
    return std::stoll(whole) * 100 + (part.empty() ? 0 : std::stoll(part) * (part.size() == 1 ? 10 : 1));
}

// A served value, text or number, as a number.
double numberOf(const json& value) {
    if (value.is_number()) return value.get<double>();
    if (value.is_string()) return std::strtod(value.get<std::string>().c_str(), nullptr);
    return 0;
}

Cents centsOf(const json& value) {
    if (value.is_string())
        if (auto exact = centsOf(value.get<std::string>())) return *exact;
    return std::llround(numberOf(value) * 100);
}

bool truthOf(const json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) return value.get<double>() != 0;
    if (!value.is_string() || value.get<std::string>().empty()) return false;
    const std::string text = value;
    return std::strchr("tTyY", text[0]) || std::atol(text.c_str()) != 0;
}

std::string textOf(const json& value) {
    return value.is_string() ? value.get<std::string>() : value.dump();
}

std::string inQuotes(const std::string& text) {
    return "\"" + text + "\"";
}

// Cents as the money arithmetic writes them, without trailing zeros ("6", "5.4", "0.05").
std::string plain(Cents cents) {
    std::string text = std::to_string(cents / 100);
    if (cents % 100 == 0) return text;
    text += (cents % 100 < 10 ? ".0" : ".") + std::to_string(cents % 100);
    if (text.back() == '0') text.pop_back();
    return text;
}

// Rounded up as the cashier rounds what it sends, in single precision: coins (×10) or whole yuan.
long roundedUp(Cents cents, bool coins) {
    const float yuan = std::strtof(plain(cents).c_str(), nullptr);
    return static_cast<long>(std::ceil(coins ? yuan * 10.0f : yuan));
}

// The pay-way reply's flags as the server sends them: its defaults, with the test's changes.
json flag(const ChannelServer::State& s, const char* key, json fallback) {
    return s.payFlags.contains(key) ? s.payFlags[key] : fallback;
}

bool wayTakesSubsidy(const json& ways, unsigned long style) {
    return std::any_of(ways.begin(), ways.end(), [&](const json& row) {
        return row.is_object() && numberOf(row.value("z", json())) == static_cast<double>(style) &&
               numberOf(row.value("c", json())) == 1;
    });
}

}  // namespace

ClaimableCoupons claimableCoupons(const json& coupons) {
    ClaimableCoupons claimable;
    Cents money = 0;
    for (const auto& coupon : coupons) {
        if (truthOf(coupon.value("is_get", json("0")))) continue;
        ++claimable.count;
        money += centsOf(coupon.value("coupon_money", json(0)));
    }
    claimable.money = plain(money);
    return claimable;
}

ChannelOrderPrice priceChannelOrder(const ChannelServer::State& s, const ChannelOrderRule& rule,
                                    const ChannelRequest& r) {
    auto refuse = [](std::string why) { return ChannelOrderPrice{std::move(why), 0}; };
    const std::string user = r.param(rule.userKey);

    // The factor in force: the subsidy's when the player switched it on, on a way that has it.
    const std::string sb = r.has("sb") ? r.param("sb") : "0";
    if (sb != "0" && sb != "1") return refuse("key \"sb\" is " + inQuotes(sb) + ", not \"0\" or \"1\"");
    const bool subsidy = sb == "1";
    if (subsidy && !truthOf(flag(s, "billion", false))) return refuse("the subsidy is on but not offered");
    if (subsidy && !wayTakesSubsidy(s.payWays, rule.payStyle))
        return refuse("the subsidy is on for pay way " + std::to_string(rule.payStyle) + ", which has none");
    const long long factor =
        std::llround(numberOf(subsidy ? flag(s, "b_discount", "1") : flag(s, "discount", "1")) * kMicro);

    // The coupon: one the chooser was given for this player, usable, and allowed with the subsidy.
    const json* coupon = nullptr;
    if (const std::string cid = r.param("cid"); !cid.empty()) {
        auto player = s.handedCoupons.find(user);
        if (player == s.handedCoupons.end() || !player->second.count(cid))
            return refuse("coupon " + inQuotes(cid) + " was never offered to " + inQuotes(user));
        coupon = &player->second.at(cid);
        if (textOf(coupon->value("av", json("0"))) != "1")
            return refuse("coupon " + inQuotes(cid) + " is not usable");
        if (subsidy && !truthOf(flag(s, "coupon", true))) return refuse("the subsidy takes no coupon");
    }

    // The amount: yuan as the game gave it, or, in coins, each cent amount that rounds up to "p" coins.
    const std::string p = r.param("p");
    std::vector<Cents> amounts;
    if (rule.charge == ChannelCharge::Coins) {
        if (p.empty() || p.size() > 12 || !allDigits(p))
            return refuse("key \"p\" is " + inQuotes(p) + ", not coins");
        const Cents coins = std::stoll(p);
        for (Cents cents = std::max<Cents>(0, coins * 10 - 9); cents <= coins * 10; ++cents)
            if (roundedUp(cents, true) == coins) amounts.push_back(cents);
    } else if (auto cents = centsOf(p)) {
        amounts.push_back(*cents);
    }
    if (amounts.empty()) return refuse("key \"p\" is " + inQuotes(p) + ", not an amount");

    const Cents minimum = coupon ? centsOf(coupon->value("pay_money", json(0))) : 0;
    const Cents off = coupon ? centsOf(coupon->value("coupon_money", json(0))) : 0;
    const std::string b = r.param("b");
    std::optional<long> charged;
    std::optional<std::string> price;  // the server's, for the first amount the coupon allows
    for (Cents amount : amounts) {
        if (amount < minimum) continue;
        const Cents afterCoupon = std::max<Cents>(0, amount - off);
        const auto real = static_cast<Cents>(static_cast<__int128>(afterCoupon) * factor / kMicro);
        const long charge = rule.charge == ChannelCharge::Yuan
                                ? static_cast<long>(real)
                                : roundedUp(real, rule.charge == ChannelCharge::Coins);
        const std::string expected =
            rule.charge == ChannelCharge::Yuan ? plain(real) : std::to_string(charge);
        if (rule.charge == ChannelCharge::Yuan ? centsOf(b) == real : b == expected) {
            charged = charge;
            break;
        }
        if (!price) price = expected;
    }
    if (!charged && !price) return refuse("the amount " + inQuotes(p) + " is below the coupon's minimum");
    if (!charged) return refuse("key \"b\" is " + inQuotes(b) + ", not the price " + inQuotes(*price));
    // The discount text goes with the price: the factor in force, to two decimals.
    char discount[32];
    std::snprintf(discount, sizeof discount, "%.2f", static_cast<double>(factor) / kMicro);
    if (r.has("xx") && r.param("xx") != discount)
        return refuse("key \"xx\" is " + inQuotes(r.param("xx")) + ", not the discount " +
                      inQuotes(discount));
    return {std::nullopt, *charged};
}

}  // namespace testkit
