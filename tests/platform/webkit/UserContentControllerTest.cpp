// wk::UserContentController: the handlers a page may post to, one per name, and the agent a
// configuration gives its views.
#include "platform/webkit/UserContentController.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/Error.h"
#include "platform/webkit/WebView.h"

namespace {

// Ignores every message; its instances serve only as distinct handlers to compare by pointer.
class Quiet : public wk::ScriptMessageHandler {
public:
    void userContentController(wk::UserContentController&, const wk::ScriptMessage&) override {}
};

TEST(WkUserContentController, KeepsOneHandlerPerNameInTheOrderAdded) {
    wk::UserContentController controller;
    auto pay = std::make_shared<Quiet>();
    auto log = std::make_shared<Quiet>();
    // A null handler is ignored and does not take the name, as the reuse of ghost at the end
    // shows.
    controller.addScriptMessageHandler(nullptr, "ghost");  // nothing to add
    EXPECT_TRUE(controller.scriptMessageHandlerNames().empty());
    controller.addScriptMessageHandler(pay, "pay");
    controller.addScriptMessageHandler(log, "log");
    // Names come back in the order their handlers were added, not sorted.
    EXPECT_EQ(controller.scriptMessageHandlerNames(), (std::vector<std::string>{"pay", "log"}));
    EXPECT_EQ(controller.handlerForName("pay"), pay);
    EXPECT_EQ(controller.handlerForName("log"), log);
    EXPECT_EQ(controller.handlerForName("share"), nullptr);
    EXPECT_EQ(controller.handlerForName(""), nullptr);

    // A second handler under a name in use is refused, and the first one stays.
    try {
        // A name already in use makes the add throw an ns::Exception named
        // InvalidArgumentException whose reason quotes the name. The handler that was there first
        // stays.
        controller.addScriptMessageHandler(log, "pay");
        ADD_FAILURE() << "a second handler named pay was added";
    } catch (const ns::Exception& e) {
        EXPECT_EQ(e.name, ns::InvalidArgumentException);
        EXPECT_NE(e.reason.find("'pay'"), std::string::npos) << e.reason;
    }
    EXPECT_EQ(controller.handlerForName("pay"), pay);

    controller.removeScriptMessageHandlerForName("pay");
    EXPECT_EQ(controller.scriptMessageHandlerNames(), std::vector<std::string>{"log"});
    EXPECT_EQ(controller.handlerForName("pay"), nullptr);
    EXPECT_EQ(controller.handlerForName("log"), log);
    // Removing a name with no handler changes nothing and throws nothing.
    controller.removeScriptMessageHandlerForName("pay");  // gone already: nothing changes
    EXPECT_EQ(controller.scriptMessageHandlerNames(), std::vector<std::string>{"log"});

    // The name of a handler that was never added stays free.
    controller.addScriptMessageHandler(pay, "ghost");
    EXPECT_EQ(controller.handlerForName("ghost"), pay);
}

TEST(WkUserContentController, TheAgentIsTheCustomOneElseTheDevicesWithTheApplicationsName) {
    auto configuration = std::make_shared<wk::WebViewConfiguration>();
    configuration->applicationNameForUserAgent = "KxGame/3";
    auto web = std::make_shared<wk::WebView>(ui::Rect{0, 0, 10, 10}, configuration);
    // The configuration's application name is appended to the default agent after one space.
    EXPECT_EQ(web->userAgent(), wk::defaultUserAgent() + " KxGame/3");
    web->customUserAgent = "";
    EXPECT_EQ(web->userAgent(), wk::defaultUserAgent() + " KxGame/3") << "an empty custom agent is none";
    web->customUserAgent = "KxAgent/2";
    EXPECT_EQ(web->userAgent(), "KxAgent/2");
    // The view reads the shared configuration when asked, so clearing the name after the view was
    // made still takes effect. With no custom agent either, the agent is the default alone.
    configuration->applicationNameForUserAgent.clear();
    web->customUserAgent.reset();
    EXPECT_EQ(web->userAgent(), wk::defaultUserAgent());
}

}  // namespace
