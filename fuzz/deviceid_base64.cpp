// Fuzzes the device identifier's decoders of outside input: the Base64 codec (both alphabets, bytes
// and strings) and the packed identifier found in shared stores (envelope and check field).
// Whatever decodes must encode back to an equivalent text, and nothing may read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "paysupport/deviceid/VOZURBase64.h"
#include "paysupport/deviceid/VOZURHelper.h"
#include "paysupport/deviceid/VOZURMain.h"

namespace {

void checkRoundTrip(const std::optional<ns::Data>& decoded, bool webSafe) {
    if (!decoded) return;
    if (decoded->empty()) std::abort();  // failure is absent, never empty
    auto again =
        webSafe ? VOZURBase64::webSafeEncodeData(*decoded, false) : VOZURBase64::encodeData(*decoded);
    if (!again) std::abort();
    auto back = webSafe ? VOZURBase64::webSafeDecodeData(*again) : VOZURBase64::decodeData(*again);
    if (back != decoded) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkRoundTrip(VOZURBase64::decodeBytes(data, size), false);
    checkRoundTrip(VOZURBase64::webSafeDecodeBytes(data, size), true);
    checkRoundTrip(VOZURBase64::decodeString(text), false);
    checkRoundTrip(VOZURBase64::webSafeDecodeString(text), true);

    // A packed identifier as the older stores hold it, and an identifier as a slot holds it.
    static const VOZURHelper helper;
    const ns::Data bytes(data, data + size);
    if (auto identifier = helper.dePack(bytes)) {
        if (identifier->size() != VOZURMain::kIdentifierLength) std::abort();
        VOZURMain::isAuthentic(*identifier);
    }
    if (auto decoded = VOZURBase64::decodeString(text)) VOZURMain::isAuthentic(*decoded);
    return 0;
}
