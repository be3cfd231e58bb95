/*
 * Base for full screens. viewDidLoad installs the back button. viewWillAppear makes a fresh bold
 * title label and applies any title set before then, and setTitle writes into that label.
 * popAction leaves the screen by popping or dismissing, depending on the stack. The text-field and
 * touch handlers put the keyboard away.
 */
#include "channel/screens/base/QVBaseVC.h"

#include "channel/util/UIImage_QVColor.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/NavigationController.h"

void QVBaseVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    createLeftItem();
}

void QVBaseVC::viewWillAppear(bool animated) {
    ui::ViewController::viewWillAppear(animated);
    // A new label is made each time the screen appears; setTitle writes into whichever label was
    // made last.
    titlelable = std::make_shared<ui::Label>(ui::Rect{{0, 0}, {95, 30}});
    titlelable->textAlignment = ui::TextAlignment::Center;
    titlelable->setFont(ui::Font::boldSystemFontOfSize(20));
    titlelable->setTextColor(ui::Color::blackColor());
    // The early title is applied and then cleared, so it is used only on the first appearance
    // after it was set.
    if (titleBeforeAppear_) {
        setTitle(*titleBeforeAppear_);
        titleBeforeAppear_.reset();
    }
    view()->setNeedsUpdateConstraints();
    automaticallyAdjustsScrollViewInsets = false;
}

void QVBaseVC::setTitle(const std::string& title) {
    // A screen titled before it is pushed (the WeChat pay page) has no title label yet: the label
    // made when it appears shows the title.
    if (!titlelable) {
        titleBeforeAppear_ = title;
        return;
    }
    titlelable->setText(title);
    navigationItem().titleView = titlelable;
}

void QVBaseVC::createLeftItem() {
    // The button sits in a clear 70 × 30 container, which becomes the bar item's custom view.
    auto container = std::make_shared<ui::View>(ui::Rect{{15, 0}, {70, 30}});
    container->setBackgroundColor(ui::Color::clearColor());
    auto back = std::make_shared<ui::Button>(ui::Rect{{0, 2}, {30, 25}});
    back->setImage(UIImage_QVColor::sdkImageNamed("QV_nav_back"), ui::ControlStateNormal);
    back->addTarget(self<QVBaseVC>(), &QVBaseVC::popAction, ui::ControlEventTouchUpInside);
    container->addSubview(back);
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(container));
}

void QVBaseVC::hiddenLeftBtn() {
    navigationItem().setLeftBarButtonItem(std::make_shared<ui::BarButtonItem>(std::make_shared<ui::View>()));
}

void QVBaseVC::popAction() {
    // The back button is swapped for an empty item first, so it shows nothing while the screen
    // leaves.
    hiddenLeftBtn();
    auto nav = navigationController();
    // A screen presented without a navigation controller dismisses itself.
    if (!nav) {
        dismissViewControllerAnimated(true);
        return;
    }
    // Removes the custom title view that SetBarTitleViewWithTitle tagged, if it is in the bar.
    if (auto custom = nav->navigationBar()->viewWithTag(kBarTitleViewTag)) custom->removeFromSuperview();
    // With more than one screen on the stack, the top one is popped; when this is the root, the
    // whole stack is dismissed.
    if (nav->viewControllers().size() > 1)
        nav->popViewControllerAnimated(true);
    else
        nav->dismissViewControllerAnimated(true);
}

void QVBaseVC::hiddenNavBar(bool hidden) {
    if (auto nav = navigationController()) nav->setNavigationBarHidden(hidden, false);
}

void QVBaseVC::SetBarTitleViewWithTitle(const std::string& title, std::shared_ptr<ui::Image> image) {
    auto titleView = std::make_shared<ui::View>(ui::Rect{{0, 0}, {120, 30}});
    titleView->setBackgroundColor(ui::Color::clearColor());
    titleView->tag = kBarTitleViewTag;
    // The view is centred on the bar's bounds when there is a navigation controller; otherwise it
    // stays at the origin.
    if (auto nav = navigationController()) {
        ui::Size bar = nav->navigationBar()->bounds().size;
        titleView->setCenter({bar.width / 2, bar.height / 2});
    }
    auto label = std::make_shared<ui::Label>(ui::Rect{{25, 0}, {95, 30}});
    label->setText(title);
    label->setFont(ui::Font::boldSystemFontOfSize(20));
    label->textAlignment = ui::TextAlignment::Center;
    label->setTextColor(ui::Color::blackColor());
    titleView->addSubview(label);
    auto imageView = std::make_shared<ui::ImageView>(ui::Rect{{0, 0}, {20, 20}});
    imageView->setImage(std::move(image));
    // The image keeps x 0 to 20 and is centred on the label's y of 15, so it spans y 5 to 25, just
    // left of the label, which starts at x 25.
    imageView->setCenter({imageView->center().x, label->center().y});
    titleView->addSubview(imageView);
    navigationItem().titleView = titleView;
}

bool QVBaseVC::textField(ui::TextField& textField, ns::Range, const std::string& replacement) {
    // Only an exact "\n" counts; pasted text that contains a newline is allowed as is.
    if (replacement == "\n") {
        textField.resignFirstResponder();
        return false;
    }
    return true;
}

void QVBaseVC::touchesBegan(const std::vector<ui::Touch>&) {
    // true makes the first responder resign even if it would rather not.
    view()->endEditing(true);
}
