// testkit::WalletApp: a stand-in for the payment provider's wallet and SafePay applications on the
// headless device. It installs the hand-off schemes in the device's registry of installed schemes,
// receives "<scheme>://zorareclient/?<JSON>", records the order, and answers as the real application
// does, by opening "<fromAppUrlScheme>://safepay?<query>" in the caller, with the JSON query or the
// key={value} pairs, after a chosen delay on the clock, or not at all. It is as strict as the real
// wallet: a hand-off with another host, a payload that is not the JSON object of the contract or a
// request type other than "SafePay" is recorded as a refusal and answered with "4000".
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/Value.h"

namespace testkit {

// One hand-off as the wallet received it.
struct WalletHandOff {
    std::string scheme;  // the scheme the caller opened
    std::string url;     // as opened
    std::string dataString;
    std::string fromAppUrlScheme;
    std::string requestType;
};

class WalletApp {
public:
    enum class Form { Json, Pairs };

    // What the wallet answers to the next hand-offs.
    struct Answer {
        std::optional<std::string> resultStatus = "9000";  // nullopt: the wallet never answers
        std::string memo = "支付成功";
        std::string result;  // the result text, e.g. with trade_token="..."
        Form form = Form::Json;
        double delaySeconds = 0;               // on the clock
        bool capitalizedStatusKey = false;     // "ResultStatus" instead of "resultStatus"
        std::optional<std::string> returnUrl;  // a raw "return_url" pair before the result (pairs form)
    };
    static Answer paid();
    static Answer cancelled();  // 6001
    static Answer refused();    // 4000
    static Answer silent();     // no answer at all
    static Answer withCode(std::string resultStatus, std::string memo = "");

    // The wallet's schemes (the SafePay application's "safepay" is not among them).
    static std::vector<std::string> walletSchemes();
    // The SafePay application's.
    static std::vector<std::string> safePaySchemes() { return {"safepay"}; }

    // Installs the application under these schemes; removing the stand-in uninstalls it.
    explicit WalletApp(std::vector<std::string> schemes = walletSchemes());
    ~WalletApp();
    WalletApp(const WalletApp&) = delete;
    WalletApp& operator=(const WalletApp&) = delete;

    void setAnswer(Answer answer);

    std::vector<WalletHandOff> handOffs() const;
    std::vector<std::string> refusals() const;
    // The return URLs the wallet opened, in order.
    std::vector<std::string> returnURLs() const;

    // The query of an answer, in its form.
    static std::string returnQuery(const Answer& answer);

    struct State;

private:
    std::vector<std::string> schemes_;
    std::shared_ptr<State> state_;
};

}  // namespace testkit
