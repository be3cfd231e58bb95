// ASSUmidTokenCollector: the bridge to the optional umid component, a class named "DP" looked up at
// run time; without it every answer is nil at once.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/dispatch/Semaphore.h"
#include "platform/runtime/Class.h"

// The closure handed to the component's initialisation (its last argument, as an object value): the
// component calls it once it is ready.
class ASSUmidReadyHandler : public ns::Object {
public:
    explicit ASSUmidReadyHandler(std::shared_ptr<dispatch::Semaphore> ready) : ready_(std::move(ready)) {}
    void operator()() const { ready_->signal(); }

private:
    std::shared_ptr<dispatch::Semaphore> ready_;
};

class ASSUmidTokenCollector {
public:
    // Starts the component for the mode's environment, waits up to 3 s for it to be ready, then
    // answers its token.
    static std::optional<std::string> initAsyncUmidToken(int mode);
    static void getDpInitReflectionMethod(const rt::Class& cls, const std::string& selector, int mode);
    static std::optional<std::string> getSyncUmid();
    static std::optional<std::string> getSecurityTokenResult();
    // 0 -> 0, 1 -> 1, 2 and 3 -> 2, any other -> 0.
    static int umidEnvironment(int mode);

    ASSUmidTokenCollector() = delete;
};
