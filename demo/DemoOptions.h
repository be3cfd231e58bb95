// kxgame's command line: --help, --check, --timing, --pay-cancel, --wallet none|installed, --logout,
// --snapshots DIR, --log FILE, and
// --server ROLE=URL to send a role to an external server instead of starting its stand-in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

struct DemoOptions {
    bool help = false;
    bool check = false;           // check the command line and the set-up, then exit
    bool timing = false;          // print the time from process start to each call the page is told
    bool payCancel = false;       // the wallet application cancels the payment
    bool walletInstalled = true;  // false: no wallet application, the payment goes to the gateway
    bool logout = false;          // end the user centre's road with a logout from it
    std::string snapshots;        // a folder for a picture of each screen and their index ("": none)
    std::string log;              // a file for the platform log's lines ("": the console)
    std::map<std::string, std::string> servers;  // role -> base URL

    // None, with the reason in `error`, for a command line it cannot use.
    static std::optional<DemoOptions> parse(const std::vector<std::string>& args, std::string& error);
    static std::string usage();

    // A server the system talks to, which --server can send elsewhere.
    struct Role {
        std::string name;
        std::string title;  // what a reason calls it: "the payment gateway"
        std::string use;    // what the system asks of it, for --help
    };
    static const std::vector<Role>& roles();
    // The address the build reaches the role at: the game's whole base address (which an external
    // server replaces), and for the other roles the address whose host and port an external server
    // takes over.
    static std::string builtInAddress(const std::string& role);
    static std::string builtInHost(const std::string& role);
    // Names the server a load to `host` went to, for a reason: "the payment gateway (gateway,
    // mobilegw.zorare.example)"; "the server <host>" for a host no role has.
    static std::string serverAt(const std::string& host);
};
