// Stand-ins for the two neighbours the aggregator drives and that this build does not link yet: the
// channel adapter (the channel SDK's side) and the server client (the aggregator's servers). Both
// record what they are asked; the server answers on the main queue as the real client does.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "aggregator/channel/ChannelAdapter.h"
#include "aggregator/net/AggregatorServerClient.h"
#include "platform/dispatch/Queue.h"

// A ChannelAdapter whose optional operations log their selector in calls and answer from answers,
// and whose respondsTo is true only for selectors placed in offered. Tests set these public fields
// before driving the aggregator and read calls, roles and boughtOrders afterwards.
class TestChannel : public ChannelAdapter {
public:
    // std::less<> lets respondsTo look up a string_view without building a std::string.
    std::set<std::string, std::less<>> offered;       // optional selectors it answers YES for
    std::map<std::string, int, std::less<>> answers;  // what an optional operation answers
    std::vector<std::string> calls;
    std::string user = "u1001", nick = "玩家", session = "s-1";
    int userTypeValue = 0;
    ns::Dictionary realName;
    std::vector<std::shared_ptr<VORARararRoleInfo>> roles;
    std::vector<std::string> boughtOrders;

    bool respondsTo(std::string_view selector) const override { return offered.contains(selector); }
    // Every call is logged even when no answer is set; a selector missing from answers returns 0.
    int answer(const std::string& selector) {
        calls.push_back(selector);
        auto it = answers.find(selector);
        return it == answers.end() ? 0 : it->second;
    }

    int initWithDictionary_application_didFinishLaunchingWithOptions(const ns::Dictionary&, ui::Application*,
                                                                     const ns::Value&) override {
        return answer("initWithDictionary:application:didFinishLaunchingWithOptions:");
    }
    std::string channelCode() override { return "977"; }
    std::string channelName() override { return "禾沐游_iOS"; }
    std::string channelVersion() override { return "3.2"; }
    std::string frameworkVersion() override { return "v1"; }
    int login() override { return answer("login"); }
    int logout() override { return answer("logout"); }
    std::string userId() override { return user; }
    std::string userNick() override { return nick; }
    std::string sessionId() override { return session; }
    void updateUserId(const ns::Value&) override {}
    void updateUserNick(const ns::Value&) override {}
    void updateUserDict(const ns::Dictionary&) override {}
    void updatePayDict(const ns::Dictionary&) override { calls.push_back("updatePayDict:"); }
    // Records only the order id and returns 0, whatever answers holds.
    int buyOrderId(const std::string& orderId, const std::shared_ptr<VORARararProductInfo>&,
                   const std::shared_ptr<VORARararRoleInfo>&) override {
        boughtOrders.push_back(orderId);
        return 0;
    }
    ns::Dictionary realNameInfo() override { return realName; }
    // Returned as is by userExtInfo; a test fills it directly.
    ns::Dictionary extInfo;
    ns::Dictionary userExtInfo() override { return extInfo; }
    int realAuth() override { return answer("realAuth"); }
    int userType() override { return userTypeValue; }
    // Logged, but the id returned is always the fixed "cps-42".
    std::string cpsChannelId() override {
        calls.push_back("cpsChannelId");
        return "cps-42";
    }
    void setAutoRotation(bool on) override {
        calls.push_back(on ? "setAutoRotation:1" : "setAutoRotation:0");
    }
    void Getlocalized(const std::string& language) override { calls.push_back("Getlocalized:" + language); }
    int showToolBar(int) override { return answer("showToolBar:"); }
    int hideToolBar() override { return answer("hideToolBar"); }
    // Both role updates append to roles and drop the isCreate flag, so the two calls leave the
    // same trace.
    void updateRoleInfoWith_isCreate(const std::shared_ptr<VORARararRoleInfo>& role, bool) override {
        roles.push_back(role);
    }
    void updateRoleInfoWith(const std::shared_ptr<VORARararRoleInfo>& role) override {
        roles.push_back(role);
    }
    int applicationDidBecomeActive(ui::Application*) override {
        return answer("applicationDidBecomeActive:");
    }
    unsigned long application_supportedInterfaceOrientationsForWindow(ui::Application*,
                                                                      ui::Window*) override {
        return 24;
    }
    // The activity is logged and refused with false; the restoration handler is never called.
    bool application_continueUserActivity_restorationHandler(
        ui::Application*, const ns::Value&, const std::function<void(const ns::Array&)>&) override {
        calls.push_back("application:continueUserActivity:restorationHandler:");
        return false;
    }
};

// An AggregatorServerClient whose calls each log a short name and complete on a later turn of the
// main queue with the reply set for that name. A test must therefore let the main queue run before
// any completion is seen.
class TestServer : public AggregatorServerClient {
public:
    // Replies by call name ("order", "role", ...); nil when none is set.
    std::map<std::string, ns::Value> replies;
    std::vector<std::string> calls;
    std::vector<std::string> reportedRoleIds;

    // The reply is copied when the call is made, so changing replies afterwards does not alter an
    // answer already queued; a name without a reply answers an empty ns::Value.
    void reply(const std::string& call, Completion completion) {
        calls.push_back(call);
        ns::Value answer = replies.count(call) ? replies[call] : ns::Value();
        dispatch::Queue::main()->async([completion, answer] { completion(answer); });
    }
    void initInterface(Completion c) override { reply("init", std::move(c)); }
    void loginVerifyInterface(const ns::Dictionary&, Completion c) override {
        reply("checklogin", std::move(c));
    }
    void orderInterface(const std::shared_ptr<DARIRedudERIPayOrderInfo>&,
                        const std::shared_ptr<DARIRedudERIGameRoleInfo>&, Completion c) override {
        reply("order", std::move(c));
    }
    void updateRoleWithUid(const std::string&, const std::string&,
                           const std::shared_ptr<DARIRedudERIGameRoleInfo>& role, Completion c) override {
        // The role id is recorded as its description text before the reply is queued.
        reportedRoleIds.push_back(role->gameRoleID().description());
        reply("role", std::move(c));
    }
    void getAntiIndulgeMessage(Completion c) override { reply("rules", std::move(c)); }
    void getPayData(Completion c) override { reply("paydata", std::move(c)); }
    // The channel params are ignored, and the handler is queued with no reply value at all.
    void updateServerListWithChannelParams(const ns::Dictionary&, std::function<void()> handler) override {
        calls.push_back("serverlist");
        dispatch::Queue::main()->async(handler);
    }
};
