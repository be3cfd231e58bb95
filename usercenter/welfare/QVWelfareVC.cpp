/*
 * Builds the welfare page in code as three white panels, stacked one under another and laid out by
 * hand in viewWillLayoutSubviews. The panels hold the rebate notice with its apply button, the VIP
 * level table with a fold button, and the box-welfare text with its own fold button. The heights
 * of the table and the text are kept in layout-constraint objects whose constants are read as
 * plain numbers during layout. loadData posts the welfare request once the view loads. show fills
 * the panels from the reply's "c" object and sets those constants, and the two fold buttons change
 * them and ask for a new layout.
 */
#include "usercenter/welfare/QVWelfareVC.h"

#include <cmath>

#include "channel/net/QVApiPath.h"
#include "channel/util/NSString_URLEncode.h"
#include "channel/util/UIColor_XTExtention.h"
#include "platform/ui/Font.h"
#include "platform/ui/Label.h"
#include "platform/ui/TabBarController.h"
#include "usercenter/frame/QVSuReply.h"
#include "usercenter/welfare/QVSuSdpPost.h"
#include "usercenter/welfare/QVWelfareVipCell.h"
#include "widgets/geometry/UIView_Extension.h"
#include "widgets/toast/CXRMessage.h"

namespace {

// Every VIP row is 44 points; the table's height is this times the number of rows.
constexpr double kRowHeight = 44;
// Height of the folded VIP table: the heading row plus three data rows, 4 × 44 = 176.
constexpr double kFoldedTable = 176;  // four rows
constexpr double kMargin = 16;

// A height constraint with no second item; only its constant is used, as a mutable stored height.
std::shared_ptr<ui::LayoutConstraint> heightOf(const std::shared_ptr<ui::View>& view, double constant) {
    return ui::LayoutConstraint::constraintWithItem(view, ui::LayoutAttribute::Height,
                                                    ui::LayoutRelation::Equal, nullptr,
                                                    ui::LayoutAttribute::NotAnAttribute, 1, constant);
}

std::shared_ptr<ui::View> panel() {
    auto view = std::make_shared<ui::View>();
    view->setBackgroundColor(ui::Color::whiteColor());
    return view;
}

// The selected state carries the fold title and the normal state the unfold title; the click
// handlers toggle the selected flag.
std::shared_ptr<ui::Button> foldButton() {
    auto button = ui::Button::buttonWithType(ui::ButtonType::Custom);
    button->setTitle("展开", ui::ControlStateNormal);
    button->setTitle("收起", ui::ControlStateSelected);
    button->setTitleColor(UIColor_XTExtention::colorWithHexString("#6137E7"), ui::ControlStateNormal);
    button->titleLabel()->setFont(ui::Font::systemFontOfSize(13));
    return button;
}

}  // namespace

void QVWelfareVC::loadView() {
    // The scene: three panels one under the other, each sized by its constraints' constants.
    auto root = std::make_shared<ui::View>(ui::Rect{{0, 0}, {375, 500}});
    // The controller's shared pointer, needed as the target of the button actions.
    auto self = this->self<QVWelfareVC>();

    auto rebate = panel();
    auto rebateText = std::make_shared<ui::Label>();
    rebateText->setFont(ui::Font::systemFontOfSize(14));
    rebateText->setNumberOfLines(2);
    rebate->addSubview(rebateText);
    auto rebateButton = ui::Button::buttonWithType(ui::ButtonType::Custom);
    rebateButton->setTitle("申请返利", ui::ControlStateNormal);
    rebateButton->setTitleColor(UIColor_XTExtention::colorWithHexString("#4816CA"), ui::ControlStateNormal);
    rebateButton->layer().borderWidth = 1;
    rebateButton->layer().cornerRadius = 14;
    rebateButton->addTarget(self, &QVWelfareVC::doFanliBtnClick, ui::ControlEventTouchUpInside);
    rebate->addSubview(rebateButton);
    root->addSubview(rebate);

    auto vip = panel();
    auto table = std::make_shared<ui::TableView>();
    table->separatorStyle = ui::TableViewCellSeparatorStyle::None;
    // The table never scrolls; it is sized to its rows, so folding works by shrinking its height.
    table->scrollEnabled = false;
    vip->addSubview(table);
    auto vipButton = foldButton();
    vipButton->addTarget(self, &QVWelfareVC::doVipBtnClick, ui::ControlEventTouchUpInside);
    vip->addSubview(vipButton);
    root->addSubview(vip);

    auto box = panel();
    // QVShowLabel exposes w, rows and maxHeight, which show sets and reads to decide whether the
    // text folds.
    auto boxText = std::make_shared<QVShowLabel>();
    boxText->setFont(ui::Font::systemFontOfSize(14));
    boxText->setTextColor(UIColor_XTExtention::colorWithHexString("#666666"));
    box->addSubview(boxText);
    auto boxButton = foldButton();
    boxButton->addTarget(self, &QVWelfareVC::showFuliOrClose, ui::ControlEventTouchUpInside);
    box->addSubview(boxButton);
    root->addSubview(box);

    // The outlets are weak, so the views stay alive through the hierarchy under root; the
    // constraints are held strongly by the fields, the only holders in this code.
    fanliView = rebate;
    fanliL = rebateText;
    fanliBtn = rebateButton;
    vipView = vip;
    tableView = table;
    vipBtn = vipButton;
    fuliView = box;
    fuliL = boxText;
    fuliBtn = boxButton;
    // Starting heights are one row for the table and zero for the text, until show sets the real
    // ones.
    tableViewH = heightOf(table, kRowHeight);
    // Only the constant, 8, is read in layout, as the gap below the fold button.
    tableViewBottom =
        ui::LayoutConstraint::constraintWithItem(vip, ui::LayoutAttribute::Bottom, ui::LayoutRelation::Equal,
                                                 vipButton, ui::LayoutAttribute::Bottom, 1, 8);
    fuliH = heightOf(boxText, 0);
    fuliBottom =
        ui::LayoutConstraint::constraintWithItem(box, ui::LayoutAttribute::Bottom, ui::LayoutRelation::Equal,
                                                 boxButton, ui::LayoutAttribute::Bottom, 1, 8);
    setView(root);
}

