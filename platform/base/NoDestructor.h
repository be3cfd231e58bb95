// A holder for an object that is built on first use and kept until the process ends: its destructor
// never runs. For process-wide state that other threads, or static objects being destroyed, may still
// reach while the process exits (platform/runloop/Lifetime.md says which objects and why).
#pragma once

#include <new>
#include <type_traits>
#include <utility>

namespace kx {

// Use as a function-local static: `static kx::NoDestructor<Registry> registry; registry->add(...)`.
// The object lives in the holder's own storage, so no heap block is left for a leak checker to report.
template <class T>
class NoDestructor {
public:
    template <class... Args>
    explicit NoDestructor(Args&&... args) {
        new (storage_) T(std::forward<Args>(args)...);
    }
    // Trivially destructible on purpose: nothing is registered to run at exit.
    ~NoDestructor() = default;
    NoDestructor(const NoDestructor&) = delete;
    NoDestructor& operator=(const NoDestructor&) = delete;

    T& operator*() { return *get(); }
    const T& operator*() const { return *get(); }
    T* operator->() { return get(); }
    const T* operator->() const { return get(); }
    T* get() { return std::launder(reinterpret_cast<T*>(storage_)); }
    const T* get() const { return std::launder(reinterpret_cast<const T*>(storage_)); }

private:
    alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace kx
