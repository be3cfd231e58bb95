// ViewController: the application's root view controller; loading its view starts the web view
// host, which fills that view with the game.
#pragma once

#include "platform/ui/ViewController.h"

class ViewController : public ui::ViewController {
public:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override { ui::ViewController::viewWillAppear(animated); }
    void didReceiveMemoryWarning() override { ui::ViewController::didReceiveMemoryWarning(); }
    bool shouldAutorotate() const override { return false; }
    std::string className() const override { return "ViewController"; }
};
