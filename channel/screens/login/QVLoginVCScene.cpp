// The "QVLoginVC" scene of the storyboard "QVUserShow": the sign-in panel, its page buttons and the
// paged strip that holds the forms.
#include "channel/screens/login/QVLoginVC.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Nib.h"
#include "platform/ui/Screen.h"

namespace {

constexpr double kPanelWidth = 300;
constexpr double kPanelHeight = 320;
constexpr double kButtonsHeight = 50;

[[maybe_unused]] const bool kSceneRegistered =
    (ui::Storyboard::registerScene("QVUserShow", "QVLoginVC", [] { return std::make_shared<QVLoginVC>(); }),
     true);

}  // namespace

void QVLoginVC::loadView() {
    const ui::Rect screen = ui::Screen::mainScreen().bounds();
    auto root = std::make_shared<ui::View>(screen);
    setView(root);

    auto panel = std::make_shared<ui::View>(
        ui::Rect{{(screen.size.width - kPanelWidth) / 2, (screen.size.height - kPanelHeight) / 2},
                 {kPanelWidth, kPanelHeight}});
    panel->setBackgroundColor(ui::Color::whiteColor());
    panel->accessibilityIdentifier = "loginView";
    root->addSubview(panel);
    loginView = panel;

    auto buttons = std::make_shared<ui::View>(ui::Rect{{0, 0}, {kPanelWidth, kButtonsHeight}});
    panel->addSubview(buttons);
    btnsView = buttons;
    const char* titles[] = {"手机登录", "账号登录", "一键注册"};
    const double width = kPanelWidth / 3;
    for (int page = 0; page < 3; ++page) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        button->setFrame({{width * page, 0}, {width, kButtonsHeight}});
        button->setTitle(titles[page], ui::ControlStateNormal);
        button->setTitleColor(UIColor_XTExtention::colorWithHexString("#999999"), ui::ControlStateNormal);
        button->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateSelected);
        button->tag = QVLoginVC::kFirstPageTag + page;
        button->setSelected(page == 0);
        button->addTarget(self<QVLoginVC>(), &QVLoginVC::doTypeBtnClick, ui::ControlEventTouchUpInside);
        buttons->addSubview(button);
        if (page == 0) oneBtn = button;
    }
    auto marker = std::make_shared<ui::View>(ui::Rect{{0, kButtonsHeight - 4}, {40, 3}});
    marker->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    panel->addSubview(marker);
    indicator = marker;

    auto strip = std::make_shared<ui::ScrollView>(
        ui::Rect{{0, kButtonsHeight}, {kPanelWidth, kPanelHeight - kButtonsHeight}});
    strip->showsHorizontalScrollIndicator = false;
    strip->accessibilityIdentifier = "loginStrip";
    panel->addSubview(strip);
    scrollView = strip;
}
