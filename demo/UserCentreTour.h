// UserCentreTour: after the login, opens the channel's user centre through the floating button as a
// player would, prints what its home loaded, walks its tabs printing what each one shows, and then
// either closes it (the floating button comes back) or logs out from it.
#pragma once

#include <ostream>
#include <string>

class QVSuPagerVC;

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

    std::ostream& out_;
    std::string why_;
};
