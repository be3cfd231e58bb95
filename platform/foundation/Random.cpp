/*
 * Fills the buffer by calling getrandom in a loop, since one call can return fewer bytes than
 * asked; interrupted calls retry and any other failure aborts.
 */
#include "platform/foundation/Random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace ns {

void randomBytes(void* buffer, std::size_t size) {
    auto* out = static_cast<unsigned char*>(buffer);
    while (size > 0) {
        ssize_t n = ::getrandom(out, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            std::perror("getrandom");
            std::abort();
        }
        out += n;
        size -= static_cast<std::size_t>(n);
    }
}

}  // namespace ns
