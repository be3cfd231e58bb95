/*
 * String helpers for the channel SDK that take text views and return new strings: hashing and hex
 * output, percent-escaping, trimming, pattern checks and lookups of the SDK resource bundle.
 * md5String passes its digest through stringFromBytes, and isSignWithUserName compares against
 * md5String, so all three share one hex form. getImagePath, getBundlePath and getSdkBundle all go
 * through sdkBundlePath, so they agree on whether the SDK bundle exists. createUUID reads and
 * writes the device UUID through QVKeyChain, so it stays the same from call to call.
 */
#include "channel/util/NSString_URLEncode.h"

#include <cstdint>
#include <cstring>

#include "channel/util/QVKeyChain.h"
#include "platform/crypto/Digest.h"
#include "platform/foundation/Random.h"
#include "platform/foundation/UUID.h"
#include "platform/runloop/Clock.h"
#include "platform/storage/Bundle.h"
#include "platform/text/Decimal.h"
#include "platform/text/Format.h"
#include "platform/text/PercentEncoding.h"
#include "platform/text/Regex.h"
#include "platform/text/Strings.h"

namespace NSString_URLEncode {
namespace {

constexpr const char* kSdkBundleName = "QVSDK";

// Nullopt when there is no main bundle or it holds no QVSDK.bundle resource; an empty path counts
// as missing, so callers never build paths on an empty folder.
std::optional<std::string> sdkBundlePath() {
    auto bundle = ns::Bundle::main();
    if (!bundle) return std::nullopt;
    auto path = bundle->pathForResource(kSdkBundleName, "bundle");
    if (!path || path->empty()) return std::nullopt;
    return path;
}

}  // namespace

std::string md5String(std::string_view self) {
    // The C string of the text ends at its first zero byte.
    std::string_view bytes = self.substr(0, std::strlen(std::string(self).c_str()));
    ns::Data digest = cc::md5(bytes);
    return stringFromBytes(digest.data(), static_cast<long>(digest.size()));
}

std::string stringFromBytes(const unsigned char* bytes, long length) {
    std::string out;
    // Two lower-case hex digits for each byte, so a 16-byte digest gives 32 characters; for
    // example the bytes 0x0a 0xff give "0aff".
    for (long i = 0; i < length; ++i) out += ns::format("%02x", static_cast<unsigned>(bytes[i]));
    return out;
}

std::string URLEncodedString(std::string_view self) {
    // When the escaping gives no result, the empty text comes back instead.
    return ns::str::addingPercentEscapes(self, ns::StringEncoding::GB18030, {},
                                         ":/?#[]@!$ &'()*+,;=\"<>%{}|\\^~`")
        .value_or(std::string());
}

bool isEmptyOrWhitespace(std::string_view self) {
    return ns::str::trimmingWhitespace(self).empty();
}

std::string trimmedWhitespaceString(std::string_view self) {
    return ns::str::trimmingWhitespace(self);
}

std::string trimmedWhitespaceAndNewlineString(std::string_view self) {
    return ns::str::trimmingWhitespaceAndNewlines(self);
}

bool isTelephone(std::string_view self) {
    // Five whole-text number patterns; the text counts as a telephone number when any one of them
    // matches, tried in order.
    static const char* const patterns[] = {
        R"(^1(3[0-9]|5[0-35-9]|8[025-9])\d{8}$)",
        R"(^0(10|2[0-5789]|\d{3})\d{7,8}$)",
        R"(^1((33|53|8[09])[0-9]|349)\d{7}$)",
        R"(^1(3[0-2]|5[256]|8[56])\d{8}$)",
        R"(^1(34[0-8]|(3[5-9]|5[017-9]|8[278])\d)\d{7}$)",
    };
    for (const char* pattern : patterns) {
        if (ns::predicateMatches(self, pattern)) return true;
    }
    return false;
}

bool isEmail(std::string_view self) {
    static const char* const pattern =
        R"re((?:[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re";
    // The text is lower-cased first, so an address with upper-case letters still fits the
    // lower-case character classes.
    return ns::predicateMatches(ns::str::lowercase(self), pattern);
}

bool isWeakPswd(std::string_view self) {
    return ns::predicateMatches(self, R"(^(?=.*\d.*)(?=.*[a-zA-Z].*).{6,20}$)");
}

bool isSignWithUserName(std::string_view self, std::string_view userName, std::string_view appkey,
                        std::string_view sinceTime) {
    // The comparison is exact, so a signature written in upper-case hex never matches the
    // lower-case digest.
    return self == md5String(ns::format("username=%@&appkey=%@&logintime=%@", userName, appkey, sinceTime));
}

bool isURL(std::string_view self) {
    // Only Latin letters form the scheme: the range "A-z" would also let "[\]^_`" through.
    return ns::predicateMatches(self, R"([a-zA-Z]+://[^\s]*)");
}

std::string getImagePath(std::string_view self) {
    // Without the SDK bundle the name comes back unchanged, so the image is looked up in the main
    // bundle.
    if (!sdkBundlePath()) return std::string(self);
    return ns::format("%@.bundle/%@", kSdkBundleName, self);
}

std::string getBundlePath() {
    if (auto path = sdkBundlePath()) return *path;
    auto bundle = ns::Bundle::main();
    return bundle ? bundle->bundlePath() : std::string();
}

std::shared_ptr<ns::Bundle> getSdkBundle() {
    return ns::Bundle::bundleWithPath(getBundlePath());
}

std::string getOrderNumber() {
    std::uint32_t random = 0;
    ns::randomBytes(&random, sizeof random);
    // Unsigned addition wraps, and the modulo keeps the suffix in 0..9999; for example 9500 gives
    // (9500 + 1000) % 10000 = 500. The suffix is not zero-padded, so order numbers can differ in
    // length.
    std::uint32_t suffix = (random + 1000u) % 10000u;
    return ns::format("%.f", ns::Clock::now() * 1000) + ns::format("%u", suffix);
}

bool isNumber(std::string_view text) {
    // The empty case must be caught here, because find_first_not_of on an empty view reports npos
    // and would pass the test below.
    if (text.empty()) return false;
    return text.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::string getNowTimeTimestamp() {
    return ns::format("%0.f", ns::Clock::now());
}

std::string calculateMoney(std::string_view money, std::string_view money1, std::string_view way) {
    ns::DecimalNumber first = ns::DecimalNumber::fromString(money);
    ns::DecimalNumber second = ns::DecimalNumber::fromString(money1);
    ns::DecimalNumber result;
    // Both operands are parsed before the operator is chosen; for example "10.456" - "0.001" is
    // 10.455, rounded down to "10.45", and "2.5" * "3" gives "7.5".
    if (way == "-") {
        result = first.subtracting(second);
    } else if (way == "*") {
        result = first.multiplying(second);
    } else {
        return {};
    }
    return result.rounding(2, ns::DecimalNumber::RoundingMode::Down).stringValue();
}

std::string createUUID() {
    ns::Value stored = QVKeyChain::load(kDeviceUUIDKey);
    // A stored value that is not a string, or is empty, counts as absent and is replaced by a new
    // UUID, which is saved before it is returned so that later calls read the same value.
    if (stored.isString() && !stored.string().empty()) return stored.string();
    std::string uuid = ns::UUID().UUIDString();
    QVKeyChain::save(kDeviceUUIDKey, uuid);
    return uuid;
}

}  // namespace NSString_URLEncode