void QVWelfareVC::viewDidLoad() {
    ui::ViewController::viewDidLoad();
    // _initUI locks the outlets filled in loadView, which the framework runs before viewDidLoad.
    _initUI();
}

void QVWelfareVC::_initUI() {
    view()->setBackgroundColor(ui::Color::clearColor());
    fanliBtn.lock()->layer().borderColor = UIColor_XTExtention::colorWithHexString("#4816CA").CGColor();
    auto vip = vipView.lock();
    vip->layer().borderColor = UIColor_XTExtention::colorWithHexString("#F08726").CGColor();
    vip->layer().borderWidth = 1;
    auto table = tableView.lock();
    table->registerNib(QVWelfareVipCell::kIdentifier, QVWelfareVipCell::kIdentifier);
    table->rowHeight = kRowHeight;
    // Delegate and data source are set before loadData, so the reload in show reaches this
    // controller.
    table->setDelegate(std::static_pointer_cast<ui::TableViewDelegate>(self<QVWelfareVC>()));
    table->dataSource = std::static_pointer_cast<ui::TableViewDataSource>(self<QVWelfareVC>());
    loadData();
}

void QVWelfareVC::viewWillLayoutSubviews() {
    ui::ViewController::viewWillLayoutSubviews();
    // The panels under one another; the VIP table and the box text take their constraints' heights,
    // and a hidden fold button gives its place to the bottom spacing.
    const double width = view()->bounds().size.width - 2 * kMargin;
    auto rebate = fanliView.lock();
    rebate->setFrame({{kMargin, kMargin}, {width, 80}});
    // The rebate text leaves 132 points on the right: the 90-wide button starts at width − 106,
    // which leaves a 10-point gap after the text and 16 points at the right edge.
    fanliL.lock()->setFrame({{16, 10}, {width - 132, 60}});
    fanliBtn.lock()->setFrame({{width - 106, 26}, {90, 28}});

    auto vip = vipView.lock();
    auto vipButton = vipBtn.lock();
    auto table = tableView.lock();
    table->setFrame({{0, 0}, {width, tableViewH->constant}});
    // VIP panel height is the table height plus the bottom gap, plus 30 while the fold button
    // shows; 5 rows expanded give 220 + 8 + 30 = 258.
    double vipHeight = tableViewH->constant + tableViewBottom->constant;
    if (!vipButton->isHidden()) {
        vipButton->setFrame({{0, tableViewH->constant}, {width, 30}});
        vipHeight += 30;
    }
    // The VIP panel sits below the 80-high rebate panel, with a margin on each side of it: y = 80
    // + 32 = 112.
    vip->setFrame({{kMargin, 80 + 2 * kMargin}, {width, vipHeight}});

    auto box = fuliView.lock();
    auto boxText = fuliL.lock();
    auto boxButton = fuliBtn.lock();
    // A qualified call, so Label's setFrame runs even if QVShowLabel overrides it.
    boxText->ui::Label::setFrame({{16, 16}, {width - 32, fuliH->constant}});
    // Top inset, text height, then the bottom gap; a 40-point text with the button hidden gives 16
    // + 40 + 16 = 72.
    double boxHeight = 16 + fuliH->constant + fuliBottom->constant;
    if (!boxButton->isHidden()) {
        boxButton->setFrame({{0, 16 + fuliH->constant}, {width, 30}});
        boxHeight += 30;
    }
    // The box panel follows the VIP panel by one margin, so it moves up or down as the VIP table
    // folds.
    box->setFrame({{kMargin, vip->frame().origin.y + vipHeight + kMargin}, {width, boxHeight}});

    // Corners and shadow are applied again on every layout pass; the VIP panel gets neither and
    // keeps the orange border from _initUI.
    for (const auto& panel : {rebate, box}) {
        panel->layer().cornerRadius = 10;
        UIView_Extension::setShadowWithRadius(*panel, 10);
    }
}

