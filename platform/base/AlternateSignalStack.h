// kx::ensureAlternateSignalStack: gives the calling thread an alternate signal stack unless it has
// one, for the rest of its life. A handler installed with SA_ONSTACK (crash capture) can then run when
// the thread has used up its own stack; without one, the kernel kills the process at once. Every
// thread the platform starts calls it first.
#pragma once

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

namespace kx {

inline void ensureAlternateSignalStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;
    struct AlternateStack {
        void* memory = MAP_FAILED;
        std::size_t size = 0;
        AlternateStack() {
            size = std::max<std::size_t>(64 * 1024, static_cast<std::size_t>(::sysconf(_SC_SIGSTKSZ)));
            memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (memory == MAP_FAILED) return;
            stack_t stack{};
            stack.ss_sp = memory;
            stack.ss_size = size;
            if (::sigaltstack(&stack, nullptr) != 0) {
                ::munmap(memory, size);
                memory = MAP_FAILED;
            }
        }
        ~AlternateStack() {
            if (memory == MAP_FAILED) return;
            stack_t current{};
            if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory) {
                stack_t off{};
                off.ss_flags = SS_DISABLE;
                ::sigaltstack(&off, nullptr);
            }
            ::munmap(memory, size);
        }
    };
    thread_local AlternateStack stack;
}

}  // namespace kx
