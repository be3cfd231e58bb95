// PayScreens: the payment side of the device for kxgame: installs the payment provider's stand-in
// behind the channel's wallet interface and a wallet application for its hand-off scheme (which
// pays, or with --pay-cancel cancels), and plays the channel's cashier as a player would: waits for
// it, picks the wallet, pays, and leaves the result notice back to the game. Prints each step.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace testkit {
class WalletAppStandIn;
class WalletPayDouble;
}  // namespace testkit

class PayScreens {
public:
    // Installs the provider and the wallet for the rest of the process (one at a time).
    explicit PayScreens(bool cancelInWallet);
    ~PayScreens();
    PayScreens(const PayScreens&) = delete;
    PayScreens& operator=(const PayScreens&) = delete;

    // The one installed, if any.
    static PayScreens* current();
    bool cancelsInWallet() const { return cancel_; }

    // Plays the cashier once it opens; false, with the reason in why(), when it did not get through.
    // When `endedWithout` holds before the cashier opens (the payment ended elsewhere), nothing is
    // played: `opened` tells.
    bool play(std::ostream& out, const std::function<bool()>& endedWithout, double seconds, bool& opened);
    const std::string& why() const { return why_; }

private:
    bool fail(std::ostream& out, const std::string& reason);

    bool cancel_;
    std::shared_ptr<testkit::WalletPayDouble> provider_;
    std::unique_ptr<testkit::WalletAppStandIn> wallet_;
    std::string why_;
};