// The height of three lines of the box text's font, rounded up to a whole point; a 16.7 line
// height gives ceil(50.1) = 51.
double QVWelfareVC::threeLines() const {
    auto label = fuliL.lock();
    return std::ceil(3 * label->font().lineHeight());
}

void QVWelfareVC::loadData() {
    // sessionParameters throws on an unknown key; all four keys named here are handled.
    auto parameters = QVSuSdpPost::sessionParameters({"username", "gid", "cpsId", "appid"});
    // The screen is held weakly, so a reply that arrives after the page is gone is dropped.
    QVSuSdpPost::post<QVWelfareVC>(
        kQVApiTable[QVApiWelfare], std::move(parameters), self<QVWelfareVC>(),
        [](QVWelfareVC& page, const ns::Value& reply) {
            // A failure reported by the server shows the server's message; a transport failure
            // shows the fixed server-error text instead.
            if (!QVSuReply::isSuccess(reply)) {
                CXRMessage::showMessage(QVSuReply::message(reply), page.view());
                return;
            }
            page.show(reply["c"]);
        },
        [](QVWelfareVC& page) { CXRMessage::showMessage(QVSuReply::kServerError, page.view()); });
}

// A missing or non-array vipList leaves only the heading row, and a box_content that is not a
// string shows as empty text.
void QVWelfareVC::show(const ns::Value& c) {
    fanliL.lock()->setText(QVSuReply::text(c["fanli"]));
    dataSource.clear();
    // The heading row comes first; cellForRow styles row 0 as the heading.
    dataSource.push_back(ns::Value(ns::Dictionary{{"item1", "等级"}, {"item2", "充值"}}));
    if (c["vipList"].isArray()) {
        for (const ns::Value& row : c["vipList"].array()) dataSource.push_back(row);
    }

    auto text = fuliL.lock();
    auto textButton = fuliBtn.lock();
    // Matches the label's frame width in layout: the view width less 32 for the panel margins,
    // less 32 for the label's insets.
    text->w = view()->bounds().size.width - 64;
    text->setText(NSString_URLEncode::trimmedWhitespaceAndNewlineString(
        c["box_content"].isString() ? c["box_content"].stringValue() : ""));
    // Under four rows the whole text shows and the fold button hides, with a 16-point bottom gap
    // in its place. Four or more rows fold to three lines, with the button unselected (unfold).
    if (text->rows < 4) {
        fuliH->constant = text->maxHeight;
        textButton->setHidden(true);
        fuliBottom->constant = 16;
    } else {
        fuliH->constant = threeLines();
        textButton->setHidden(false);
    }

    auto button = vipBtn.lock();
    // The table first shows every row: the heading plus 5 server rows gives 6 × 44 = 264.
    tableViewH->constant = kRowHeight * static_cast<double>(dataSource.size());
    // With fewer than four rows there is no fold button and no gap under the table. Otherwise the
    // button starts selected, matching the fully shown table.
    if (dataSource.size() < 4) {
        tableViewBottom->constant = 0;
        button->setHidden(true);
    } else {
        button->setHidden(false);
        button->setSelected(true);
    }
    tableView.lock()->reloadData();
    // Layout runs again so viewWillLayoutSubviews picks up the new constants.
    view()->setNeedsLayout();
}

void QVWelfareVC::doFanliBtnClick() {
    // Switches the tab bar to index 4 only when this page sits in a tab bar controller.
    if (auto tabs = tabBarController()) tabs->setSelectedIndex(4);
}

void QVWelfareVC::showFuliOrClose(ui::Button& button) {
    button.setSelected(!button.isSelected());
    // Selected shows the text's full height; unselected folds it back to three lines.
    fuliH->constant = button.isSelected() ? fuliL.lock()->maxHeight : threeLines();
    view()->setNeedsLayout();
}

void QVWelfareVC::doVipBtnClick(ui::Button& button) {
    button.setSelected(!button.isSelected());
    // Selected shows every row; unselected folds the table to 176 points, the heading and three
    // rows.
    tableViewH->constant =
        button.isSelected() ? kRowHeight * static_cast<double>(dataSource.size()) : kFoldedTable;
    view()->setNeedsLayout();
}

long QVWelfareVC::tableView_numberOfRowsInSection(ui::TableView&, long) {
    return static_cast<long>(dataSource.size());
}

std::shared_ptr<ui::TableViewCell> QVWelfareVC::tableView_cellForRowAtIndexPath(ui::TableView& table,
                                                                                const ui::IndexPath& path) {
    // The identifier is registered with a nib whose builder makes a QVWelfareVipCell.
    auto cell = std::dynamic_pointer_cast<QVWelfareVipCell>(
        table.dequeueReusableCellWithIdentifier(QVWelfareVipCell::kIdentifier, path));
    cell->setIsFirst(path.row == 0);
    // The row count comes from dataSource's size; at() throws for a row past the end.
    cell->setDic(dataSource.at(static_cast<std::size_t>(path.row)));
    return cell;
}
