// testkit::H5CashierPages: a stand-in for the payment provider's H5 cashier pages, written from the
// pages' side. It serves HTTPS pages on loopback, published as https://mclient.zorare.example (the
// white-listed cashier host) and https://shop.zorare-partner.example (the same pages on a host no
// white list holds). Each page's script ends the cashier one way a page can: the "sdklite://h5quit"
// address, the merchant's return prefix, the "zorarejsbridge://" messages (onExit, callNativeFunc,
// setTitle, showBackButton, onBack, onRefresh, ...), the fixed quit address, or any address the test
// names; a page drops its connection (a load failure), one counts its loads, and a first page leads to
// a second for going back. The same pages are also served under a host whose certificate no trusted
// authority issued. It is strict: an unknown page answers 404, a method other than GET or POST 405
// (and other than POST on the POST-only page), and plain HTTP to any of its hosts (and to the fixed
// quit address's host) 403, recorded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "testkit/StandInServer.h"

namespace testkit {

class H5CashierPages {
public:
    static constexpr const char* kCashierHost = "mclient.zorare.example";
    // The provider's mobile site: the host of the fixed quit address; it serves no page.
    static constexpr const char* kMobileHost = "m.zorare.example";
    static constexpr const char* kOutsideHost = "shop.zorare-partner.example";
    // The pages again, with a certificate from an authority nobody trusts.
    static constexpr const char* kUntrustedHost = "pay.zorare-untrusted.example";

    // Pages, at "/cashier/<page>"; the query (or a POST form) tunes them. Every page's title is
    // "title", else the page's own. Every page shows what a cashier page shows: its title, the
    // order's "subject" (else "商品") and "amount" (else "0.00") in yuan, and a pay button (#pay,
    // labelled "button", else "确认付款") whose tap acts. A page acts when it has loaded, or with
    // "when=manual" only when tapped or when the script calls cashierAct() (which answers the address
    // it went to, "" for none; `went` keeps the last one).
    //   plain        does nothing (title "收银台")
    //   quit         sdklite://h5quit?resultStatus=<resultStatus>&memo=<memo>&result=<result>, each value
    //                percent-encoded (defaults "9000", "支付成功", "")
    //   return       <to>?end_code=<end_code>&memo=<memo> (defaults "9000", "ok")
    //   onexit       zorarejsbridge://onExit?result=<pct(Base64(JSON {"name": N}))>
    //   exit         zorarejsbridge://callNativeFunc?func=exit&cbId=1&data=<pct(JSON {"result":
    //   Base64(...)})>
    //                where N is "name", else "loc:setResult('<memo>','<resultStatus>','<result>')"
    //   native       zorarejsbridge://callNativeFunc?func=<func>&cbId=<cbId, "1">&data=<pct(data)>
    //   bridge       zorarejsbridge://<msg>?<every other field but those shown, percent-encoded> (no
    //                "?" without any)
    //   quitaddress  the fixed quit address
    //   navigate     <to>, as given
    //   first        on its first visit in the view's session, the page "second" (title "第一页")
    //   second       does nothing (title "第二页")
    //   count        does nothing; its title is "第<n>次加载", n counting its loads
    //   broken       the connection drops without an answer
    //   slow         answers only after releaseSlow() (or never: a load that times out)
    //   stalled      sends its page (title "收银台") and part of the rest, then nothing more
    //   posted       POST only (405 otherwise) and without a query (400): its fields come from its
    //                form body; then it acts as `quit`
    //   listen       does nothing until the bridge script's "ZorareJSBridgeReady" event; then, by field:
    //                finished=1     listener "h5PageFinished" sets the title "finished"
    //                back=listener  listener "h5BackAction" sets the title "back listener"
    //                back=handler   a back handler sets the title "back handler" and answers true
    //                back=decline   a back handler answers false
    // "/return" (GET) is the merchant's return page a client that missed the return prefix lands on.
    // Its certificate comes from `ca`, or from the shared test CA (then installed as trusted).
    explicit H5CashierPages(const TestCA* ca = nullptr);
    ~H5CashierPages();
    H5CashierPages(const H5CashierPages&) = delete;
    H5CashierPages& operator=(const H5CashierPages&) = delete;

    // "https://mclient.zorare.example/cashier/<page>?<fields, percent-encoded>".
    static std::string pageURL(const std::string& page,
                               const std::vector<std::pair<std::string, std::string>>& fields = {});
    // The same page on the host outside the white list.
    static std::string outsidePageURL(const std::string& page,
                                      const std::vector<std::pair<std::string, std::string>>& fields = {});
    // The same page under the host with the untrusted certificate.
    static std::string untrustedPageURL(const std::string& page,
                                        const std::vector<std::pair<std::string, std::string>>& fields = {});
    // "https://mclient.zorare.example/return": a return prefix the "return" page can go to.
    static std::string returnURL();
    // "http://m.zorare.example/?action=h5quit".
    static std::string quitAddress();
    // The hosts a gateway names in the cashier's white list for these pages.
    static std::vector<std::string> whiteList() { return {kCashierHost}; }

    // How often the "count" page was loaded.
    int loadCount() const { return loads_; }
    // What reached the HTTPS pages, and the plain-HTTP requests refused.
    std::vector<RecordedRequest> requests() const { return pages_->requests(); }
    std::vector<RecordedRequest> plainRequests() const { return plain_->requests(); }
    StandInServer& server() { return *pages_; }
    // Lets the "slow" pages asked for so far answer.
    void releaseSlow() { pages_->releaseHeld(); }

private:
    Reply page(const RecordedRequest& request);

    void servePages(StandInServer& server);

    std::unique_ptr<StandInServer> pages_;
    std::unique_ptr<StandInServer> untrusted_;
    std::unique_ptr<StandInServer> plain_;
    std::atomic<int> loads_{0};
    struct Stall {
        std::mutex mutex;
        std::condition_variable ended;
        bool over = false;
    };
    std::shared_ptr<Stall> stall_ = std::make_shared<Stall>();  // the "stalled" answers wait on it
};

}  // namespace testkit
