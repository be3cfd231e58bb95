// QVNoticeVC: the server notice shown during sign-in (storyboard "QVUserShow", scene "QVNoticeVC");
// its close button hands it back to whoever showed it.
#pragma once

#include <functional>
#include <memory>

#include "platform/ui/Button.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

class QVNoticeVC : public ui::ViewController {
public:
    // A new notice screen from the storyboard.
    static std::shared_ptr<QVNoticeVC> instantiate();

    void viewDidLoad() override;
    void doCloseBtnClick();

    std::shared_ptr<ui::TextView> textView;
    std::shared_ptr<ui::Button> closeBtn;
    std::function<void(QVNoticeVC& notice)> noticeHiddenBlock;

    std::string className() const override { return "QVNoticeVC"; }
};
