#include "channel/screens/pay/QVPayPlug.h"

#include "channel/core/ShareVale.h"
#include "channel/screens/pay/WalletPayService.h"
#include "platform/foundation/Log.h"
#include "platform/text/Format.h"

namespace {

constexpr const char* kReturnSchemeFormat = "TolvekZorAreScheme%@";

// The result's status; a missing one reads as "" (code 0).
std::string statusOf(const ns::Dictionary& result) {
    const ns::Value& status = result["resultStatus"];
    return status.isNil() ? std::string() : status.stringValue();
}

}  // namespace

QVPayPlug& QVPayPlug::sharedInstance() {
    static QVPayPlug plug;
    return plug;
}

void QVPayPlug::doPay(Completion block) {
    block_ = std::move(block);
    if (payWay == 0) Zorare();
}

void QVPayPlug::Zorare() {
    std::shared_ptr<WalletPayService> service = WalletPayService::defaultService();
    const std::string order = zorareInfo ? zorareInfo->signStr.stringValue() : std::string();
    if (!service) {
        // Without a provider nothing can be paid: the payment ends as a failure instead of waiting.
        ns::Log("QVPayPlug: no payment provider is installed");
        setZorareResultDic(ns::Dictionary{{"resultStatus", "4000"}, {"memo", "支付服务不可用"}});
        return;
    }
    const std::string scheme = ns::format(kReturnSchemeFormat, ShareVale::sharedInstance()->gameID());
    // The provider answers here only when it refuses the order at once (missing or repeated); that
    // refusal ends the payment like a wallet result would.
    service->payOrder(order, scheme, [](const ns::Dictionary& result) {
        ns::Log(ns::format("回调 = %@", statusOf(result)));
        QVPayPlug::sharedInstance().setZorareResultDic(result);
    });
}

void QVPayPlug::setZorareResultDic(const ns::Dictionary& result) {
    zorareResultDic_ = result;
    const std::string status = statusOf(result);
    if (!block_) {
        ns::Log(ns::format("QVPayPlug: wallet result %@ with no payment running, ignored", status));
        return;
    }
    // One outcome per payment: a repeated or late result finds no completion.
    Completion block = std::move(block_);
    block_ = nullptr;
    if (status == "9000") {
        block(payWay, kPaidText, std::nullopt);
        return;
    }
    const long code = ns::Value(status).intValue();
    ns::Dictionary info{{kErrorInfoKey, result["memo"]}};
    if (status == "6001") {
        block(payWay, kCancelledText, ns::Error(kCancelledDomain, code, std::move(info)));
    } else {
        block(payWay, kFailedText, ns::Error(kFailedDomain, code, std::move(info)));
    }
}
