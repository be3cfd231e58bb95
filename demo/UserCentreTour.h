// UserCentreTour: after the login, opens the channel's user centre through the floating button as a
// player would, prints what its home loaded, opens each screen the home leads to (coupon centre and
// my coupons with each of its tabs, sub-accounts with the dialog that adds one and the one that
// renames one, the three bills with a filter's drop-down menu, messages with a message's page,
// bookings and my bookings (pictured with their pictures failing, so that the placeholders show), the
// title-grade page through its badge, the phone unbinding and binding forms, the password reset and
// the real-name form) by tapping its control and checks what it shows, opens the platform-coin
// recharge as a game would and pays there by WeChat, walks the centre's tabs printing what each one
// shows (with a review's replies, the reviews' rules and sort menu, the pages the first activity and
// guide link to, the activities once the server has none left, and a gift received with its code),
// scrolls the home to its end, and then either closes it (the floating button comes back, and the
// player's exhausted play time brings the play-time notice over the game) or logs out from it.
#pragma once

#include <cstddef>
#include <memory>
#include <ostream>
#include <string>

class QVDropdownMenu;
class QVPingVC;
class QVSuPagerVC;
class QVSuTabBarVC;
class QVSuUserVC;
namespace testkit {
class ChannelServer;
class ImageHost;
}  // namespace testkit
namespace ui {
class Button;
class NavigationController;
class View;
class ViewController;
}  // namespace ui

class UserCentreTour {
public:
    // `channel`: the stand-in whose SMS codes the player reads and whose account it changes (none: an
    // external server; the forms that need a code are then only shown). `images`: the image host's
    // stand-in, which fails the pictures of my bookings while they are pictured, so that their
    // placeholders show.
    explicit UserCentreTour(std::ostream& out, testkit::ChannelServer* channel = nullptr,
                            testkit::ImageHost* images = nullptr)
        : out_(out), channel_(channel), images_(images) {}

    // How much of the centre the tour visits: every screen the home and the tabs lead to, or only the
    // home (opened, read, scrolled to its end and closed or logged out from), for runs that look at
    // another road and need this one played, not toured.
    enum class Extent { EveryScreen, HomeOnly };

    // On the main thread; answers whether the tour ended as expected. With `logout` the tour ends
    // with the home's logout, the centre closed and the floating button hidden. `why` says where it
    // stopped otherwise.
    bool play(double seconds, bool logout, Extent extent = Extent::EveryScreen);
    const std::string& why() const { return why_; }
    // Whether the channel's login window is on screen.
    static bool loginWindowShown();

private:
    bool fail(const std::string& reason);
    // Every screen the home leads to, then each of the centre's other tabs, back on the home's tab.
    bool visitEveryScreen(QVSuTabBarVC& centre, QVSuUserVC& home, double seconds);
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
    // Pops the screen on top and waits until the one below, at `depth`, has appeared; `name` (the
    // screen popped) says what did not go back otherwise.
    bool goBack(ui::NavigationController& nav, std::size_t depth, const std::string& name, double seconds);
    // The other tabs of my coupons, each once its list was asked for.
    bool visitMyCouponTabs(ui::ViewController& myCoupons, double seconds);
    // The three bills: platform coins, vouchers and star coins; the vouchers' with its filter's
    // drop-down menu open.
    bool visitBills(QVSuUserVC& home, double seconds);
    bool visitBillsMenu(ui::ViewController& bills, double seconds);
    // A drop-down menu opened from its button, pictured as `name`, and closed again.
    bool visitDropdown(QVDropdownMenu& menu, const std::string& name, double seconds);
    // The sub-accounts' dialog that adds one, left with its cancel button.
    bool visitAddSubAccount(ui::ViewController& subAccounts, double seconds);
    // The dialog a sub-account's row opens to rename it, with a new name typed in and confirmed; the
    // list then shows the new name.
    bool visitRenameSubAccount(ui::ViewController& subAccounts, double seconds);
    // The first message's own page, and back to the messages.
    bool visitMessagePage(ui::ViewController& messages, double seconds);
    // My bookings, through the bookings' navigation bar button (with pictures and the image host's
    // stand-in, their pictures failing).
    bool visitMyBookings(QVSuUserVC& home, ui::ViewController& bookings, double seconds);
    // The title-grade page the home's badge opens.
    bool visitTitlePage(QVSuUserVC& home, double seconds);
    // The unbinding form, and with the stand-in the unbinding, the binding form and the binding again.
    bool visitPhoneForms(QVSuUserVC& home, double seconds);
    // The password reset form, or with no bound phone the home's refusal of it.
    bool visitPasswordReset(QVSuUserVC& home, double seconds);
    // A form on the home's cover, opened by the row `row`: shown, pictured, closed with its button
    // titled `close`.
    bool visitOverlay(QVSuUserVC& home, const std::string& row, const std::shared_ptr<ui::View>& form,
                      const std::string& name, const std::string& close, double seconds);
    // The real-name form of the home, filled in and sent (with the stand-in, which asks again).
    bool visitRealName(QVSuUserVC& home, double seconds);
    // The platform-coin recharge, opened as a game would, and its WeChat page.
    bool visitRecharge(QVSuUserVC& home, double seconds);
    // The page the first post of a list links to (activities, guides), or the reviews' rules from
    // the reviews' top picture; nothing for other lists or without the channel's stand-in.
    // `screen`: the list's name, which the picture's name begins with.
    bool visitLinkedPage(ui::ViewController& list, const std::string& screen, double seconds);
    // The activities list (`list`, pictured as `screen`) pulled down to refresh once the channel's
    // stand-in has no activities left: its empty view. Nothing for other lists or without the stand-in.
    bool visitEndedActivities(ui::ViewController& list, const std::string& screen, double seconds);
    // The first gift received from the gifts page (`page`): its row shows its code and "复制", which
    // copies the code. Nothing for other pages or without the channel's stand-in.
    bool visitReceivedGift(ui::ViewController& page, const std::string& screen, double seconds);
    // The reviews sorted by time through their menu, and the menu opened again over them.
    bool visitSortMenu(QVPingVC& reviews, const std::string& screen, double seconds);
    // The home scrolled to its end: the logout and the version.
    bool visitHomeEnd(QVSuUserVC& home, double seconds);
    // A review's replies, from the reviews page.
    bool visitReviewDetail(ui::ViewController& reviews, double seconds);
    // The play-time notice that the online-time report brings over the game when the stand-in says
    // the player's time is used up.
    bool showPlayTimeNotice(double seconds);
    // Waits until the channel stand-in was asked `path` more than `before` times (at once without one).
    bool asked(const std::string& path, std::size_t before, double seconds);
    std::size_t askedSoFar(const std::string& path) const;

    std::ostream& out_;
    testkit::ChannelServer* channel_;
    testkit::ImageHost* images_;
    std::string why_;
};
