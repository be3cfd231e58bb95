// testkit::WalletAppStandIn: the wallet application on the device: it installs the wallet's
// hand-off scheme, takes the orders handed to it and, on the next turn of the main loop, switches
// back to the game through "<fromScheme>://safepay?<result>" with the status it was told to answer
// ("9000" paid, "6001" cancelled, any other a failure). Told to stay quiet it never answers, as a
// player who never returns.
#pragma once

#include <string>
#include <vector>

namespace testkit {

class WalletAppStandIn {
public:
    explicit WalletAppStandIn(std::string status = "9000", std::string memo = "支付成功");
    ~WalletAppStandIn();
    WalletAppStandIn(const WalletAppStandIn&) = delete;
    WalletAppStandIn& operator=(const WalletAppStandIn&) = delete;

    void answerWith(std::string status, std::string memo);
    void stayQuiet() { quiet_ = true; }

    // The signed orders it was handed, in order.
    const std::vector<std::string>& orders() const { return orders_; }
    // The return URLs it opened.
    const std::vector<std::string>& answers() const { return answers_; }

private:
    std::string status_, memo_;
    bool quiet_ = false;
    std::vector<std::string> orders_;
    std::vector<std::string> answers_;
};

}  // namespace testkit
