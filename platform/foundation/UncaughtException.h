// ns::SetUncaughtExceptionHandler: the platform's last chance to see an ns::Exception that nothing
// caught, before the process terminates (with SIGABRT).
#pragma once

#include "platform/foundation/Error.h"

namespace ns {

using UncaughtExceptionHandler = void (*)(const Exception& exception);

// nullptr clears the handler. Thread-safe.
void SetUncaughtExceptionHandler(UncaughtExceptionHandler handler);
UncaughtExceptionHandler GetUncaughtExceptionHandler();

}  // namespace ns
