// Takes the process's free file descriptors, for tests of what code does when an open fails.
#pragma once

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

namespace testkit {

// While it lives, the descriptor limit is lowered to what is open and every slot below it is held, so
// every open in the process fails, but for `leaveFree` slots left for the code under test. It puts the
// limit back and closes what it took when it goes.
class NoFreeDescriptors {
public:
    explicit NoFreeDescriptors(int leaveFree = 0) {
        limitRead_ = ::getrlimit(RLIMIT_NOFILE, &saved_) == 0;
        const int probe = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (probe < 0) return;
        held_.push_back(probe);
        rlimit lowered = saved_;
        lowered.rlim_cur = static_cast<rlim_t>(probe) + 1;
        lowered_ = limitRead_ && ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) held_.push_back(fd);
        for (; leaveFree > 0 && !held_.empty(); --leaveFree) {
            ::close(held_.back());
            held_.pop_back();
        }
    }
    ~NoFreeDescriptors() {
        if (limitRead_) ::setrlimit(RLIMIT_NOFILE, &saved_);
        for (int fd : held_) ::close(fd);
    }
    NoFreeDescriptors(const NoFreeDescriptors&) = delete;
    NoFreeDescriptors& operator=(const NoFreeDescriptors&) = delete;

    // Whether the limit was read and lowered: without it the descriptors are not all taken.
    bool taken() const { return lowered_; }

private:
    rlimit saved_{};
    bool limitRead_ = false, lowered_ = false;
    std::vector<int> held_;
};

}  // namespace testkit
