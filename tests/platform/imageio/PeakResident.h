// The most resident memory this process has held since a mark: the peak the kernel keeps (VmHWM),
// set back to the present on marking (clear_refs), so that what one call costs at its height is read
// without sampling.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

namespace peakresident {

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM"), 0 when absent.
inline std::int64_t statusBytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::atoll(line.c_str() + field.size() + 1) * 1024;
    return 0;
}

// Sets the peak back to the memory resident now; answers that.
inline std::int64_t mark() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return statusBytes("VmRSS");
}

// How far the resident memory rose above `marked` (from mark()) at its height since.
inline std::int64_t riseSince(std::int64_t marked) {
    return statusBytes("VmHWM") - marked;
}

}  // namespace peakresident
