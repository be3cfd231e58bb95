#include "testkit/h5pages/H5CashierPages.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

#include <nlohmann/json.hpp>

#include "platform/text/PercentEncoding.h"

namespace testkit {
namespace {

constexpr const char* kPagesPath = "/cashier/";

// The pages and the title each has unless the query names one.
const std::map<std::string, std::string>& pageTitles() {
    // A name missing from this map answers 404. "count" has an empty title because page() builds
    // one for each load.
    static const std::map<std::string, std::string> titles = {
        {"plain", "收银台"},    {"quit", "收银台"},   {"return", "收银台"}, {"onexit", "收银台"},
        {"exit", "收银台"},     {"native", "收银台"}, {"bridge", "收银台"}, {"quitaddress", "收银台"},
        {"navigate", "收银台"}, {"first", "第一页"},  {"second", "第二页"}, {"count", ""},
        {"listen", "收银台"},   {"slow", "收银台"},   {"posted", "收银台"}, {"stalled", "收银台"},
    };
    return titles;
}

std::string encoded(const std::string& value) {
    // Every byte outside the RFC 3986 unreserved set is percent-encoded, so a space becomes "%20"
    // and each UTF-8 byte of a Chinese character becomes its own %XX.
    static const auto unreserved =
        ns::CharacterSet::fromString("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~");
    return ns::str::addingPercentEncoding(value, unreserved);
}

std::string withFields(std::string url, const std::vector<std::pair<std::string, std::string>>& fields) {
    // Example: fields {("a","1"), ("b","x y")} append "?a=1&b=x%20y"; with no fields the address
    // is unchanged.
    char separator = '?';
    for (const auto& [name, value] : fields) {
        url += separator + encoded(name) + "=" + encoded(value);
        separator = '&';
    }
    return url;
}

// A value as a script literal that cannot end the script element it stands in.
std::string scriptLiteral(const nlohmann::json& value) {
    // Non-ASCII text is kept literal, and invalid UTF-8 is replaced with U+FFFD instead of making
    // dump throw.
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // "</" becomes "<\/", which is the same string to the script but cannot close the script
    // element, so "</script>" turns into "<\/script>". The search resumes after the three
    // characters written.
    for (std::size_t at = text.find("</"); at != std::string::npos; at = text.find("</", at + 3))
        text.replace(at, 2, "<\\/");
    return text;
}

// Every page runs this: P holds the fields the page was asked with, A names the page.
constexpr const char* kPageScript = R"JS(
function enc(v) { return encodeURIComponent(v); }
function b64(text) {
  let bytes = '';
  for (const b of new TextEncoder().encode(text)) bytes += String.fromCharCode(b);
  return btoa(bytes);
}
function exitName() {
  if (P.name !== undefined) return P.name;
  return "loc:setResult('" + (P.memo ?? '支付成功') + "','" + (P.resultStatus ?? '9000') + "','" +
         (P.result ?? '') + "')";
}
function target() {
  switch (A) {
    case 'quit':
    case 'posted':
      return 'sdklite://h5quit?resultStatus=' + enc(P.resultStatus ?? '9000') + '&memo=' +
             enc(P.memo ?? '支付成功') + '&result=' + enc(P.result ?? '');
    case 'return':
      return P.to + '?end_code=' + enc(P.end_code ?? '9000') + '&memo=' + enc(P.memo ?? 'ok');
    case 'onexit':
      return 'zorarejsbridge://onExit?result=' + enc(b64(JSON.stringify({name: exitName()})));
    case 'exit':
      return 'zorarejsbridge://callNativeFunc?func=exit&cbId=1&data=' +
             enc(JSON.stringify({result: b64(JSON.stringify({name: exitName()}))}));
    case 'native':
      return 'zorarejsbridge://callNativeFunc?func=' + (P.func ?? '') + '&cbId=' + (P.cbId ?? '1') +
             '&data=' + enc(P.data ?? '');
    case 'bridge': {
      const shown = ['msg', 'when', 'subject', 'amount', 'button'];
      const query = Object.keys(P).filter(k => !shown.includes(k))
                        .map(k => k + '=' + enc(P[k])).join('&');
      return 'zorarejsbridge://' + (P.msg ?? '') + (query ? '?' + query : '');
    }
    case 'quitaddress': return QUIT;
    case 'navigate': return P.to ?? '';
    case 'first':
      if (sessionStorage.getItem('cashierFirstSeen')) return '';
      sessionStorage.setItem('cashierFirstSeen', '1');
      return '/cashier/second';
    default: return '';
  }
}
// Where the page went last ("" for nowhere): the pay button's tap answers nothing itself.
var went = '';
function cashierAct() {
  const to = target();
  went = to;
  if (to) location.href = to;
  return to;
}
// What a cashier page shows: its title, the order's subject and amount, and the pay button.
document.addEventListener('DOMContentLoaded', () => {
  document.getElementById('title').textContent = document.title;
  document.getElementById('subject').textContent = P.subject ?? '商品';
  document.getElementById('amount').textContent = '¥' + (P.amount ?? '0.00');
  const pay = document.getElementById('pay');
  pay.textContent = P.button ?? '确认付款';
  pay.addEventListener('click', cashierAct);
});
// The cashier's bridge script announces itself with this event once it is in the page.
if (A === 'listen') document.addEventListener('ZorareJSBridgeReady', () => {
  const bridge = window.ZorareJSBridge;
  if (P.finished === '1') bridge.addListener('h5PageFinished', () => { document.title = 'finished'; });
  if (P.back === 'listener') bridge.addListener('h5BackAction', () => { document.title = 'back listener'; });
  if (P.back === 'handler') bridge.setBackHandler(() => { document.title = 'back handler'; return true; });
  if (P.back === 'decline') bridge.setBackHandler(() => false);
});
document.title = P.title ?? TITLE;
if ((P.when ?? 'load') === 'load') addEventListener('load', () => setTimeout(cashierAct, 0));
)JS";

// The ids and class styled here are those in kPageBody.
constexpr const char* kPageStyle =
    "body{margin:0;font-family:sans-serif;background:#f5f5f5;color:#333}"
    "#title{background:#fff;text-align:center;font-size:17px;line-height:44px;border-bottom:1px solid "
    "#e5e5e5}"
    ".order{background:#fff;margin:12px 0;padding:28px 16px;text-align:center}"
    "#subject{font-size:15px;color:#666}"
    "#amount{font-size:36px;font-weight:bold;margin-top:10px}"
    "#pay{display:block;margin:24px 16px;width:calc(100% - 32px);height:46px;border:0;border-radius:6px;"
    "background:#1677ff;color:#fff;font-size:17px}";

// The script fills title, subject, amount and pay by id on DOMContentLoaded, so renaming one here
// breaks the page's script.
constexpr const char* kPageBody =
    "<div id=\"title\"></div><div class=\"order\"><div id=\"subject\"></div><div id=\"amount\"></div>"
    "</div><button id=\"pay\" type=\"button\"></button>";

}  // namespace

