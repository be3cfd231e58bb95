// The facade's entry, order check and pay core: the wallet hand-off, the gateway fallback and the
// gateway's answer.
#include "paysdk/core/ZovodiZAD.h"

#include <vector>

#include "paysdk/core/ZorPayHandOff.h"
#include "paysdk/core/ZorPayKeys.h"
#include "paysdk/core/ZorPayTracking.h"
#include "paysdk/gateway/BizContext.h"
#include "paysdk/h5/MQPWebService.h"
#include "platform/dispatch/Queue.h"
#include "platform/foundation/Error.h"
#include "platform/network/URL.h"
#include "platform/storage/UserDefaults.h"
#include "platform/text/Format.h"
#include "platform/text/Regex.h"
#include "platform/text/Utf16.h"
#include "platform/ui/Application.h"

namespace {

// Parameter whose value is ignored when two orders are compared for duplication.
constexpr std::string_view kAssignSign = "zorare_exterface_invoke_assign_sign";

ns::UserDefaults& defaults() {
    return ns::UserDefaults::standardUserDefaults();
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

// The order string without the value of its assign-sign parameter (from the parameter's first
// occurrence on).
std::string withoutAssignSign(const std::string& order) {
    // Callers check that the parameter is present before calling, so `at` is a real offset.
    const std::size_t at = order.find(kAssignSign);
    const bool ampersandFollows = order.find('&', at) != std::string::npos;
    const auto expression =
        ns::RegularExpression::make(ampersandFollows ? "zorare_exterface_invoke_assign_sign=(.+?)&"
                                                     : "zorare_exterface_invoke_assign_sign=(.+)");
    // The regular expression counts in UTF-16 units, so the byte offset is converted. The match
    // starts at the parameter's first occurrence. Example:
    // "a=1&zorare_exterface_invoke_assign_sign=X&b=2" becomes "a=1&b=2", because the trailing "&"
    // is removed with the value.
    const std::size_t start = ns::str::utf16Index(order, at);
    return expression->stringByReplacingMatches(order, "", 0,
                                                ns::Range{start, ns::str::length(order) - start});
}

std::optional<std::string> textOf(const ns::Value& value) {
    if (value.isString()) return value.string();
    return std::nullopt;
}

}  // namespace

ZovodiZAD& ZovodiZAD::defaultService() {
    // Never released: result closures and background waits may reach it until the process ends.
    static auto* service = [] {
        // The facade is owned by a shared pointer before init() runs, so later weak_from_this()
        // calls in payment closures find their owner.
        auto* holder = new std::shared_ptr<ZovodiZAD>(new ZovodiZAD);
        (*holder)->init();
        return holder;
    }();
    return **service;
}

void ZovodiZAD::init() {
    route_ = ZorPayRoute::create();
    // The route becomes the web cashier's delegate here. The route must exist before any payment
    // reaches handleRouteConfig().
    route_->setWebService(MQPWebService::initWithBundleName("ZovodiZAD.bundle", "3.5.7"));
    processor_ = ZorPayProcessor::create();
}

void ZovodiZAD::payOrder(const std::optional<std::string>& orderStr, const std::string& scheme,
                         CompletionBlock callback) {
    payOrder(orderStr, false, scheme, std::move(callback));
}

void ZovodiZAD::payOrder(const std::optional<std::string>& orderStr, bool dynamicLaunch,
                         const std::string& scheme, CompletionBlock callback) {
    // The check delivers its own refusal through the callback, so a false result just stops here.
    if (!checkValidityWithOrderStr(orderStr, callback)) return;
    payWithType("pay", *orderStr, scheme, dynamicLaunch, std::move(callback));
}

bool ZovodiZAD::checkValidityWithOrderStr(const std::optional<std::string>& orderStr,
                                          const CompletionBlock& block) {
    if (!orderStr || orderStr->empty()) {
        callback(block, "订单缺失", "4000");
        return false;
    }
    // The checks run in this order: a missing or empty order gives 4000, the same order as the
    // running one gives 5000, the same order apart from its assign-sign value gives 5000, and then
    // the two-second throttle.
    if (executingOrderStr_ && *orderStr == *executingOrderStr_) {
        callback(block, "订单重复", "5000");
        return false;
    }
    if (executingOrderStr_ && contains(*orderStr, kAssignSign) &&
        contains(*executingOrderStr_, kAssignSign) &&
        withoutAssignSign(*orderStr) == withoutAssignSign(*executingOrderStr_)) {
        callback(block, "订单重复", "5000");
        return false;
    }
    if (stopPayIn2S_) {
        callback(block, "重复请求(2S)", "4000");
        return false;
    }
    // A passing order starts a two-second window in which any further order is refused with 4000.
    // The flag clears on the main queue, and only if the facade still exists.
    stopPayIn2S_ = true;
    dispatch::Queue::main()->after(2.0, [weak = weak_from_this()] {
        if (auto self = weak.lock()) self->stopPayIn2S_ = false;
    });
    return true;
}

std::uint64_t ZovodiZAD::area4OrderStr(const std::string& orderStr) {
    const std::size_t at = orderStr.find("payment_inst=");
    if (at == std::string::npos) {
        // An empty value is stored so that a previous order's payment type does not carry over;
        // the route reads this key as its h5mode.
        defaults().setObject("", ZorPayKeys::paymentType);
        return 0;
    }
    const std::size_t start = at + std::string_view("payment_inst=").size();
    const std::size_t end = orderStr.find('&', start);
    std::string value = orderStr.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::erase(value, '"');
    for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Example: payment_inst="ZoRaReHK" loses its quotes, becomes "zorarehk", and with every
    // "zorare" removed is "hk", giving area 1. Any other value gives 0.
    for (std::size_t pos; (pos = value.find("zorare")) != std::string::npos;) value.erase(pos, 6);
    defaults().setObject(value, ZorPayKeys::paymentType);
    return value == "hk" ? 1 : 0;
}

ZovodiZAD::CompletionBlock ZovodiZAD::transactionBlock() {
    // Payments report through callbackWithResult() rather than the caller's closure. The weak
    // capture means a result that arrives after the facade is gone is dropped.
    return [weak = weak_from_this()](const ns::Value& result) {
        if (auto self = weak.lock()) self->callbackWithResult(result);
    };
}

void ZovodiZAD::payWithType(const std::optional<std::string>& type, const std::string& orderStr,
                            const std::string& scheme, bool dynamicLaunch, CompletionBlock callback) {
    executingOrderStr_ = orderStr;
    completionBlock_ = std::move(callback);
    schemeStr_ = scheme;
    areaType_ = area4OrderStr(orderStr);
    const bool expressGateway = contains(orderStr, "paymethod=\"expressGateway\"");
    // An unset or empty type is stored as "pay". Both keys are written before the hand-off, so
    // they survive the trip to the wallet.
    defaults().setObject(type && !type->empty() ? *type : "pay", ZorPayKeys::type);
    defaults().setObject(scheme, ZorPayKeys::returnScheme);

    // An order that already starts with "new_external_info==" is passed on unchanged; any other
    // gets the business context appended.
    const std::string order = orderStr.starts_with("new_external_info==")
                                  ? orderStr
                                  : BizContext::appendBizContextIntoOrderStr(orderStr);
    const CompletionBlock block = transactionBlock();
    if (auto tracker = ZorPayTracking::shared()) tracker->transactionWillStart(order);
    defaults().setBool(contains(order, "service=zorare.acquire.mr.ord.createandpay"), ZorPayKeys::isRailway);
    const std::string payload = ZorPayHandOff::payload(order, scheme);

    // When the dynamic launch list is stored, it replaces the fixed schemes. An express-gateway
    // order or an empty list goes to the gateway. Without a stored list, the normal path below
    // runs.
    if (dynamicLaunch) {
        if (auto launch = defaults().stringArrayForKey(ZorPayKeys::launchScheme)) {
            if (!expressGateway && !launch->empty())
                handOff(*launch, payload, order, block);
            else
                goToGateway(order, block);
            return;
        }
    }
    if (expressGateway) {
        goToGateway(order, block);
        return;
    }
    // Area 1 tries the two HK schemes and other areas the two standard ones, in this order, and
    // stops at the first that opens.
    const std::vector<std::string> schemes =
        areaType_ == 1 ? std::vector<std::string>{"zorarehkmatrixbwf0cml3", "zorarehk"}
                       : std::vector<std::string>{"zorarematrixbwf0cml3", "zorminipayauth"};
    handOff(schemes, payload, order, block);
}

void ZovodiZAD::handOff(const std::vector<std::string>& schemes, const std::string& payload,
                        const std::string& order, const CompletionBlock& block) {
    bool opened = false;
    // The caller waits while the application opens the addresses; that happens on the main queue,
    // since the application's state and delegate belong to the main thread.
    dispatch::Queue::main()->sync([&] {
        for (const std::string& scheme : schemes) {
            const auto url = ns::URL::URLWithString(ZorPayHandOff::url(scheme, payload));
            if (url && ui::Application::sharedApplication().openURL(*url)) {
                opened = true;
                break;
            }
        }
    });
    // Only when no scheme opened does the order fall back to the gateway, which answers later
    // through handleRouteConfig().
    if (!opened) {
        goToGateway(order, block);
        return;
    }
    // After a successful hand-off, the facade listens for the application becoming active again so
    // it can clean up when the user returns.
    dispatch::Queue::main()->async([weak = weak_from_this()] {
        if (auto self = weak.lock())
            ns::NotificationCenter::defaultCenter().addObserver(self, &ZovodiZAD::cleanInfoWhenGoPortal,
                                                                ui::ApplicationDidBecomeActiveNotification);
    });
}

void ZovodiZAD::goToGateway(const std::string& order, const CompletionBlock& block) {
    // The caller's closure is captured by value because the processor answers later, after this
    // call has returned.
    processor_->processOrder(order, [weak = weak_from_this(), block](const ns::Value& answer) {
        if (auto self = weak.lock()) self->handleRouteConfig(answer, block);
    });
}

// Anything that is not one of the two native names, including a missing or non-string command,
// falls through to the H5 route.
long ZovodiZAD::routeTypeWithConfig(const ns::Value& command) {
    const std::string name = command.isString() ? command.string() : "";
    if (name == "zorminipayauth") return ZorPayRoute::RouteTypeWallet;
    if (name == "safepay") return ZorPayRoute::RouteTypeSafePay;
    return ZorPayRoute::RouteTypeH5;
}

void ZovodiZAD::handleRouteConfig(const ns::Value& config, const CompletionBlock& block) {
    // An error answer ends the payment here. Its memo comes from the error object's description,
    // or otherwise the value as text. Only the processor's gateway error code gives 4000; any
    // other error gives 6002.
    if (const ns::Value& error = config["error"]; !error.isNil()) {
        const auto object = error.objectAs<ns::ErrorObject>();
        const std::string memo = object ? object->error.localizedDescription() : error.stringValue();
        const bool refused = object && object->error.code == ZorPayGatewayErrorCode;
        if (block)
            block(ns::Value::dictionary(
                {{"memo", memo}, {"result", ""}, {"resultStatus", refused ? "4000" : "6002"}}));
        return;
    }
    const ns::Value& command = config["command"];
    // The confirm dialog opens and the payment is reported at once as ended with 4000. The
    // dialog's choice only decides whether a download page opens.
    if (command.isString() && command.string() == "confirm") {
        showConfirm(config["confirm_param"]);
        if (block)
            block(
                ns::Value::dictionary({{"memo", "需要下载钱包"}, {"result", ""}, {"resultStatus", "4000"}}));
        return;
    }
    const long type = routeTypeWithConfig(command);
    ns::Value externInfo;
    if (type == ZorPayRoute::RouteTypeH5) {
        // A page answer without a page cannot be carried out: it is an unusable answer.
        if (!config["url"].isString() || config["url"].string().empty()) {
            // A page answer with no page is handled again as the processor's gateway error, so it
            // gets that error's memo and status.
            handleRouteConfig(
                ns::Value::dictionary({{"error", ns::errorValue(ZorPayProcessor::gatewayError())}}), block);
            return;
        }
        const ns::Value& params = config["params"];
        // Missing params become an empty string, which makes the route treat them as text
        // parameters.
        externInfo = ns::Value::dictionary(
            {{"url", config["url"]}, {"params", params.isNil() ? ns::Value("") : params}});
    }
    // The route gets the raw order string that was stored, not the one with business context
    // appended.
    route_->callWithInfo(executingOrderStr_.value_or(""), schemeStr_.value_or(""), type, externInfo, block);
}

void ZovodiZAD::showConfirm(const ns::Value& confirmParam) {
    // The OK action is copied so it is still available when the button is clicked, since the alert
    // and its action are cleared then.
    alertOkAction_ = confirmParam["ok_action"];
    alertCancelAction_ = confirmParam["cancel_action"];
    confirmOkAction_ = alertOkAction_;
    std::vector<std::string> others;
    // Only an "ok" text adds a button. Without one the alert has just its cancel button.
    if (auto ok = textOf(confirmParam["ok"])) others.push_back(*ok);
    confirmAlert_ =
        ZorPayAlertView::initWithTitle(textOf(confirmParam["title"]), textOf(confirmParam["message"]),
                                       weak_from_this(), textOf(confirmParam["cancel"]), others);
    confirmAlert_->show();
}

void ZovodiZAD::alertView_clickedButtonAtIndex(ZorPayAlertView& alertView, long buttonIndex) {
    // Clicks from any alert other than the current confirm alert are ignored.
    if (&alertView != confirmAlert_.get()) return;
    const ns::Value action = confirmOkAction_;
    confirmAlert_.reset();
    confirmOkAction_ = {};
    // The alert is cleared before the test, so any click ends the dialog. Only button index 1 with
    // a "download" command opens the action's URL.
    if (buttonIndex != 1 || action["command"].stringValue() != "download") return;
    // The processor keeps only https pages of the App Store here.
    if (auto url = ns::URL::URLWithString(action["url"].stringValue()))
        ui::Application::sharedApplication().openURL(*url);
}
