// RararSDKPlugNodes: the hooks through which plug-ins take part in the aggregator's life cycle.
// Every hook is optional; the aggregator calls only those a plug-in says it offers. Each takes one
// array whose first element is the channel configuration.
#pragma once

#include <string_view>

#include "platform/foundation/Value.h"
#include "platform/runtime/Registration.h"

class RararSDKPlugNodes {
public:
    virtual ~RararSDKPlugNodes() = default;

    // Whether the hook named by its selector ("willInit:", "checkLoginResult:", ...) is offered.
    virtual bool respondsTo(std::string_view /*hook*/) const { return false; }

    virtual void callPlugParams(const ns::Array& /*args*/) {}
    virtual void willInit(const ns::Array& /*args*/) {}
    virtual void initDone(const ns::Array& /*args*/) {}
    virtual void willLogin(const ns::Array& /*args*/) {}
    virtual void loginDone(const ns::Array& /*args*/) {}
    virtual void willRecharge(const ns::Array& /*args*/) {}
    virtual void willRechargeOrdered(const ns::Array& /*args*/) {}
    virtual void rechargeOver(const ns::Array& /*args*/) {}
    virtual void createRoleInfo(const ns::Array& /*args*/) {}
    virtual void enterGameRoleInfo(const ns::Array& /*args*/) {}
    virtual void updateRoleInfo(const ns::Array& /*args*/) {}
    virtual void registeredPushToken(const ns::Array& /*args*/) {}
    virtual void checkLoginResult(const ns::Array& /*args*/) {}
    virtual void rararGetOrderResult(const ns::Array& /*args*/) {}
    virtual void comfirmAbleCreatRoleWithResult(const ns::Array& /*args*/) {}
    virtual void showPayAntiIndulge(const ns::Array& /*args*/) {}
};
RT_CLASS(RararSDKPlugNodes, rt::NSObject)
