// The login window as a player first sees it, compared with its reference picture
// (data/reference/login-window.png, see testkit/ReferencePicture.h).
#include "testkit/ReferencePicture.h"
#include "tests/channel/screens/LoginScreenFixture.h"

namespace {

class LoginWindowPicture : public LoginScreenFixture {};

}  // namespace

TEST_F(LoginWindowPicture, TheFirstFormLooksAsItsReference) {
    open();
    auto login = screen();
    ASSERT_TRUE(login && login->keyWindow);
    auto picture = login->keyWindow->picture(1);
    ASSERT_TRUE(picture);
    kxtest::expectMatchesReference(*picture, "login-window");
}
