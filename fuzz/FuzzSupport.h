// Shared by the fuzz targets: the process set up as the system expects it (the bundle's resources,
// a private home), and the fuzzer's bytes as the types the decoders take. Included by one file of
// each target: it defines the target's LLVMFuzzerInitialize.
#pragma once

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/foundation/Log.h"
#include "platform/foundation/Value.h"

namespace kxfuzz {

// Keeps the log off standard error (decoders log every refusal); `input()` empties it per input.
inline ns::LogCapture& quietLog() {
    static auto& capture = *new ns::LogCapture(true);
    return capture;
}

// Points the bundle at the source tree's resources and the home at a fresh temporary folder, and
// silences the log. libFuzzer runs it once, through LLVMFuzzerInitialize below.
inline void setUp() {
    setenv("KX_BUNDLE", KX_FUZZ_BUNDLE_DIR, 1);
    std::string home = (std::filesystem::temp_directory_path() / "kx-fuzz-XXXXXX").string();
    if (mkdtemp(home.data())) setenv("KX_HOME", home.c_str(), 1);
    quietLog();
}

// Call at the start of each input, so the silenced log does not grow without end.
inline void input() {
    quietLog().clear();
}

// A property every input must keep: a broken one ends the run as a finding.
inline void check(bool condition) {
    if (!condition) std::abort();
}

inline ns::Data data(const std::uint8_t* bytes, std::size_t size) {
    return ns::Data(bytes, bytes + size);
}

inline std::string_view text(const std::uint8_t* bytes, std::size_t size) {
    return std::string_view(reinterpret_cast<const char*>(bytes), size);
}

}  // namespace kxfuzz

// libFuzzer's start-up hook, the same for every target that includes this header (one per target).
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kxfuzz::setUp();
    return 0;
}
