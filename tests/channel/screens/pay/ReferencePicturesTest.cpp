// The cashier with every pay way, compared with its reference picture
// (data/reference/cashier.png, see testkit/ReferencePicture.h).
#include "testkit/ReferencePicture.h"
#include "tests/channel/screens/pay/PayScreenFixture.h"

namespace {

class CashierPicture : public PayScreenFixture {};

}  // namespace

TEST_F(CashierPicture, ThePayWaysLookAsTheirReference) {
    server.setPayWays(allPayWays());
    auto screen = openCashier();
    ASSERT_TRUE(screen);
    ui::driver::settle(1);
    auto picture = window->picture(1);
    ASSERT_TRUE(picture);
    kxtest::expectMatchesReference(*picture, "cashier");
}