H5CashierPages::H5CashierPages(const TestCA* ca) {
    pages_ = std::make_unique<StandInServer>(
        StandInServer::Options::https({kCashierHost, kOutsideHost, "localhost", "127.0.0.1"}, ca));
    servePages(*pages_);
    pages_->publish(kCashierHost, 443);
    pages_->publish(kOutsideHost, 443);
    untrusted_ = std::make_unique<StandInServer>(
        StandInServer::Options::https({kUntrustedHost}, &TestCA::untrusted()));
    servePages(*untrusted_);
    untrusted_->publish(kUntrustedHost, 443);

    // Cashier pages exist only over HTTPS; the mobile site's host answers nothing either.
    plain_ = std::make_unique<StandInServer>();
    // "*" matches every method, so a plain-HTTP request of any kind gets 403; this includes
    // quitAddress(), which is an http address on the mobile host.
    plain_->route("*", ".*", [](const RecordedRequest&) { return Reply::text("HTTPS only", 403); });
    for (const char* host : {kCashierHost, kOutsideHost, kMobileHost, kUntrustedHost})
        plain_->publish(host, 80);
}

void H5CashierPages::servePages(StandInServer& server) {
    // The same routes are installed on both HTTPS servers. The capture gives page() its name, so
    // "/cashier/Plain" and "/cashier/a1" do not match this route.
    server.route("*", "/cashier/([a-z]+)", [this](const RecordedRequest& request) { return page(request); });
    server.route("*", "/return", [](const RecordedRequest& request) {
        if (request.method != "GET" && request.method != "HEAD")
            return Reply::text("method not allowed", 405).header("Allow", "GET");
        Reply reply = Reply::text(
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>商户</title></head>"
            "<body><p>已返回商户</p></body></html>");
        reply.contentType = "text/html; charset=utf-8";
        return reply;
    });
    // The fault paths are set by name on each server. "broken" is not in pageTitles().
    server.setFaults(Faults::dropped("/cashier/broken"));
    server.setFaults(Faults::holding("/cashier/slow"));
}

