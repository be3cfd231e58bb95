// Clang's thread-safety attributes under short names, so the compiler checks which lock guards which
// member (-Wthread-safety). Other compilers see nothing.
#pragma once

#if defined(__clang__)
#define KX_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define KX_THREAD_ANNOTATION(x)
#endif

// On a lock type: it is a capability named `x` ("mutex").
#define KX_CAPABILITY(x) KX_THREAD_ANNOTATION(capability(x))
// On a guard type that holds a lock for its lifetime.
#define KX_SCOPED_CAPABILITY KX_THREAD_ANNOTATION(scoped_lockable)

// On data: read and written only with the lock held (the pointee, for PT_).
#define KX_GUARDED_BY(x) KX_THREAD_ANNOTATION(guarded_by(x))
#define KX_PT_GUARDED_BY(x) KX_THREAD_ANNOTATION(pt_guarded_by(x))

// On locks: the order in which two locks nest.
#define KX_ACQUIRED_BEFORE(...) KX_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define KX_ACQUIRED_AFTER(...) KX_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))

// On functions: the caller holds / must not hold the lock.
#define KX_REQUIRES(...) KX_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define KX_EXCLUDES(...) KX_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))

// On functions that take or let go of a lock.
#define KX_ACQUIRE(...) KX_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define KX_RELEASE(...) KX_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define KX_ACQUIRE_SHARED(...) KX_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define KX_RELEASE_SHARED(...) KX_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
#define KX_TRY_ACQUIRE(...) KX_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define KX_TRY_ACQUIRE_SHARED(...) KX_THREAD_ANNOTATION(try_acquire_shared_capability(__VA_ARGS__))

// On a function that answers a lock, and one that checks at run time that a lock is held.
#define KX_RETURN_CAPABILITY(x) KX_THREAD_ANNOTATION(lock_returned(x))
#define KX_ASSERT_CAPABILITY(x) KX_THREAD_ANNOTATION(assert_capability(x))

// Turns the analysis off for one function whose locking it cannot follow; say why beside it.
#define KX_NO_THREAD_SAFETY_ANALYSIS KX_THREAD_ANNOTATION(no_thread_safety_analysis)
