// ZovodiZAD: the payment provider SDK's entry and the owner of one payment transaction at a time. It
// checks an order, hands it to the provider's wallet application by URL, or asks the gateway how to
// go on (route, confirmation alert), turns the wallet's return URL into the payment result
// dictionary and delivers that once to the saved closure.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "paysdk/core/ZorPayAuthInfo.h"
#include "paysdk/core/ZorPayRoute.h"
#include "paysdk/gateway/ZorPayProcessor.h"
#include "paysdk/views/ZorPayAlertView.h"
#include "platform/foundation/Value.h"
#include "platform/network/URL.h"
#include "platform/runloop/Lock.h"
#include "platform/runloop/NotificationCenter.h"
#include "platform/ui/Window.h"

class ZovodiZAD : public ZorPayAlertViewDelegate, public std::enable_shared_from_this<ZovodiZAD> {
public:
    // Takes one payment result dictionary.
    using CompletionBlock = std::function<void(const ns::Value& resultDic)>;

    // Made once, thread-safe, never released.
    static ZovodiZAD& defaultService();

    // Offered to the SDK's screens; nothing in the SDK sets it.
    std::weak_ptr<ui::Window> targetWindow;

    // The running transaction: the caller's scheme and order string (nil when none), and its closure.
    const std::optional<std::string>& schemeStr() const { return schemeStr_; }
    const std::optional<std::string>& executingOrderStr() const { return executingOrderStr_; }
    const CompletionBlock& completionBlock() const { return completionBlock_; }
    const std::shared_ptr<ZorPayRoute>& route() const { return route_; }
    const std::shared_ptr<ZorPayProcessor>& processor() const { return processor_; }
    const ns::Value& alertOkAction() const { return alertOkAction_; }
    const ns::Value& alertCancelAction() const { return alertCancelAction_; }
    std::uint64_t areaType() const { return areaType_; }

    // Pays a signed order string; the result reaches `callback` (or, for a wallet return, the standby
    // closure of processOrderWithPaymentResult).
    void payOrder(const std::optional<std::string>& orderStr, const std::string& schemeStr,
                  CompletionBlock callback);
    // The same; with `dynamicLaunch` the wallet schemes come from the stored configuration.
    void payOrder(const std::optional<std::string>& orderStr, bool dynamicLaunch,
                  const std::string& schemeStr, CompletionBlock callback);
    // The application was opened with `url`: a wallet return ("<own scheme>://safepay?...") of the
    // running or handed-off payment is turned into its result; anything else is logged and ignored.
    void processOrderWithPaymentResult(const ns::URL& url, CompletionBlock standbyCallback);

    // Pay-URL interception: true when `url` is one of the provider's H5 pay pages, whose payment then
    // starts asynchronously on the main queue (the caller stops loading the page).
    bool payInterceptorWithUrl(const std::string& url, const std::string& schemeStr,
                               CompletionBlock callback);
    // The order string of an H5 pay page; nil for any other URL.
    std::optional<std::string> fetchOrderInfoFromH5PayUrl(const std::string& url);
    void payUrlOrder(const std::string& orderStr, const std::string& schemeStr, CompletionBlock callback);

    // Authorization by wallet hand-off of an authorization string (at most one start per 2 s), and
    // its return URL.
    void auth_V2WithInfo(const std::string& infoStr, const std::string& schemeStr, CompletionBlock callback);
    void processAuth_V2Result(const ns::URL& url, CompletionBlock standbyCallback);
    // Authorization through the wallet's portal, with the gateway's web page as fallback, and the
    // portal's return URL.
    void authWithInfo(const ZorPayAuthInfo& info, CompletionBlock callback);
    void processAuthResult(const ns::URL& url, CompletionBlock standbyCallback);