H5CashierPages::~H5CashierPages() {
    {
        // over is set and every waiter woken before the servers stop, so a stalled stream waiting
        // below returns at once instead of after five minutes.
        std::lock_guard lock(stall_->mutex);
        stall_->over = true;
    }
    stall_->ended.notify_all();
    pages_->stop();
    untrusted_->stop();
    plain_->stop();
}

std::string H5CashierPages::pageURL(const std::string& page,
                                    const std::vector<std::pair<std::string, std::string>>& fields) {
    return withFields(std::string("https://") + kCashierHost + kPagesPath + page, fields);
}

std::string H5CashierPages::outsidePageURL(const std::string& page,
                                           const std::vector<std::pair<std::string, std::string>>& fields) {
    return withFields(std::string("https://") + kOutsideHost + kPagesPath + page, fields);
}

std::string H5CashierPages::untrustedPageURL(const std::string& page,
                                             const std::vector<std::pair<std::string, std::string>>& fields) {
    return withFields(std::string("https://") + kUntrustedHost + kPagesPath + page, fields);
}

std::string H5CashierPages::returnURL() {
    return std::string("https://") + kCashierHost + "/return";
}

std::string H5CashierPages::quitAddress() {
    return std::string("http://") + kMobileHost + "/?action=h5quit";
}

Reply H5CashierPages::page(const RecordedRequest& request) {
    if (request.method != "GET" && request.method != "POST" && request.method != "HEAD")
        return Reply::text("method not allowed", 405).header("Allow", "GET, POST");
    // captures[0] is the route's single group, the lowercase page name.
    const std::string& name = request.captures[0];
    const auto known = pageTitles().find(name);
    if (known == pageTitles().end()) return Reply::text("no such page", 404);

    if (name == "posted") {
        if (request.method != "POST") return Reply::text("POST only", 405).header("Allow", "POST");
        // Its fields are the body's alone (the server parses a form body into the fields).
        if (!request.query.empty()) return Reply::text("no query is expected", 400);
    }
    nlohmann::json fields = nlohmann::json::object();
    // The page sees its fields as strings in P, and scriptLiteral keeps them from ending the
    // script element.
    for (const auto& [field, value] : request.params) fields[field] = value;
    std::string title = known->second;
    // loads_ is shared by every server this object serves, so the first request to "count"
    // anywhere is titled "第1次加载" and the next "第2次加载".
    if (name == "count") title = "第" + std::to_string(++loads_) + "次加载";

    Reply reply = Reply::text(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><script>const P = " + scriptLiteral(fields) +
        ";\nconst A = " + scriptLiteral(name) + ";\nconst TITLE = " + scriptLiteral(title) +
        ";\nconst QUIT = " + scriptLiteral(quitAddress()) + ";\n" + kPageScript + "</script><style>" +
        kPageStyle + "</style></head><body>" + kPageBody + "</body></html>");
    reply.contentType = "text/html; charset=utf-8";
    if (name == "stalled") {
        // The page and more of its announced length, then nothing until the pages stop.
        auto first = std::make_shared<std::string>(reply.body + std::string(4096, ' '));
        reply.streamLength = first->size() + 4096;
        // The stall pointer is copied into the stream so it can wait on the state that the
        // destructor signals.
        reply.stream = [first, stall = stall_](std::size_t offset, std::size_t length) -> std::string {
            if (offset < first->size()) return first->substr(offset, length);
            std::unique_lock lock(stall->mutex);
            // The wait ends when the destructor sets over or after five minutes; the empty return
            // then ends the body.
            stall->ended.wait_for(lock, std::chrono::minutes(5), [&] { return stall->over; });
            return {};
        };
    }
    return reply;
}

}  // namespace testkit
