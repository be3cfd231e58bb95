// LoginScreens: plays the channel SDK's login window as a player would: waits for the window, fills
// in the phone form with the stand-in's phone number and the SMS code the stand-in sent (or, against
// an external channel server, the password form with the stand-in's account), signs in, gets past
// the real-name form and the notice when they show, and picks the first sub-account. Before the
// phone sign-in it looks at the window's other forms (password, its reset, one-click registration)
// and the user agreement, and on the real-name form at the anti-addiction details, coming back from
// each. Prints each screen the login passes through.
#pragma once

#include <functional>
#include <memory>
#include <ostream>
#include <string>

class QVLoginVC;
namespace ui {
class View;
}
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
    // Shows the password form, its reset panel, the one-click registration and the user agreement in
    // turn, each closed again, and comes back to the phone form.
    bool visitOtherForms(QVLoginVC& login, double seconds);
    // Opens the user agreement from the form's link (a web page pushed over the forms) and goes back
    // to the form with the page's back button.
    bool visitAgreement(QVLoginVC& login, const std::shared_ptr<ui::View>& form, double seconds);
    // Opens the anti-addiction details from the real-name form and goes back to the form.
    bool visitRealNameDetails(QVLoginVC& login, double seconds);
    // Waits for the real-name form's web page panel to show its page; false (with the reason) when not.
    bool pageShown(QVLoginVC& login, const std::string& name, double seconds);
    // Goes back from that panel with its back button.
    bool leavePage(QVLoginVC& login, double seconds);

    std::ostream& out_;
    testkit::ChannelServer* channel_;
    std::string why_;
};
