// libFuzzer target: the web-image partial decoder, fed a download's bytes as they would arrive in
// chunks, plain and blurred; the first byte chooses the chunk size and the announced length.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "FuzzSupport.h"
#include "imaging/web/QVWebImageProgressiveDecoder.h"

constexpr std::size_t kDecodesPerPass = 4;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kxfuzz::input();
    if (size < 2) return 0;
    const std::size_t chunk = 17 + data[0] % 200;
    const bool announced = data[0] & 1;
    const ns::Data bytes(data + 1, data + size);
    for (bool blur : {false, true}) {
        QVWebImageProgressiveDecoder decoder(1);
        ns::Data received;
        std::size_t decodes = 0;
        for (std::size_t at = 0; at < bytes.size() && !decoder.ignored(); at += chunk) {
            const std::size_t end = std::min(bytes.size(), at + chunk);
            received.insert(received.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
            // The download operation decodes a partial image at most every 0.2 s however small the
            // chunks are: a few decodes spread over the bytes, as a download of a second or two sees.
            const std::size_t reached = end * kDecodesPerPass / bytes.size();
            if (reached == decodes) continue;
            decodes = reached;
            const std::int64_t expected = announced ? static_cast<std::int64_t>(bytes.size()) : -1;
            if (auto image = decoder.partialImage(received, expected, blur, [] { return false; })) {
                if (!image->CGImage()) __builtin_trap();
            }
        }
    }
    return 0;
}
