// LoginScreens: plays the channel SDK's login window as a player would: waits for the window, fills
// in the phone form with the stand-in's phone number and the SMS code the stand-in sent (or, against
// an external channel server, the password form with the stand-in's account), signs in, gets past
// the real-name form and the notice when they show, and picks the first sub-account. Prints each
// screen the login passes through.
#pragma once

#include <functional>
#include <ostream>
#include <string>

class QVLoginVC;
namespace testkit {
class ChannelServer;
}

class LoginScreens {
public:
    // `channel`: the stand-in whose SMS codes the player reads (none: an external server).
    LoginScreens(std::ostream& out, testkit::ChannelServer* channel) : out_(out), channel_(channel) {}

    // On the main thread; answers whether the window closed after a sub-account was picked. `why`
    // says where it stopped otherwise. `refused`, when given, tells that the channel SDK ended the
    // sign-in: the window then stays open for the player to try again, so the wait ends at once.
    bool play(double seconds, const std::function<bool()>& refused = {});
    const std::string& why() const { return why_; }

private:
    bool fail(const std::string& reason);
    // Fills in a sign-in form and sends it.
    bool signIn(QVLoginVC& login, double seconds);

    std::ostream& out_;
    testkit::ChannelServer* channel_;
    std::string why_;
};
