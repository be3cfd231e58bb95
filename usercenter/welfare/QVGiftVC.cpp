/*
 * Shows the game's gift packs under a row of tab buttons, one per entry of tabs(), and fetches the
 * selected kind's rows from the server. loadView builds the panel, the tab buttons and the table,
 * and keeps the first button in oneBtn. _initUI copies oneBtn into nowBtn, wires the table and
 * sends the first request. A tab tap moves the selection and calls loadData, whose reply replaces
 * dataSource, sets the height constraint's constant to rows × 120 and asks for layout;
 * viewWillLayoutSubviews then turns that constant into frames. Each cell's doRefrsh calls loadData
 * again through a weak pointer.
 */
#include "usercenter/welfare/QVGiftVC.h"

#include "channel/net/QVApiPath.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/welfare/QVGiftCell.h"
#include "usercenter/welfare/QVSuSdpPost.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// Every row is this tall, and loadData multiplies it by the row count so the non-scrolling table
// shows all rows: 3 rows give a 360-point table.
constexpr double kRowHeight = 120;
constexpr double kTabsHeight = 44;

}  // namespace

const std::vector<QVGiftVC::Tab>& QVGiftVC::tabs() {
    static const std::vector<Tab> table = {{1, "普通礼包"}, {2, "充值礼包"}, {3, "独家礼包"}};
    return table;
}

void QVGiftVC::loadView() {
    // The scene: a rounded panel with the tab buttons above the gift table.
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 500}});
    auto panel = std::make_shared<ui::View>();
    panel->setBackgroundColor(ui::Color::whiteColor());
    root->addSubview(panel);
    auto buttons = std::make_shared<ui::View>();
    panel->addSubview(buttons);
    auto me = self<QVGiftVC>();
    for (const Tab& tab : tabs()) {
        auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
        // The tag encodes the kind, and loadData reads it back as tag − 10: the tab with lx 2 gets
        // tag 12 and sends lx 2.
        button->tag = 10 + tab.lx;
        button->setTitle(tab.title, ui::ControlStateNormal);
        button->setTitleColor(UIColor_XTExtention::colorWithHexString("#333333"), ui::ControlStateNormal);
        button->setTitleColor(ui::Color::whiteColor(), ui::ControlStateSelected);
        button->titleLabel()->setFont(ui::Font::systemFontOfSize(14));
        button->layer().cornerRadius = 15;
        button->addTarget(me, &QVGiftVC::doBtnClick, ui::ControlEventTouchUpInside);
        buttons->addSubview(button);
        // Only the first button in tabs() order passes this test, because oneBtn is set just
        // below; it starts selected with the accent background.
        if (!oneBtn.lock()) {
            button->setSelected(true);
            button->setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
            oneBtn = button;
        }
    }
    auto table = std::make_shared<ui::TableView>();
    table->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    // With scrolling off, the table's height comes from the row count instead, so every row must
    // fit in the panel.
    table->scrollEnabled = false;
    panel->addSubview(table);
    giftView = panel;
    btnsView = buttons;
    tableView = table;
    // viewWillLayoutSubviews reads this constant for the table and panel heights; it stays 0 until
    // the first reply sets it.
    tableViewH = ui::LayoutConstraint::constraintWithItem(table, ui::LayoutAttribute::Height,
                                                          ui::LayoutRelation::Equal, nullptr,
                                                          ui::LayoutAttribute::NotAnAttribute, 1, 0);
    setView(root);
}

void QVGiftVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    _initUI();
}

void QVGiftVC::_initUI() {
    view()->setBackgroundColor(ui::Color::clearColor());
    // nowBtn must be set before loadData reads the selected tab's tag; without it, lx falls back
    // to 0.
    nowBtn = oneBtn;
    auto table = tableView.lock();
    QVGiftCell::registerIn(*table);
    table->rowHeight = kRowHeight;
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self<QVGiftVC>()));
    table->dataSource = std::static_pointer_cast<ui::TableViewDataSource>(self<QVGiftVC>());
    loadData();
}

void QVGiftVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    // There is a 16-point margin on each side: on a 375-wide view the panel is 343 wide, and three
    // tabs get (343 − 16) / 3 = 109 points each, starting at x 8.
    const double width = view()->bounds().size.width - 32;
    auto panel = giftView.lock();
    // The panel's height follows the table: the tab bar, the table and 8 points below it, so 2
    // rows give 44 + 240 + 8 = 292.
    panel->setFrame({{16, 0}, {width, kTabsHeight + tableViewH->constant + 8}});
    btnsView.lock()->setFrame({{0, 0}, {width, kTabsHeight}});
    const auto& buttons = btnsView.lock()->subviews();
    const double buttonWidth = (width - 16) / static_cast<double>(buttons.size());
    for (std::size_t i = 0; i < buttons.size(); ++i)
        buttons[i]->setFrame({{8 + buttonWidth * static_cast<double>(i), 7}, {buttonWidth, 30}});
    tableView.lock()->setFrame({{0, kTabsHeight}, {width, tableViewH->constant}});
    panel->layer().cornerRadius = 10;
    UIView_Extension::setShadowWithRadius(*panel, 10);
}

void QVGiftVC::doBtnClick(ui::Button& button) {
    auto current = nowBtn.lock();
    // The addresses are compared, so tapping the tab that is already selected returns before any
    // reload.
    if (current.get() == &button) return;
    button.setBackgroundColor(UIColor_XTExtention::colorWithHexString("#6137E7"));
    button.setSelected(true);
    if (current) {
        current->setBackgroundColor(ui::Color::clearColor());
        current->setSelected(false);
    }
    nowBtn = std::static_pointer_cast<ui::Button>(button.shared_from_this());
    loadData();
}

void QVGiftVC::loadData() {
    auto parameters = QVSuSdpPost::sessionParameters({"appid", "gid", "username", "xiaohao_id"});
    auto current = nowBtn.lock();
    // With no selected button, the request sends lx 0.
    parameters.set("lx", current ? current->tag - 10 : 0);
    QVSuSdpPost::post<QVGiftVC>(
        kQVApiTable[QVApiGiftCards], std::move(parameters), self<QVGiftVC>(),
        [](QVGiftVC& page, const ns::Value& reply) {
            // The reply is the row array itself; any other shape holds no rows.
            page.dataSource = reply.isArray() ? reply.array() : std::vector<ns::Value>{};
            // The constant is set before reloadData and setNeedsLayout, so the next layout pass
            // sizes the table and panel for the new row count.
            page.tableViewH->constant = kRowHeight * static_cast<double>(page.dataSource.size());
            page.tableView.lock()->reloadData();
            page.view()->setNeedsLayout();
        },
        [](QVGiftVC& page) { CXRMessage::showMessage(QVSuReply::kServerError, page.view()); });
}

long QVGiftVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource.size());
}

std::shared_ptr<ui::TableViewCell> QVGiftVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                             const ui::IndexPath& path) {
    auto cell = std::dynamic_pointer_cast<QVGiftCell>(
        table.dequeueReusableCellWithIdentifier(QVGiftCell::kIdentifier, path));
    // at() throws on a row outside dataSource instead of reading past its end.
    cell->setDic(dataSource.at(static_cast<std::size_t>(path.row)));
    std::weak_ptr<QVGiftVC> weak = self<QVGiftVC>();
    // The page is captured weakly, so the cell does not keep the controller alive; once the page
    // is gone, a refresh does nothing.
    cell->doRefrsh = [weak] {
        if (auto page = weak.lock()) page->loadData();
    };
    return cell;
}
