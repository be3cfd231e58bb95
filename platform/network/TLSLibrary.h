// The TLS library's life at process exit (internal to the network layer and the test servers).
// OpenSSL frees its tables from an exit handler registered on its first use (the test servers' HTTP
// library does so before main), while transfer threads may still be in a handshake. Threads hold a
// TLSUse while they call OpenSSL; at exit, before OpenSSL's handler, the users are stopped and
// waited for, and a thread that comes later waits there until the process is gone.
#pragma once

#include <functional>

namespace ns::detail {

// Initialises OpenSSL without its exit-time cleanup where this comes first, and registers the exit
// step above after OpenSSL's own (so that it runs before). Runs before main in every program that
// links it; calling it again does nothing.
void keepTLSLibraryUntilExit();

// Called at exit, once no new user gets in, to make the current users leave soon (cancel loads).
void onTLSLibraryExit(std::function<void()> stopUsers);

class TLSUse {
public:
    TLSUse();
    ~TLSUse();
    TLSUse(const TLSUse&) = delete;
    TLSUse& operator=(const TLSUse&) = delete;

private:
    bool counted_ = false;
};

}  // namespace ns::detail
