#include "platform/runloop/MainThreadCheck.h"

#include <cstdio>
#include <cstdlib>

#include "platform/runloop/Thread.h"

namespace ns {

void checkOnMainThread(const char* function, const char* file, int line) {
    if (Thread::isMainThread() || !Thread::mainThread()) return;
    // Straight to standard error and abort: a second thread inside main-thread state has already
    // broken the state's invariants, so nothing further is trusted to run.
    std::fprintf(stderr, "%s:%d: %s called off the main thread (main thread only)\n", file, line, function);
    std::fflush(stderr);
    std::abort();
}

}  // namespace ns
