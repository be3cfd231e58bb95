// kxgame's command line: --help, --timing, --pay-cancel, --wallet none, and --server ROLE=URL to send a role
// to an external server instead of starting its stand-in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct DemoOptions {
    bool help = false;
    bool timing = false;          // print the time from process start to each call the page is told
    bool payCancel = false;       // the wallet application cancels the payment
    bool walletInstalled = true;  // false: no wallet application, the payment goes to the gateway
    bool logout = false;          // end the user centre's road with a logout from it
    std::string snapshots;        // a folder for a picture of each screen and their index ("": none)
    std::map<std::string, std::string> servers;  // role -> base URL

    // None, with the reason in `error`, for a command line it cannot use.
    static std::optional<DemoOptions> parse(const std::vector<std::string>& args, std::string& error);
    static std::string usage();
    // The roles a --server option may name, and those this build has a stand-in or a use for.
    static const std::vector<std::string>& roles();
    static bool isPlayable(const std::string& role);
    // The address the build reaches the role at, whose host an external server takes over ("" for
    // the game, whose address the shell is told whole, and for roles without a use).
    static std::string builtInAddress(const std::string& role);
};
