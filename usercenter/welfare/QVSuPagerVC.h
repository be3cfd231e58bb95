// QVSuPagerVC: a user-centre tab made of pages side by side under a rounded segment bar; a page's
// controller is made with the pager but its view (and so its first request) waits until the page is
// first shown.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/ViewController.h"

class QVSuPagerVC : public ui::ViewController, public ui::ScrollViewDelegate {
public:
    struct Page {
        std::string title;
        std::function<std::shared_ptr<ui::ViewController>()> make;
    };

    std::shared_ptr<ui::View> topView();
    std::weak_ptr<ui::Button> nowBtn;
    std::shared_ptr<ui::ScrollView> scrollView();
    std::shared_ptr<ui::Button> backBtn();

    // iOS 11 and later on a screen with a home bar (the bars sit lower and the tab bar is taller).
    static bool hasHomeBar();

    void viewDidLoad() override;
    // Adds the pages' controllers as children, in page order.
    void addVcs();
    // Selects the tapped segment and scrolls (animated) to its page; the current one does nothing.
    void doBtnClick(ui::Button& button);
    // Closes the user centre; the floating button shows again unless the player switched it off.
    void goBack();

    // Loads the page under the offset the first time it is shown.
    void scrollViewDidEndScrollingAnimation(ui::ScrollView& scrollView) override;
    // A swipe: loads the page and moves the selection to its segment.
    void scrollViewDidEndDecelerating(ui::ScrollView& scrollView) override;

protected:
    virtual std::string navigationTitle() const = 0;
    virtual std::vector<Page> pages() const = 0;
    // The segment bar's width in a view of this width.
    virtual double barWidth(double viewWidth) const = 0;

private:
    void _initUI();
    std::size_t pageCount() const { return pages().size(); }

    std::shared_ptr<ui::View> topView_;
    std::shared_ptr<ui::ScrollView> scrollView_;
    std::shared_ptr<ui::Button> backBtn_;
};
