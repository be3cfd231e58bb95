/*
 * Parses kxgame's command line into DemoOptions and describes the server roles. roles lists each
 * role once in a fixed order, builtInAddress maps a role to its default address and builtInHost
 * takes that address's host. serverAt, usage and addServer all build on these, so a new role needs
 * both an entry in roles and a case in builtInAddress. parse walks the arguments once, stops at
 * the first error and leaves its message in the error out-parameter.
 */
#include "demo/DemoOptions.h"

#include <algorithm>

#include "aggregator/net/AggregatorServers.h"
#include "app/ShellConfig.h"
#include "channel/net/QVApiPath.h"
#include "demo/DemoServers.h"
#include "paysdk/gateway/ZorPayNetwork.h"
#include "paysdk/gateway/ZorPaySettings.h"
#include "paysupport/deviceid/VOZURSettings.h"
#include "paysupport/security/ASSCommon.h"
#include "platform/network/URL.h"

namespace {

// Parses a flag's value, given as "--flag=value" or "--flag value"; false when `arg` is not the flag.
bool valueOf(const std::vector<std::string>& args, std::size_t& i, const std::string& flag,
             std::optional<std::string>& value) {
    const std::string& arg = args[i];
    if (arg == flag) {
        // When the flag is the last argument no value is read, yet the flag still counts as
        // matched, leaving value empty for the caller to report; otherwise the next argument is
        // consumed by advancing i.
        if (i + 1 < args.size()) value = args[++i];
        return true;
    }
    if (arg.starts_with(flag + "=")) {
        // In the "--flag=value" form the value may be empty, as in "--log=", which callers reject
        // where a value is required.
        value = arg.substr(flag.size() + 1);
        return true;
    }
    return false;
}

std::string addServer(DemoOptions& options, const std::string& value) {
    const std::size_t eq = value.find('=');
    const std::string role = value.substr(0, eq);
    const std::string url = eq == std::string::npos ? "" : value.substr(eq + 1);
    const auto& roles = DemoOptions::roles();
    // The role is checked first, so a misspelt role is reported as such rather than as a bad URL.
    if (std::none_of(roles.begin(), roles.end(), [&](const auto& r) { return r.name == role; }))
        return "unknown role " + role + " (see --help for the roles)";
    const std::optional<ns::URL> parsed = ns::URL::URLWithString(url);
    if (!parsed || (parsed->scheme() != "http" && parsed->scheme() != "https") || parsed->host().empty())
        return "--server " + role + " needs an http or https URL, not \"" + url + "\"";
    // The game's address is replaced whole, but every other role must keep the scheme of its
    // built-in address, since only its host and port move; for example an http URL for a role
    // whose built-in address is https is refused.
    if (role != "game") {
        const std::string scheme = ns::URL::URLWithString(DemoOptions::builtInAddress(role))->scheme();
        if (parsed->scheme() != scheme)
            return "--server " + role + " needs a " + scheme + " URL: only its host and port can move";
    }
    // A repeated role is refused only after its URL has passed the checks above; the empty return
    // means success.
    if (options.servers.count(role)) return "role " + role + " given twice";
    options.servers[role] = url;
    return "";
}

}  // namespace

const std::vector<DemoOptions::Role>& DemoOptions::roles() {
    // Built once. This order is the order of the usage listing and the order in which serverAt
    // tries roles, so when roles share a host, the first one that matches names it.
    static const std::vector<Role> all = {
        {"game", "the game server", "the game's web server: the game page, its login check and its orders"},
        {"aggregator-api", "the aggregator's API server",
         "the aggregator's API: device registration, login check, orders"},
        {"aggregator-report", "the aggregator's report server", "the aggregator's event reports"},
        {"aggregator-rules", "the aggregator's rules server", "the aggregator's real-name rules"},
        {"aggregator-list", "the aggregator's server-list server", "the aggregator's server list"},
        {"channel", "the channel server",
         "the channel server: login, sub-accounts, role reports, cashier, user centre"},
        {"gateway", "the payment gateway",
         "the payment gateway: a payment without a wallet application, payment records"},
        {"cashier", "the H5 cashier pages' server",
         "the payment provider's H5 cashier pages (the web cashier)"},
        {"rpc", "the risk-control RPC gateway",
         "the risk-control RPC gateway: the device-data report behind the security token"},
        {"aid", "the aid server", "the aid server: the device's aid for the payment SDK"},
        {"images", "the image host", "the image host the channel server's replies name (avatars, pictures)"},
    };
    return all;
}

