// LoginDisablePrompt: the plug-in through which the aggregator server can stop the game. When the
// server forbids logging in, or creating roles after a stop time, it shows the server's message and
// ends the application once the player confirms.
#pragma once

#include "aggregator/plugins/RararSDKPlugNodes.h"
#include "platform/runtime/Registration.h"

class LoginDisablePrompt : public RararSDKPlugNodes {
public:
    static LoginDisablePrompt& sharedInstance();

    bool respondsTo(std::string_view hook) const override;
    // [configuration, reply]: error id 30001 shows the message and exits on confirmation.
    void checkLoginResult(const ns::Array& args) override;
    // [configuration, reply]: error id 1000 shows the message.
    void rararGetOrderResult(const ns::Array& args) override;
    // [configuration, {data: {created_at: stop}}, creation time]: a role created at or after the stop
    // time is refused with a message and an exit on confirmation.
    void comfirmAbleCreatRoleWithResult(const ns::Array& args) override;
};
RT_CLASS(LoginDisablePrompt, RararSDKPlugNodes)
RT_OPERATIONS(LoginDisablePrompt, sharedInstance)
