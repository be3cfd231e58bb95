// QVBaseVC: the base of the channel's full screens: a bold title view, a back button that pops or
// closes, and a keyboard that the return key and a touch outside put away.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Image.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "platform/ui/ViewController.h"

class QVBaseVC : public ui::ViewController, public ui::TextFieldDelegate {
public:
    // The tag of the custom title view that SetBarTitleViewWithTitle puts in the navigation bar.
    static constexpr int kBarTitleViewTag = 10001;

    using ui::ViewController::ViewController;

    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

    // Shows the text in the bold title label, as the navigation item's title view; before the screen
    // first appears, once it appears.
    void setTitle(const std::string& title);
    // The back button (image "QV_nav_back") as the left bar item; it calls popAction.
    void createLeftItem();
    // An empty left bar item in place of the back button.
    void hiddenLeftBtn();
    // Pops the top screen, or dismisses the navigation controller when this is its root screen.
    virtual void popAction();
    void hiddenNavBar(bool hidden);
    // A 120 × 30 title view (tag kBarTitleViewTag) with a 20 × 20 image left of the bold title.
    void SetBarTitleViewWithTitle(const std::string& title, std::shared_ptr<ui::Image> image);

    // The return key resigns the field and inserts nothing; every other change is allowed.
    bool textField(ui::TextField& textField, ns::Range range, const std::string& replacement) override;
    bool textFieldShouldBeginEditing(ui::TextField&) override { return true; }
    // A touch on the screen's background ends editing in the whole view.
    void touchesBegan(const std::vector<ui::Touch>& touches) override;

    std::shared_ptr<ui::Label> titleLabel() const { return titlelable; }
    std::string className() const override { return "QVBaseVC"; }

protected:
    std::shared_ptr<ui::Label> titlelable;

private:
    std::optional<std::string> titleBeforeAppear_;
};
