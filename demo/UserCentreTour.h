// UserCentreTour: after the login, opens the channel's user centre through the floating button as a
// player would, prints what its home loaded, opens each screen the home leads to (coupon centre and
// my coupons, sub-accounts, phone binding, bills, messages, bookings) by tapping its control and
// checks what it shows, walks the centre's tabs printing what each one shows, and then either
// closes it (the floating button comes back) or logs out from it.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

class QVSuPagerVC;
class QVSuUserVC;
namespace ui {
class Button;
class ViewController;
}  // namespace ui

class UserCentreTour {
public:
    explicit UserCentreTour(std::ostream& out) : out_(out) {}

    // On the main thread; answers whether the tour ended as expected. With `logout` the tour ends
    // with the home's logout, the centre closed and the floating button hidden. `why` says where it
    // stopped otherwise.
    bool play(double seconds, bool logout);
    const std::string& why() const { return why_; }
    // Whether the channel's login window is on screen.
    static bool loginWindowShown();

private:
    bool fail(const std::string& reason);
    // Shows each page of a pager tab in turn, printing how many rows it loaded.
    bool walkPager(QVSuPagerVC& pager, const std::string& tab, double seconds);
    // Opens each screen the home leads to and goes back to the home.
    bool visitHomeScreens(QVSuUserVC& home, double seconds);
    // Taps `control`, waits for the screen it pushes to show its list's rows, prints them; the
    // screen stays open (null when it did not open or show rows).
    std::shared_ptr<ui::ViewController> openPushed(QVSuUserVC& home,
                                                   const std::shared_ptr<ui::Button>& control,
                                                   const std::string& name, double seconds);
    bool goBack(QVSuUserVC& home, std::size_t depth, const std::string& name, double seconds);

    std::ostream& out_;
    std::string why_;
};
