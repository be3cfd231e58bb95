// The user centre's links to the outside: only what the link policy lets out reaches the system opener,
// and the box opens only from an address that reads as one.
#include "platform/ui/Application.h"
#include "platform/ui/Driver.h"
#include "tests/usercenter/UserCentreFixture.h"
#include "usercenter/frame/QVSuWebLinks.h"

namespace {

// Adds nothing to the user-centre fixture.
class WebLinks : public UserCentreFixture {};

}  // namespace

// Web links (http and https) return true and are recorded once, with the same text. The other
// schemes return false and record nothing.
TEST_F(WebLinks, OnlyLinksThePolicyLetsOutReachTheOpener) {
    const struct {
        const char* url;
        bool reaches;
    } cases[] = {{"https://box.tolvek.example/welcome", true},
                 {"http://box.tolvek.example/", true},
                 {"javascript:alert(document.cookie)", false},
                 {"file:///etc/passwd", false},
                 {"data:text/html,hello", false}};
    for (const auto& c : cases) {
        const auto url = ns::URL::URLWithString(c.url);
        ASSERT_TRUE(url) << c.url;
        // The records are cleared before each link, so the counts below belong to this case alone.
        ui::Application::sharedApplication().clearOpenURLRecords();
        EXPECT_EQ(QVSuWebLinks::openOutside(*url), c.reaches) << c.url;
        ASSERT_EQ(ui::driver::openURLRecords().size(), c.reaches ? 1u : 0u) << c.url;
        if (c.reaches) EXPECT_EQ(ui::driver::openURLRecords().back().url, c.url);
    }
}

// The box address comes from the session's iosWapBoxUrl. A missing, empty or non-web address
// returns false and opens nothing.
TEST_F(WebLinks, TheBoxOpensOnlyFromAnAddress) {
    const struct {
        std::optional<std::string> box;
        bool opens;
    } cases[] = {{"https://box.tolvek.example/welcome", true},
                 {std::nullopt, false},
                 {"", false},
                 {"javascript:alert(1)", false}};
    for (const auto& c : cases) {
        sv->iosWapBoxUrl = c.box;
        ui::Application::sharedApplication().clearOpenURLRecords();
        EXPECT_EQ(QVSuWebLinks::openBox(), c.opens) << c.box.value_or("(none)");
        EXPECT_EQ(ui::driver::openURLRecords().size(), c.opens ? 1u : 0u) << c.box.value_or("(none)");
    }
}
