// The pieces found by name at run time: the advertising identifier's manager, the biometric policy
// and the token component. A class registered stays for the life of the process, so each test that
// registers its stand-ins runs in a process of its own.
#include <gtest/gtest.h>

#include <atomic>

#include "paysupport/security/ASSUmidTokenCollector.h"
#include "paysupport/security/RazUzoRDeviceInfoMXXTIY.h"
#include "paysupport/security/internal_DeviceInfoMXXTIY.h"
#include "platform/runtime/Class.h"
#include "testkit/OwnProcess.h"

namespace {

// The C++ identities of the stand-in classes.
struct ManagerStandIn {};
struct PolicyStandIn {};
struct ComponentStandIn {};

template <class T>
rt::Class& defineClass(const char* name) {
    rt::Class& cls = rt::Class::of<T>();
    cls.define(name, &rt::Class::root(), nullptr,
               [] { return std::shared_ptr<void>(std::make_shared<T>()); });
    return cls;
}

ns::Value objectValue(std::shared_ptr<rt::Instance> instance) {
    return ns::Value(std::shared_ptr<ns::Object>(std::move(instance)));
}

// The shared manager as the platform hands it out: an object, nothing, or something that is no object.
TEST(RuntimeLookup, TheAdvertisingIdComesOnlyFromASharedManagerObject) {
    KX_TEST_IN_OWN_PROCESS();  // the classes registered here stay registered
    rt::Class& manager = defineClass<ManagerStandIn>("ASIdentifierManager");
    manager.addInstanceOperation("advertisingIdentifier",
                                 [](void*, const ns::Array&) { return ns::Value("6D92078A-8246-4BA4"); });
    const std::pair<ns::Value, std::optional<std::string>> cases[] = {
        {objectValue(manager.create()), "6D92078A-8246-4BA4"},
        {ns::Value(), std::nullopt},
        {ns::Value("not an object"), std::nullopt},
    };
    for (const auto& [shared, id] : cases) {
        manager.addClassOperation("sharedManager",
                                  [shared = shared](void*, const ns::Array&) { return shared; });
        EXPECT_EQ(internal_DeviceInfoMXXTIY::advertisingId(), id) << shared.description();
        EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::advertisingId(), id.value_or("")) << shared.description();
    }
}

// The domain state is read only when the policy can be evaluated, and only data is a state.
TEST(RuntimeLookup, TheBiometricStateIsDataFromAUsablePolicy) {
    KX_TEST_IN_OWN_PROCESS();  // the classes registered here stay registered
    rt::Class& policy = defineClass<PolicyStandIn>("LAContext");
    const ns::Data state{0x5a, 0x01, 0xff};
    const struct {
        bool usable;
        ns::Value state;
        ns::Value expected;
    } cases[] = {
        {true, ns::Value(state), ns::Value(state)},
        {false, ns::Value(state), ns::Value()},
        {true, ns::Value("text"), ns::Value()},
        {true, ns::Value(), ns::Value()},
    };
    for (const auto& c : cases) {
        policy.addInstanceOperation("canEvaluatePolicy:error:", [usable = c.usable](void*, const ns::Array&) {
            return ns::Value(usable);
        });
        policy.addInstanceOperation("evaluatedPolicyDomainState",
                                    [answer = c.state](void*, const ns::Array&) { return answer; });
        EXPECT_EQ(RazUzoRDeviceInfoMXXTIY::biometricDomainState(), c.expected)
            << c.usable << " " << c.state.description();
    }
}

// The component is started for the mode's environment, and only a text it answers is a token.
TEST(RuntimeLookup, TheComponentIsStartedBeforeItsTokenIsRead) {
    KX_TEST_IN_OWN_PROCESS();  // the classes registered here stay registered
    rt::Class& component = defineClass<ComponentStandIn>("DP");
    EXPECT_EQ(ASSUmidTokenCollector::getSyncUmid(), std::nullopt);
    static std::atomic<int> environment{-1};
    component.addClassOperation("initWithAppkey:environment:urlService:resultHandler:",
                                [](void*, const ns::Array& arguments) {
                                    environment = static_cast<int>(arguments.at(1).intValue());
                                    if (auto ready = arguments.at(3).objectAs<ASSUmidReadyHandler>())
                                        (*ready)();
                                    return ns::Value();
                                });
    const std::pair<ns::Value, std::optional<std::string>> cases[] = {
        {ns::Value("UMID-TOKEN"), "UMID-TOKEN"}, {ns::Value(42), std::nullopt}, {ns::Value(), std::nullopt}};
    for (const auto& [token, expected] : cases) {
        environment = -1;
        // Until started, the component has no token to give.
        component.addClassOperation("getSecurityToken", [token = token](void*, const ns::Array&) {
            return environment >= 0 ? token : ns::Value();
        });
        EXPECT_EQ(ASSUmidTokenCollector::initAsyncUmidToken(3), expected) << token.description();
        EXPECT_EQ(environment, 2);
        EXPECT_EQ(ASSUmidTokenCollector::getSyncUmid(), expected) << token.description();
    }
}

}  // namespace
