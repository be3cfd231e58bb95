#include "demo/DemoOptions.h"

#include <algorithm>

#include "aggregator/net/AggregatorServers.h"
#include "app/ShellConfig.h"
#include "channel/net/QVApiPath.h"
#include "platform/network/URL.h"

const std::vector<std::string>& DemoOptions::roles() {
    static const std::vector<std::string> all = {"game",
                                                 "aggregator-api",
                                                 "aggregator-report",
                                                 "aggregator-rules",
                                                 "aggregator-list",
                                                 "channel",
                                                 "gateway",
                                                 "rpc"};
    return all;
}

std::string DemoOptions::builtInAddress(const std::string& role) {
    if (role == "aggregator-api") return kAggregatorApiBaseURL;
    if (role == "aggregator-report") return kAggregatorReportBaseURL;
    if (role == "aggregator-rules") return kAggregatorRulesBaseURL;
    if (role == "aggregator-list") return kAggregatorServerListBaseURL;
    if (role == "channel") return kQVApiTable[QVApiBaseURL];
    return "";
}

bool DemoOptions::isPlayable(const std::string& role) {
    return role == "game" || !builtInAddress(role).empty();
}

std::string DemoOptions::usage() {
    std::string text =
        "usage: kxgame [--server ROLE=URL]... [--timing] [--pay-cancel] [--wallet none] [--logout]\n"
        "              [--snapshots DIR] [--help]\n"
        "\n"
        "Starts the game shell, with the aggregator SDK over the channel SDK inside it, with a fresh\n"
        "home against stand-in servers on loopback; plays the game page (page loaded, jsLoadFinish,\n"
        "login, reportRoleData, pay) and prints what the page is told, what the aggregator and the\n"
        "channel answered, the keep-out overlay's state and where each road ends; the payment is paid\n"
        "in the channel's cashier with a wallet application on the device. Exits 0 when every road\n"
        "ended as expected; otherwise\n"
        "exits 1 and names each road that did not, with the reason (a TLS failure, a refused or\n"
        "dropped connection, a time-out, an HTTP error, a request a stand-in refused as malformed).\n"
        "\n"
        "  --server ROLE=URL  send ROLE to the server at URL (scheme, host and port) instead of starting\n"
        "                     its stand-in; may be given once per role. The game's address is replaced\n"
        "                     whole; for the other roles the built-in host is sent to URL's host and\n"
        "                     port, so URL must keep the built-in scheme (the certificate must still\n"
        "                     name the built-in host)\n"
        "  --timing           after each call the page is told, print the milliseconds since the\n"
        "                     process started\n"
        "  --pay-cancel       the player cancels the payment (in the wallet application, or with\n"
        "                     --wallet none in the web cashier), so the page hears onPayFailed\n"
        "                     instead of onPaySuccess\n"
        "  --wallet none      no wallet application is installed: the payment SDK asks the payment\n"
        "                     gateway's stand-in how to go on; it sends the payment to its web cashier\n"
        "                     (the H5 cashier pages' stand-in), where the player pays\n"
        "  --logout           end the user centre's road with a logout from it and a fresh login\n"
        "                     window, instead of closing the centre\n"
        "  --snapshots DIR    write a picture (PNG) of the screen at each screen a road passes into\n"
        "                     DIR, numbered in road order, and DIR/index.html showing them in order\n"
        "                     with the lines each road printed\n"
        "  --help             this text\n"
        "\n"
        "A CA file named in KX_CA_FILE stays trusted beside the stand-ins' test CA, so an external\n"
        "HTTPS server whose certificate it vouches for verifies.\n"
        "\n"
        "Roles:\n";
    for (const std::string& role : roles()) {
        text += "  " + role;
        const std::string address = role == "game" ? ShellConfig::gameServerBase() : builtInAddress(role);
        if (!isPlayable(role))
            text += "  (not used by this build yet)";
        else
            text += std::string(20 - std::min<std::size_t>(role.size(), 18), ' ') + address;
        text += "\n";
    }
    return text;
}

std::optional<DemoOptions> DemoOptions::parse(const std::vector<std::string>& args, std::string& error) {
    DemoOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
            continue;
        }
        if (arg == "--logout") {
            options.logout = true;
            continue;
        }
        if (arg == "--snapshots" || arg.starts_with("--snapshots=")) {
            if (arg != "--snapshots")
                options.snapshots = arg.substr(12);
            else if (i + 1 < args.size())
                options.snapshots = args[++i];
            if (options.snapshots.empty()) {
                error = "--snapshots needs a folder";
                return std::nullopt;
            }
            continue;
        }
        if (arg == "--timing") {
            options.timing = true;
            continue;
        }
        if (arg == "--pay-cancel") {
            options.payCancel = true;
            continue;
        }
        if (arg == "--wallet" || arg.starts_with("--wallet=")) {
            std::string which;
            if (arg != "--wallet")
                which = arg.substr(9);
            else if (i + 1 < args.size())
                which = args[++i];
            if (which != "none" && which != "installed") {
                error = "--wallet needs none or installed, not \"" + which + "\"";
                return std::nullopt;
            }
            options.walletInstalled = which == "installed";
            continue;
        }
        std::string value;
        if (arg == "--server") {
            if (i + 1 >= args.size()) {
                error = "--server needs ROLE=URL";
                return std::nullopt;
            }
            value = args[++i];
        } else if (arg.starts_with("--server=")) {
            value = arg.substr(9);
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
        const std::size_t eq = value.find('=');
        const std::string role = value.substr(0, eq);
        const std::string url = eq == std::string::npos ? "" : value.substr(eq + 1);
        if (std::find(roles().begin(), roles().end(), role) == roles().end()) {
            error = "unknown role " + role;
            return std::nullopt;
        }
        if (!isPlayable(role)) {
            error = "role " + role + " is not used by this build yet";
            return std::nullopt;
        }
        const std::optional<ns::URL> parsed = ns::URL::URLWithString(url);
        if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") ||
            parsed->host().empty()) {
            error = "--server " + role + " needs an http or https URL, not \"" + url + "\"";
            return std::nullopt;
        }
        if (const std::string builtIn = builtInAddress(role); !builtIn.empty()) {
            const std::string scheme = ns::URL::URLWithString(builtIn)->scheme();
            if (parsed->scheme() != scheme) {
                error = "--server " + role + " needs a " + scheme + " URL: only its host and port can move";
                return std::nullopt;
            }
        }
        if (options.servers.count(role)) {
            error = "role " + role + " given twice";
            return std::nullopt;
        }
        options.servers[role] = url;
    }
    return options;
}
