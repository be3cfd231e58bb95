/*
 * Registers NoticeScene with the storyboard so it can build the notice's view in code. instantiate
 * asks the storyboard for that scene and returns it as a QVNoticeVC. viewDidLoad makes the text
 * read-only. The close button only calls noticeHiddenBlock with the notice, leaving the presenter
 * to remove it.
 */
#include "channel/screens/login/QVNoticeVC.h"

#include "channel/screens/login/QVPanelParts.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

namespace {

constexpr const char* kStoryboard = "QVUserShow";
constexpr const char* kScene = "QVNoticeVC";

// The scene's view: a dimmed screen with a card holding the title, the text and the close button.
class NoticeScene : public QVNoticeVC {
public:
    // Centres a 300 by 360 card on a half-transparent black screen. The text spans y 50 to 290 and
    // the button y 300 to 344.
    void loadView() override {
        const ui::Rect screen = ui::Screen::mainScreen().bounds();
        auto view = std::make_shared<ui::View>(screen);
        view->setBackgroundColor(ui::Color::colorWithWhite(0, 0.5));
        const double width = 300;
        auto card = std::make_shared<ui::View>(ui::Rect{{0, 0}, {width, 360}});
        card->setCenter({screen.width() / 2, screen.height() / 2});
        QVPanelParts::dressPanel(*card);
        card->addSubview(QVPanelParts::titleLabel("公告", width));
        textView = std::make_shared<ui::TextView>(ui::Rect{{15, 50}, {width - 30, 240}});
        card->addSubview(textView);
        // The button's closure holds the screen weakly, because the screen owns the button through
        // its view.
        std::weak_ptr<QVNoticeVC> weak = self<QVNoticeVC>();
        closeBtn = QVPanelParts::mainButton("我知道了", {15, 300, width - 30, 44}, [weak] {
            if (auto me = weak.lock()) me->doCloseBtnClick();
        });
        card->addSubview(closeBtn);
        view->addSubview(card);
        setView(view);
    }
};

const bool kNoticeSceneRegistered =
    (ui::Storyboard::registerScene(kStoryboard, kScene, [] { return std::make_shared<NoticeScene>(); }),
     true);

}  // namespace

// Returns null if the storyboard is missing or if the scene does not build a QVNoticeVC.
std::shared_ptr<QVNoticeVC> QVNoticeVC::instantiate() {
    (void)kNoticeSceneRegistered;
    auto board = ui::Storyboard::storyboardWithName(kStoryboard);
    return board
               ? std::dynamic_pointer_cast<QVNoticeVC>(board->instantiateViewControllerWithIdentifier(kScene))
               : nullptr;
}

void QVNoticeVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    textView->editable = false;
}

// If no handler is set, tapping the button does nothing, since the notice never closes itself.
void QVNoticeVC::doCloseBtnClick() {
    if (noticeHiddenBlock) noticeHiddenBlock(*this);
}