    // The pay core, also used by authorization and pay-URL interception.
    void payWithType(const std::optional<std::string>& type, const std::string& orderStr,
                     const std::string& schemeStr, bool dynamicLaunch, CompletionBlock callback);
    // The order check; false means a refusal went to `callback`.
    bool checkValidityWithOrderStr(const std::optional<std::string>& orderStr,
                                   const CompletionBlock& callback);
    // 1 for a Hong Kong order, else 0; writes "zor_paymenttype".
    std::uint64_t area4OrderStr(const std::string& orderStr);
    // Acts on the gateway's answer; the outcome goes to `block`.
    void handleRouteConfig(const ns::Value& config, const CompletionBlock& block);
    // "zorminipayauth" 1, "safepay" 2, anything else 4.
    static long routeTypeWithConfig(const ns::Value& command);
    void processResultUrl(const ns::URL& url, CompletionBlock callback);
    // The result dictionary of a return query: JSON whose "memo" is the result, or key={value} pairs;
    // with `railway` also the query's "return_url" pair.
    static ns::Value resultFromQuery(const std::string& rawQuery, bool railway);
    // Group 1 -> group 2 of every case-insensitive match.
    static ns::Value dictionaryFromRegular(const std::string& text, const std::string& pattern);
    // Result delivery: ends the transaction.
    void callbackWithResult(const ns::Value& result);
    // The facade's own refusals, shaped by the stored transaction type.
    static void callback(const CompletionBlock& block, const std::string& memo,
                         const std::string& resultStatus);

    // Field extraction from a result string.
    static std::optional<std::string> processTradeToken(const ns::Value& result);
    static bool isNewModelResult(std::string_view result);
    static std::optional<std::string> valueFromResult(std::string_view result, std::string_view key,
                                                      bool isNewModel);

    void cleanData();
    void cleanInfoWhenGoPortal(const ns::Notification& notification);
    void removeZorareObserver();

    // Throttled configuration fetch; `block` hears whether it succeeded (not called while throttled).
    void fetchSdkConfigWithBlock(std::function<void(bool)> block);
    // Device factors by kind (0 imei, 1 imsi, 2 terminal id, 3 client key, 4 virtual imei, 5 virtual
    // imsi, 6 "imei|imsi"). Off the main thread the terminal id may be waited for, 15 s at most.
    std::string queryTidFactor(long kind);
    void queryTid();
    void onAdapterFinished();
    void setUrl(const std::string& url);
    std::optional<std::string> fetchTradeToken() const;
    bool isLogined() const;
    std::string currentVersion() const;

    void alertView_clickedButtonAtIndex(ZorPayAlertView& alertView, long buttonIndex) override;

    // The longest wait of queryTidFactor for a terminal id, in seconds of the clock.
    static constexpr double kTidWaitSeconds = 15.0;

private:
    ZovodiZAD() = default;
    void init();
    CompletionBlock transactionBlock();
    // Opens the wallet schemes in order; the gateway when none opens.
    void handOff(const std::vector<std::string>& schemes, const std::string& payload,
                 const std::string& order, const CompletionBlock& block);
    void goToGateway(const std::string& order, const CompletionBlock& block);
    // The running transaction's own scheme; "" when none runs.
    static std::string runningScheme();
    void showConfirm(const ns::Value& confirmParam);
    // Waits for a terminal id (queryTid's answer) at most kTidWaitSeconds; whether one was signalled.
    bool waitForTid();

    std::optional<std::string> schemeStr_;
    std::optional<std::string> executingOrderStr_;
    CompletionBlock completionBlock_;
    std::shared_ptr<ZorPayRoute> route_;
    std::shared_ptr<ZorPayProcessor> processor_;
    ns::Value alertOkAction_;
    ns::Value alertCancelAction_;
    bool stopPayIn2S_ = false;
    bool stopAuthIn2S_ = false;
    bool stopFetchConfig_ = false;
    std::uint64_t areaType_ = 0;

    // The confirmation alert stays up until answered; its "ok" action outlives the transaction.
    std::shared_ptr<ZorPayAlertView> confirmAlert_;
    ns::Value confirmOkAction_;

    // queryTidFactor's monitor (it serialises the waits and guards no member), and its wait object.
    // Lock order: lock_, then tidMutex_, then a wait object's condition.
    struct TidWait;
    ns::RecursiveLock lock_;
    ns::Lock tidMutex_ KX_ACQUIRED_AFTER(lock_);
    std::shared_ptr<TidWait> tidCondition_ KX_GUARDED_BY(tidMutex_);
};
