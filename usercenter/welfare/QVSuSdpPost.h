// Posting the user centre's list requests on the form transport for a screen held weakly, with the
// session's values by their request keys.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include "channel/net/CXRSdpNetTool.h"
#include "platform/foundation/Value.h"

namespace QVSuSdpPost {

// The session values under the request keys named: "username", "gid", "cpsId", "appid" and
// "xiaohao_id" (as text); an unknown key raises ns::InvalidArgumentException.
ns::Dictionary sessionParameters(std::initializer_list<const char*> keys);

// Posts; the reply or the failure reaches the screen only while it lives.
template <class Screen>
void post(const std::string& path, ns::Dictionary parameters, const std::shared_ptr<Screen>& screen,
          std::function<void(Screen&, const ns::Value& reply)> success,
          std::function<void(Screen&)> failure) {
    std::weak_ptr<Screen> weak = screen;
    CXRSdpNetTool::sharedTool()->PostWithURLString(
        path, ns::Value(std::move(parameters)),
        [weak, success](const ns::Value& reply) {
            if (auto self = weak.lock()) success(*self, reply);
        },
        [weak, failure](const ns::Error&) {
            if (auto self = weak.lock(); self && failure) failure(*self);
        });
}

}  // namespace QVSuSdpPost
