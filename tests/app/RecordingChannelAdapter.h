// A channel adapter for the shell's tests: it stands where the channel SDK's adapter will, records
// what the aggregator asks of it and answers with a fixed user. It posts nothing, so the tests post
// the aggregator's notifications themselves where the bridge would.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "aggregator/channel/ChannelAdapter.h"

// Every read and write of the record takes mutex_, so the aggregator may call in from any thread
// while a test reads.
class RecordingChannelAdapter : public ChannelAdapter {
public:
    // channelCode answers with code, so a test can switch channels by assigning it, as the
    // orientation test does.
    std::string code = "977";
    std::string user = "u100";
    // userType answers with this value.
    int userTypeAnswer = 3;
    // Returned by every orientation query, whatever the delegate does with it.
    unsigned long orientationMask = 24;  // landscape

    // What happened, in order ("init", "login", "logout", "role create", "role update",
    // "applicationWillResignActive", "openURL", ...).
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    int count(const std::string& call) const {
        std::lock_guard lock(mutex_);
        int n = 0;
        // Each exact match adds one; for example, three "openURL" entries give 3.
        for (const std::string& c : calls_) n += c == call;
        return n;
    }
    std::shared_ptr<VORARararRoleInfo> lastRole() const {
        std::lock_guard lock(mutex_);
        return lastRole_;
    }

    // Only these selector strings answer true. Matching is exact, so a selector without its
    // trailing colon answers false.
    bool respondsTo(std::string_view selector) const override {
        static const std::string_view offered[] = {
            "userType",
            "updateRoleInfoWith:isCreate:",
            "applicationWillResignActive:",
            "applicationDidEnterBackground:",
            "applicationWillEnterForeground:",
            "applicationDidBecomeActive:",
            "applicationWillTerminate:",
            "application:supportedInterfaceOrientationsForWindow:",
            "application:continueUserActivity:restorationHandler:",
            "openURL:application:",
            "openURL:application:options:",
            "openURL:sourceApplication:application:annotation:",
        };
        for (std::string_view s : offered)
            if (s == selector) return true;
        return false;
    }
    int initWithDictionary_application_didFinishLaunchingWithOptions(const ns::Dictionary&, ui::Application*,
                                                                     const ns::Value&) override {
        // record always returns 0, so every recorded call answers 0.
        return record("init");
    }
    std::string channelCode() override { return code; }
    std::string channelName() override { return "recording"; }
    std::string channelVersion() override { return "1.0"; }
    std::string frameworkVersion() override { return "1.0"; }
    int login() override { return record("login"); }
    int logout() override { return record("logout"); }
    std::string userId() override { return user; }
    std::string userNick() override { return ""; }
    std::string sessionId() override { return ""; }
    // The update calls change nothing, so userId keeps answering user.
    void updateUserId(const ns::Value&) override {}
    void updateUserNick(const ns::Value&) override {}
    void updateUserDict(const ns::Dictionary&) override {}
    void updatePayDict(const ns::Dictionary&) override {}
    int buyOrderId(const std::string&, const std::shared_ptr<VORARararProductInfo>&,
                   const std::shared_ptr<VORARararRoleInfo>&) override {
        return record("buy");
    }
    int userType() override { return userTypeAnswer; }
    // The entry and lastRole_ are written under one lock, so a reader never sees one without the
    // other.
    void updateRoleInfoWith_isCreate(const std::shared_ptr<VORARararRoleInfo>& role, bool create) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(create ? "role create" : "role update");
        lastRole_ = role;
    }
    int applicationWillResignActive(ui::Application*) override {
        return record("applicationWillResignActive");
    }
    int applicationDidEnterBackground(ui::Application*) override {
        return record("applicationDidEnterBackground");
    }
    int applicationWillEnterForeground(ui::Application*) override {
        return record("applicationWillEnterForeground");
    }
    int applicationDidBecomeActive(ui::Application*) override { return record("applicationDidBecomeActive"); }
    int applicationWillTerminate(ui::Application*) override { return record("applicationWillTerminate"); }
    bool application_continueUserActivity_restorationHandler(
        ui::Application*, const ns::Value&, const std::function<void(const ns::Array&)>&) override {
        record("continueUserActivity");
        // It returns false even though the delegate reports the activity as taken.
        return false;  // the channel does not take the activity
    }
    unsigned long application_supportedInterfaceOrientationsForWindow(ui::Application*,
                                                                      ui::Window*) override {
        // The call is recorded before answering, so every ask raises count("orientations") by one.
        record("orientations");
        return orientationMask;
    }
    // All three openURL forms record the same name, so count("openURL") totals them.
    int openURL_application(const ns::URL&, ui::Application*) override { return record("openURL"); }
    int openURL_application_options(const ns::URL&, ui::Application*, const ns::Dictionary&) override {
        return record("openURL");
    }
    int openURL_sourceApplication_application_annotation(const ns::URL&, const std::string&, ui::Application*,
                                                         const ns::Value&) override {
        return record("openURL");
    }

private:
    // The name is taken by value and moved into calls_, with no copy made under the lock.
    int record(std::string call) {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        return 0;
    }
    // The mutex is mutable so the const readers can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
    std::shared_ptr<VORARararRoleInfo> lastRole_;
};
