// ns::randomBytes: bytes from the system's CSPRNG (getrandom), for identifiers, keys and nonces.
#pragma once

#include <cstddef>

namespace ns {

// Fills the buffer; waits for the kernel's pool at boot, retries interrupted calls, and aborts the
// process rather than hand out predictable bytes if the kernel cannot serve them.
void randomBytes(void* buffer, std::size_t size);

}  // namespace ns
