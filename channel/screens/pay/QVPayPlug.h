// QVPayPlug: hands a wallet (Zorare) order to the payment provider and turns the wallet's result
// dictionary into one call of the running payment's completion.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "channel/net/QVResponseModels.h"
#include "platform/foundation/Error.h"
#include "platform/foundation/Value.h"

class QVPayPlug {
public:
    // (pay way, status text, error): no error means paid.
    using Completion = std::function<void(unsigned long payWay, const std::string& status,
                                          const std::optional<ns::Error>& error)>;

    static constexpr const char* kPaidText = "充值成功";
    static constexpr const char* kCancelledText = "取消充值";
    static constexpr const char* kFailedText = "充值失败";
    static constexpr const char* kCancelledDomain = "支付失败,用户取消支付";
    static constexpr const char* kFailedDomain = "支付失败";
    static constexpr const char* kErrorInfoKey = "ErrorInfo";

    static QVPayPlug& sharedInstance();

    unsigned long payWay = 0;  // 0: the Zorare wallet; nothing else starts a payment
    std::optional<ZorareInfo> zorareInfo;
    const ns::Dictionary& zorareResultDic() const { return zorareResultDic_; }

    // Keeps the completion for the payment it starts (the wallet's when payWay is 0).
    void doPay(Completion block);
    // Hands zorareInfo's signed order to the provider with this game's return scheme.
    void Zorare();
    // Keeps the wallet's result and settles the running payment with it, once. A result with no
    // payment running is only logged.
    void setZorareResultDic(const ns::Dictionary& result);
    bool isPaying() const { return static_cast<bool>(block_); }

private:
    QVPayPlug() = default;
    Completion block_;
    ns::Dictionary zorareResultDic_;
};
