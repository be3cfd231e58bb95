// Scheme registration reaches the web engine's browsing-context controller class.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/rescache/NSURLProtocol_WebKitSupport.h"
#include "platform/runtime/Registration.h"

namespace {

// An engine's controller class, with the two class operations.
struct BrowsingContextController {};
// Records each class operation the closures receive, in call order; it is global because the
// operations are captureless lambdas.
std::vector<std::string> calls;

TEST(WebKitSupport, SchemesGoToTheControllerClassWhenThereIsOne) {
    // Registers a class under the controller's name and gives it both operations, so the register
    // and unregister calls reach these closures.
    rt::detail::registerClass<BrowsingContextController, rt::NSObject>("BrowsingContextController", {});
    rt::Class& cls = rt::Class::of<BrowsingContextController>();
    cls.addClassOperation("registerSchemeForCustomProtocol:", [](void*, const ns::Array& args) {
        calls.push_back("register " + args[0].string());
        return ns::Value();
    });
    cls.addClassOperation("unregisterSchemeForCustomProtocol:", [](void*, const ns::Array& args) {
        calls.push_back("unregister " + args[0].string());
        return ns::Value();
    });
    NSURLProtocol_WebKitSupport::wk_registerScheme("https");
    NSURLProtocol_WebKitSupport::wk_unregisterScheme("https");
    // The expected list shows each call forwarded once, with its scheme, in the order made.
    EXPECT_EQ(calls, (std::vector<std::string>{"register https", "unregister https"}));
}

}  // namespace
