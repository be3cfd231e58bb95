#include "platform/foundation/UncaughtException.h"

#include <atomic>
#include <cstdlib>
#include <exception>

namespace ns {

namespace {

std::atomic<UncaughtExceptionHandler> installed{nullptr};
std::terminate_handler previousTerminate = nullptr;

// Hands an uncaught ns::Exception to the handler. A handler that puts another one in place and
// raises again (as crash reporters do) reaches that one too, once.
[[noreturn]] void terminateWithHandler() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const Exception& exception) {
            UncaughtExceptionHandler first = installed.load();
            if (first) first(exception);
            UncaughtExceptionHandler next = installed.load();
            if (next && next != first) next(exception);
        } catch (...) {
        }
    }
    if (previousTerminate) previousTerminate();
    std::abort();
}

}  // namespace

void SetUncaughtExceptionHandler(UncaughtExceptionHandler handler) {
    static const bool hooked = [] {
        previousTerminate = std::set_terminate(terminateWithHandler);
        return true;
    }();
    (void)hooked;
    installed.store(handler);
}

UncaughtExceptionHandler GetUncaughtExceptionHandler() {
    return installed.load();
}

}  // namespace ns
