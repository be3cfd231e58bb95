// libFuzzer target: the payment SDK's crash-record reader, which reads files that an earlier,
// crashed process left in the caches.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "paysdk/track/MQPCrashHandler.h"
#include "paysdk/track/MQPTrackModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto record = MQPCrashHandler::decodeCrashRecord(bytes)) {
        // A record read back is whole: it has its opening time and its crash error.
        if (!record->errorTrack || record->logTime.empty()) __builtin_trap();
        (void)record->description();
    }
    return 0;
}
