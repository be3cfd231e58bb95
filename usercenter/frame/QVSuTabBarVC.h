// QVSuTabBarVC: the user centre, shown full-screen over the game: five tabs (the user home, welfare,
// tasks, strategy and customer service), each on its own navigation stack.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/TabBarController.h"

class QVSuTabBarVC : public ui::TabBarController {
public:
    // Run when the player logs out from inside the centre (set by whoever presents it).
    std::function<void()> logoutBlock;
    // Set just before the centre closes itself after a logout, so that dismissViewControllerAnimated
    // lets that one dismissal through.
    bool isShouldDismiss = false;

    void viewDidLoad() override;
    // The five tabs, the two web addresses included.
    void addChildVcs();
    // The screen's tab item (images drawn in their own colours) under a new navigation stack.
    void addChildViewController(const std::shared_ptr<ui::ViewController>& screen, const std::string& title,
                                const std::string& image, const std::string& selectedImage);

    bool shouldAutorotate() const override { return false; }
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override {
        return ui::InterfaceOrientation::Portrait;
    }
    // Passes on only while something is presented on the centre or isShouldDismiss is set; any
    // other request (and its completion) is dropped. The tabs close the centre through their
    // navigation controllers, which does not come here.
    void dismissViewControllerAnimated(bool animated, std::function<void()> completion = {}) override;

    // The addresses of the tasks and customer-service tabs, from the session and the time (seconds
    // since 1970, as text); every query value is percent-encoded.
    static std::string tasksAddress(const std::string& timestamp);
    static std::string customerServiceAddress();

    // Presents a new centre full-screen, animated, on the root screen of the SDK's top window, with
    // the logout callback of whoever opened it.
    static std::shared_ptr<QVSuTabBarVC> present(std::function<void()> logoutBlock);
    // From now on a tap on the floating button opens the centre (once per process; main thread).
    static void answerOpenRequests();

    // What a tab's close control does: the tab's navigation controller dismisses the centre, then the
    // floating button shows again unless the player switched it off.
    static void closeCentre(ui::ViewController& tabScreen);

    std::string className() const override { return "QVSuTabBarVC"; }

private:
    void setUpAppearance();
};
