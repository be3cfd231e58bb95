// KX_DCHECK_MAIN_THREAD(): a debug check that the caller runs on the main thread, at the entry points
// of state that only the main thread may touch (views, windows, controllers, web views, the SDKs'
// main-thread state). On in debug builds (the test builds); compiled out under NDEBUG.
#pragma once

namespace ns {

// Aborts with the caller's place when called on another thread than the main one. Before any thread
// has claimed the main run loop there is no main thread yet, and every caller passes.
void checkOnMainThread(const char* function, const char* file, int line);

}  // namespace ns

#if !defined(NDEBUG) || defined(KX_DCHECK_ALWAYS_ON)
#define KX_DCHECK_IS_ON 1
#define KX_DCHECK_MAIN_THREAD() ::ns::checkOnMainThread(__func__, __FILE__, __LINE__)
#else
#define KX_DCHECK_IS_ON 0
#define KX_DCHECK_MAIN_THREAD() static_cast<void>(0)
#endif
