// Test support for saves caught midway: a process stopped or killed at its next write to a file.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

namespace kxtest {

// From here on, the first write that takes a file of this process past one byte raises SIGXFSZ in
// the writing thread, and `action` takes it there. By default the process dies of it, leaving no core:
// a child started by runCurrentTestAs then ends with 128 + SIGXFSZ.
inline void signalAtTheNextWriteToAFile(void (*action)(int) = SIG_DFL) {
    const rlimit noCore{0, 0};
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &noCore), 0);
    ASSERT_NE(signal(SIGXFSZ, action), SIG_ERR);
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    limit.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

}  // namespace kxtest
