// QVBaseNav: the cashier's navigation stack: white bar, black bar-item titles, rotation answers of
// the top screen, and a pop gesture that only starts above the root and outside a transition.
#pragma once

#include "platform/ui/GestureRecognizer.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"

class QVBaseNav : public ui::NavigationController, public ui::GestureRecognizerDelegate {
public:
    using ui::NavigationController::NavigationController;
    static std::shared_ptr<QVBaseNav> withRootViewController(std::shared_ptr<ui::ViewController> root);

    void viewDidLoad() override;
    void initView();

    bool shouldAutorotate() const override;
    unsigned supportedInterfaceOrientations() const override;
    ui::InterfaceOrientation preferredInterfaceOrientationForPresentation() const override;

    // No with only the root on the stack or while a push is running.
    bool gestureRecognizerShouldBegin(ui::GestureRecognizer& recognizer) override;

    std::shared_ptr<ui::Label> titleLabel;

    std::string className() const override { return "QVBaseNav"; }
};
