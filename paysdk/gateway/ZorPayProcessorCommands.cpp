// The processor's reading of an answer's members: the terminal id, the end code and the command
// grammar of "form" -> "onload" -> "name".
#include <algorithm>
#include <vector>

#include "paysdk/gateway/ZorPayProcessor.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "paysdk/support/MMPTools.h"
#include "paysdk/support/UIDevice_APEX.h"
#include "platform/crypto/Base64.h"
#include "platform/network/URL.h"
#include "platform/storage/UserDefaults.h"

namespace {

// The pieces are held in an allocation of exactly their count, so a read past the last piece leaves it
// (where the address sanitizer sees it) rather than landing in spare capacity.
std::vector<std::string_view> split(std::string_view text, char separator) {
    // The pieces are views into text, so the text must outlive the vector. n separators always
    // give n+1 pieces, empty ones included: "a;;b" gives "a", "", "b", and "" gives one empty
    // piece.
    std::vector<std::string_view> pieces;
    pieces.reserve(static_cast<std::size_t>(std::ranges::count(text, separator)) + 1);
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + 1)
        pieces.push_back(text.substr(start, at - start));
    pieces.push_back(text.substr(start));
    return pieces;
}

ns::Value str(std::string_view text) {
    return ns::Value(std::string(text));
}

// The wallet application's page on the App Store.
std::string walletStorePage() {
    return "https://" + ZorPaySettings::storeHost() + "/cn/app/zorare-wallet/id100000001?mt=8";
}

// A download address from an answer is kept only when it is an https page of the App Store.
std::string safeDownloadURL(std::string_view candidate) {
    auto url = ns::URL::URLWithString(candidate);
    const std::string storeHost = ZorPaySettings::storeHost();
    if (url && !storeHost.empty() && ns::equalsIgnoringASCIICase(url->scheme(), "https") &&
        ns::equalsIgnoringASCIICase(url->host(), storeHost))
        return std::string(candidate);
    return walletStorePage();
}

std::optional<std::string> nonEmptyString(const ns::Value& value) {
    if (!value.isString() || value.string().empty()) return std::nullopt;
    return value.string();
}

}  // namespace

ns::Value ZorPayProcessor::processJSCommand(std::string_view piece) {
    const auto pieces = [&] { return split(piece, '\''); };
    if (piece.starts_with("js://update")) {
        const auto p = pieces();
        // Seven pieces means three quoted arguments: the first is skipped, the second is the
        // terminal id and the third the client key.
        if (p.size() != 7) return {};
        return ns::Value::dictionary(
            {{"command", "update_tid"}, {"tid", str(p[3])}, {"client_key", str(p[5])}});
    }
    if (piece.starts_with("js://wappay")) {
        const auto p = pieces();
        // Five pieces carry a url and params, three carry the url alone, and any other count is
        // not a command.
        if (p.size() == 5)
            return ns::Value::dictionary({{"command", "wappay"}, {"url", str(p[1])}, {"params", str(p[3])}});
        if (p.size() == 3) return ns::Value::dictionary({{"command", "wappay"}, {"url", str(p[1])}});
        return {};
    }
    if (piece.starts_with("js://confirm")) {
        const auto p = pieces();
        // Exactly six quoted arguments, in the order title, message, ok, cancel, ok action, cancel
        // action. The two actions are command texts that analyseJSCommand parses again.
        if (p.size() != 13) return {};
        return ns::Value::dictionary(
            {{"command", "confirm"},
             {"confirm_param", ns::Value::dictionary({{"title", str(p[1])},
                                                      {"message", str(p[3])},
                                                      {"ok", str(p[5])},
                                                      {"cancel", str(p[7])},
                                                      {"ok_action", str(p[9])},
                                                      {"cancel_action", str(p[11])}})}});
    }
    if (piece.starts_with("js://exit")) return ns::Value::dictionary({{"command", "exit"}});
    if (piece.starts_with("js://download")) {
        // The store page stays the answer unless the text has exactly one '(' and the address up
        // to the first ')' is an https store page. split always yields at least one piece, so [0]
        // exists.
        std::string url = walletStorePage();
        if (const auto parts = split(piece, '('); parts.size() == 2)
            url = safeDownloadURL(split(parts[1], ')')[0]);
        return ns::Value::dictionary({{"command", "download"}, {"url", url}});
    }
    if (piece.starts_with("loc:openweb")) {
        const auto p = pieces();
        // openweb takes a url, then an optional title, then optional Base64 options. Without a url
        // it is not a command, and a url alone gives a command without params.
        if (p.size() < 2) return {};
        ns::Value command = ns::Value::dictionary({{"command", "h5pay"}, {"url", str(p[1])}});
        if (p.size() < 4) return command;
        ns::Dictionary params{{"title", str(p[3])}};
        if (p.size() >= 6) {
            // Options that are not Base64 of a JSON object are left out; the page opens with defaults.
            if (auto decoded = cc::base64Decode(p[5])) {
                ns::Value options = MMPTools::dictFromData(ns::Value(*decoded));
                if (options.isDictionary()) params.set("ap_h5_options", options);
            }
        }
        command.mutableDictionary().set("params", ns::Value(params));
        return command;
    }
    return {};
}

ns::Value ZorPayProcessor::analyseJSCommand(const ns::Value& text) {
    if (!text.isString()) return {};
    ns::Value result;
    for (std::string_view piece : split(text.string(), ';')) {
        ns::Value command = processJSCommand(piece);
        const std::string& name = command["command"].string();
        // A terminal id update is saved at once, wherever it stands in the list. An empty id or
        // key is passed as absent.
        if (name == "update_tid") {
            UIDevice_APEX::saveTid(nonEmptyString(command["tid"]), nonEmptyString(command["client_key"]));
        } else if (name == "wappay" || name == "h5pay") {
            result = command;
        } else if (name == "confirm") {
            ns::Dictionary param = command["confirm_param"].dictionary();
            for (const char* action : {"ok_action", "cancel_action"}) {
                // An action that parses as a command is replaced by its dictionary; one that does
                // not stays the raw string.
                ns::Value inner = processJSCommand(param[action].string());
                if (inner.isDictionary()) param.set(action, inner);
            }
            result = ns::Value::dictionary({{"command", "confirm"}, {"confirm_param", ns::Value(param)}});
        }
    }
    return result;
}

ns::Value ZorPayProcessor::parseResponseDict(const ns::Value& object) {
    // Both must be non-empty strings; otherwise nothing is saved and the object is answered
    // unchanged.
    auto tid = nonEmptyString(object["tid"]);
    auto clientKey = nonEmptyString(object["client_key"]);
    if (tid && clientKey) UIDevice_APEX::saveTid(tid, clientKey);
    return object;
}

ns::Value ZorPayProcessor::processDataWithJson(const ns::Value& json) {
    if (json.isNil()) return {};
    // The end code is stored before the form is read, so it is kept even when the answer has no
    // command.
    if (auto endCode = nonEmptyString(json["end_code"])) {
        ns::UserDefaults::standardUserDefaults().setObject(ns::Value(*endCode), "zor_endcode");
    }
    const ns::Value& onload = json["form"]["onload"];
    if (onload.isNil()) return {};
    return analyseJSCommand(onload["name"]);
}