std::string DemoOptions::builtInAddress(const std::string& role) {
    if (role == "game") return ShellConfig::gameServerBase();
    if (role == "aggregator-api") return kAggregatorApiBaseURL;
    if (role == "aggregator-report") return kAggregatorReportBaseURL;
    if (role == "aggregator-rules") return kAggregatorRulesBaseURL;
    if (role == "aggregator-list") return kAggregatorServerListBaseURL;
    if (role == "channel") return kQVApiTable[QVApiBaseURL];
    if (role == "gateway") return std::string("https://") + ZorPayNetwork::gatewayHost();
    if (role == "cashier") return "https://" + ZorPaySettings::cashierHost();
    if (role == "rpc") return "https://" + ASSCommon::getServerHost();
    if (role == "aid") return VOZURSettings::aidBaseURL();
    if (role == "images") return DemoServers::kImageBase;
    // Any name not in roles gives the empty address.
    return "";
}

std::string DemoOptions::builtInHost(const std::string& role) {
    const std::optional<ns::URL> address = ns::URL::URLWithString(builtInAddress(role));
    // An address that does not parse gives the empty host.
    return address ? address->host() : std::string();
}

std::string DemoOptions::serverAt(const std::string& host) {
    for (const Role& role : roles()) {
        // For example the channel role's built-in host gives "the channel server (channel,
        // <host>)", and a host no role uses falls back to "the server <host>".
        if (builtInHost(role.name) == host) return role.title + " (" + role.name + ", " + host + ")";
    }
    return "the server " + host;
}

