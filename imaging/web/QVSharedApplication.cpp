/*
 * Returns the shared application, looked up once and cached, or null inside an app extension
 * (bundle path ending in .appex).
 */
#include "imaging/web/QVWebImageTypes.h"
#include "platform/storage/Bundle.h"
#include "platform/ui/Application.h"

ui::Application* QVSharedApplication() {
    static ui::Application* const application = []() -> ui::Application* {
        const auto bundle = ns::Bundle::main();
        if (bundle && bundle->bundlePath().ends_with(".appex")) return nullptr;
        return &ui::Application::sharedApplication();
    }();
    return application;
}
