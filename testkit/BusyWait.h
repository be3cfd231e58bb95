// A pause of a given length that does not give up the processor, for picking a random moment in
// another process's work: unlike yielding in a loop, its length does not grow with the machine's load.
#pragma once

#include <chrono>

namespace testkit {

inline void busyWait(std::chrono::microseconds length) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
    }
}

}  // namespace testkit