std::string DemoOptions::usage() {
    std::string text =
        "usage: kxgame [--server ROLE=URL]... [--timing] [--pay-cancel] [--wallet none|installed]\n"
        "              [--logout] [--snapshots DIR] [--log FILE] [--check] [--help]\n"
        "\n"
        "Starts the game shell, with the aggregator SDK over the channel SDK inside it, with a fresh\n"
        "home against stand-in servers on loopback, and plays the game page: the security token,\n"
        "the page's load, login, role report, payment and the user centre. It prints what the page is\n"
        "told, what the servers answered, each screen the player passes and where each road ends;\n"
        "last, one line per road: whether it ended as expected, and how long it took.\n"
        "\n"
        "Exit status: 0 when every road ended as expected; 1 when one did not (each such road is\n"
        "named with its reason, which names the server by its role and host, the request and the\n"
        "cause: a TLS refusal and why, a refused or dropped connection, a time-out, an HTTP error, an\n"
        "answer over its client's bound, an answer the SDK could not read, a request a stand-in\n"
        "refused as malformed, a start page that is not the game's); 2 when the run could not be set\n"
        "up (a bad command line, a missing bundle or settings file that is not a property list, a\n"
        "KX_CA_FILE without a certificate that decodes). Ctrl-C (SIGINT), SIGTERM and SIGHUP stop\n"
        "the run at once: its home folder and the web engine's processes are removed, and the status\n"
        "is 128 + the signal (130, 143, 129).\n"
        "\n"
        "Options:\n"
        "  --server ROLE=URL   send ROLE to the server at URL instead of starting its stand-in; once\n"
        "                      per role. The game's address is replaced whole. For the other roles,\n"
        "                      the built-in host and port lead to URL's host and port: URL keeps the\n"
        "                      built-in scheme, and the server's certificate names the built-in host.\n"
        "  --timing            print each step of every road with the milliseconds since the process\n"
        "                      started: each line below, the engine's page loads, each bridge message\n"
        "                      both ways, and every request of the run (the native clients' and the\n"
        "                      web views' pages, resources and images alike) with its answer and\n"
        "                      round trip, line by line\n"
        "  --pay-cancel        the player cancels the payment (in the wallet application, or in the\n"
        "                      web cashier with --wallet none): the page hears onPayFailed\n"
        "  --wallet installed  the payment provider's wallet application is on the device and takes\n"
        "                      the payment (the default)\n"
        "  --wallet none       no wallet application: the payment SDK asks the payment gateway how to\n"
        "                      go on, which sends the payment to its web cashier, where the player pays\n"
        "  --logout            end the user centre's road with a logout from it, then sign in again\n"
        "                      in a fresh login window, instead of closing the centre\n"
        "  --snapshots DIR     write a picture (PNG) of the screen at each screen a road passes into\n"
        "                      DIR, numbered in road order and named after the road and the screen,\n"
        "                      and DIR/index.html showing them in order, each with its road's lines,\n"
        "                      ending with the run's verdict\n"
        "  --log FILE          write the SDK's log lines (kx[log]) to FILE instead of the console\n"
        "  --check             check the command line, the bundle and KX_CA_FILE, and exit (0 when a\n"
        "                      run could start, 2 when not) without starting anything\n"
        "  --help              this text\n"
        "\n"
        "KX_CA_FILE may name a PEM file of CAs to trust beside the stand-ins' test CA (or instead of\n"
        "it, when every HTTPS role is external): external HTTPS servers it vouches for verify, in\n"
        "the native code and in the web views alike.\n"
        "\n"
        "Roles and their built-in addresses:\n";
    for (const Role& role : roles()) {
        // Names are padded to column 22 so each address lines up with its 22-space use line:
        // "game" gets 20 - 4 = 16 spaces after the two-space indent, and names of 18 characters or
        // more get only 2 spaces.
        text += "  " + role.name + std::string(20 - std::min<std::size_t>(role.name.size(), 18), ' ') +
                builtInAddress(role.name) + "\n";
        text += std::string(22, ' ') + role.use + "\n";
    }
    return text;
}

std::optional<DemoOptions> DemoOptions::parse(const std::vector<std::string>& args, std::string& error) {
    DemoOptions options;
    // Flags may repeat: a later --wallet, --snapshots or --log value replaces an earlier one,
    // while --server refuses a second URL for the same role.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        std::optional<std::string> value;
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--check") {
            options.check = true;
        } else if (arg == "--logout") {
            options.logout = true;
        } else if (arg == "--timing") {
            options.timing = true;
        } else if (arg == "--pay-cancel") {
            options.payCancel = true;
        } else if (valueOf(args, i, "--wallet", value)) {
            // A missing value is nullopt, which equals neither word, so "--wallet" with nothing
            // after it reports an empty quoted value.
            if (value != "none" && value != "installed") {
                error = "--wallet needs none or installed, not \"" + value.value_or("") + "\"";
                return std::nullopt;
            }
            // walletInstalled is written only when --wallet is given; otherwise it keeps the
            // default from DemoOptions.
            options.walletInstalled = value == "installed";
        } else if (valueOf(args, i, "--snapshots", value)) {
            if (!value || value->empty()) {
                error = "--snapshots needs a folder";
                return std::nullopt;
            }
            options.snapshots = *value;
        } else if (valueOf(args, i, "--log", value)) {
            if (!value || value->empty()) {
                error = "--log needs a file";
                return std::nullopt;
            }
            options.log = *value;
        } else if (valueOf(args, i, "--server", value)) {
            // addServer returns the empty text on success, so error is cleared each time a server
            // is accepted and only a non-empty message stops the parse.
            error = value ? addServer(options, *value) : "--server needs ROLE=URL";
            if (!error.empty()) return std::nullopt;
        } else {
            // Anything else, including a stray positional argument, stops the parse with an error.
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    // parse only records --help and --check; it does not act on either.
    return options;
}
